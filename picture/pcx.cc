#include "picture/pcx.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "picture/bitmap_access.h"
#include "picture/byte_reader.h"
#include "platform/gfx/bytes.h"
#include "platform/gfx/sample.h"

namespace vistamorph {
namespace {

constexpr int kHeaderSize = 128;
constexpr int kManufacturer = 10;
constexpr int kPaletteBytes = 768;
// Compressed bytes are taken from the stream in pieces of this size, so that
// a big file never sits in memory beside its decoded data.
constexpr int64_t kChunk = 64 * 1024;

struct Header {
  int version = 0;
  int bits = 0;    // per pixel per plane
  int planes = 0;  // colour planes
  int32_t width = 0;
  int32_t height = 0;
  int64_t bpl = 0;                   // bytes of one plane of one row
  const uint8_t* palette = nullptr;  // 16 entries of red, green, blue
};

// The bitmap format of a layout; Custom for one the reader refuses.
PixelFormat FormatOf(int bits, int planes) {
  if (bits == 1 && planes == 1) return PixelFormat::Bits1;
  if (bits == 1 && planes == 4) return PixelFormat::Bits4;
  if (bits == 4 && planes == 1) return PixelFormat::Bits4;
  if (bits == 8 && planes == 1) return PixelFormat::Bits8;
  if (bits == 8 && planes == 3) return PixelFormat::Bits24;
  return PixelFormat::Custom;
}

// The bytes below 0xC0 at `p` copied to `o`, up to the first count byte,
// `end` or `o_end`, whichever comes first; both pointers moved past them.
// Eight bytes are taken at a time while both sides have room, the output's
// bytes past those copied left with anything: a byte is a count byte when
// its two top bits are set.
inline void CopyLiterals(const uint8_t*& p, const uint8_t* end, uint8_t*& o,
                         uint8_t* o_end) {
  constexpr uint64_t kTops = 0x8080808080808080u;
  while (end - p >= 8 && o_end - o >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    // Stored whole: the bytes from the count byte on are written again by
    // what follows.
    std::memcpy(o, &word, 8);
    const uint64_t counts = word & (word << 1) & kTops;
    if (counts != 0) {
      const int n = (std::endian::native == std::endian::little
                         ? std::countr_zero(counts)
                         : std::countl_zero(counts)) /
                    8;
      p += n;
      o += n;
      return;
    }
    p += 8;
    o += 8;
  }
  const uint8_t* const stop = p + std::min(end - p, o_end - o);
  while (p < stop && *p < 0xC0) *o++ = *p++;
}

// Run-length decodes the compressed bytes that follow the header, a row at a
// time: a run crosses rows as it crosses the whole picture's data. At most
// `limit` compressed bytes are read, in pieces, and `total` bytes given.
class RowDecoder {
 public:
  RowDecoder(Stream& stream, int64_t limit, int64_t total)
      : stream_(stream),
        limit_(limit),
        total_(total),
        chunk_(static_cast<size_t>(std::clamp<int64_t>(limit, 0, kChunk))) {}

  // The next `size` bytes of the data into `out`; how many the file gave.
  // Those past them within `size` may hold anything: short runs and
  // literals are stored eight bytes at a time.
  int64_t Next(uint8_t* out, int64_t size) {
    size = std::min(size, total_ - given_);
    uint8_t* o = out;
    uint8_t* const o_end = out + size;
    const int64_t carried = std::min(run_left_, size);
    std::memset(o, run_value_, static_cast<size_t>(carried));
    o += carried;
    run_left_ -= carried;
    while (o < o_end && (at_ < got_ || Refill())) {
      const uint8_t* p = chunk_.data() + at_;
      const uint8_t* const end = chunk_.data() + got_;
      if (run_ >= 0) {  // the last piece ended on a count byte
        o = Run(o, o_end, run_, *p++);
        run_ = -1;
      }
      while (o < o_end && p < end) {
        CopyLiterals(p, end, o, o_end);
        if (p == end || o == o_end) break;
        const int count = *p++ & 0x3F;
        if (p == end) {
          run_ = count;  // its value starts the next piece
          break;
        }
        o = Run(o, o_end, count, *p++);
      }
      at_ = p - chunk_.data();
    }
    const int64_t written = o - out;
    given_ += written;
    // A run cut where the whole data ends gives no more.
    if (given_ == total_) run_left_ = 0;
    return written;
  }

 private:
  // `count` bytes of `value` from `o`, those past `o_end` kept for the next
  // row; where the run ends in this one.
  uint8_t* Run(uint8_t* o, uint8_t* o_end, int count, uint8_t value) {
    const int64_t n = std::min<int64_t>(count, o_end - o);
    if (n <= 8 && o_end - o >= 8) {
      // Most runs are short: one store of eight, the bytes past the run
      // written again by what follows it.
      const uint64_t word = uint64_t{value} * 0x0101010101010101u;
      std::memcpy(o, &word, 8);
    } else {
      std::memset(o, value, static_cast<size_t>(n));
    }
    run_left_ = count - n;
    run_value_ = value;
    return o + n;
  }

  bool Refill() {
    if (limit_ <= 0) return false;
    const int64_t got = stream_.Read(chunk_.data(), std::min(limit_, kChunk));
    if (got <= 0) return false;
    limit_ -= got;
    got_ = got;
    at_ = 0;
    return true;
  }

  Stream& stream_;
  int64_t limit_;
  const int64_t total_;
  int64_t given_ = 0;
  std::vector<uint8_t> chunk_;
  int64_t got_ = 0;
  int64_t at_ = 0;
  int run_ = -1;          // a run byte waiting for its value, across pieces
  int64_t run_left_ = 0;  // bytes of a run still to give, across rows
  uint8_t run_value_ = 0;
};

// Row y of a four-plane picture: each pixel gathers one bit from each plane,
// packed two 4-bit pixels per byte. Bytes past a plane's BPL count as 0.
void FillPlanar4(const Header& h, const uint8_t* row_data, uint8_t* row) {
  for (int32_t x = 0; x < h.width; ++x) {
    int64_t byte = x / 8;
    int shift = 7 - x % 8;
    int value = 0;
    if (byte < h.bpl) {
      for (int p = 0; p < 4; ++p)
        value |= ((row_data[p * h.bpl + byte] >> shift) & 1) << p;
    }
    if (x % 2 == 0) {
      row[x / 2] = static_cast<uint8_t>(value << 4);
    } else {
      row[x / 2] |= static_cast<uint8_t>(value);
    }
  }
}

// Row y of a three-plane picture: red, green and blue planes to blue, green,
// red bytes. Pixels past a plane's BPL stay black.
void FillPlanar24(const Header& h, const uint8_t* row_data, uint8_t* row) {
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(h.width, h.bpl));
  // Apart from the row: the planes lie in the decoder's own buffer.
  const uint8_t* __restrict red = row_data;
  const uint8_t* __restrict green = row_data + h.bpl;
  const uint8_t* __restrict blue = row_data + 2 * h.bpl;
  uint8_t* __restrict out = row;
  int32_t x = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: the planes' bytes interleaved to blue, green,
  // red and a zero, each 64 bits of two such pixels closed up to six bytes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi64x(0xFFFFFF);
  const __m128i high = _mm_set1_epi64x(0xFFFFFF000000);
  for (; x + 16 <= n; x += 16) {
    const __m128i r =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
    const __m128i g =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
    const __m128i bg[2] = {_mm_unpacklo_epi8(b, g), _mm_unpackhi_epi8(b, g)};
    const __m128i r0[2] = {_mm_unpacklo_epi8(r, zero),
                           _mm_unpackhi_epi8(r, zero)};
    uint8_t* to = out + 3 * x;
    for (int half = 0; half < 2; ++half) {
      const __m128i quads[2] = {_mm_unpacklo_epi16(bg[half], r0[half]),
                                _mm_unpackhi_epi16(bg[half], r0[half])};
      for (const __m128i& q : quads) {
        const __m128i six = _mm_or_si128(
            _mm_and_si128(q, low), _mm_and_si128(_mm_srli_epi64(q, 8), high));
        const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(six));
        const uint64_t second = static_cast<uint64_t>(
            _mm_cvtsi128_si64(_mm_unpackhi_epi64(six, six)));
        const uint64_t front = first | second << 48;
        const uint32_t back = static_cast<uint32_t>(second >> 16);
        std::memcpy(to, &front, 8);
        std::memcpy(to + 8, &back, 4);
        to += 12;
      }
    }
  }
#endif
  for (; x < n; ++x) {
    out[3 * x] = blue[x];
    out[3 * x + 1] = green[x];
    out[3 * x + 2] = red[x];
  }
}

// The pixels `columns` (each below the plane's BPL) of a three-plane row,
// blue, green, red into `out`.
void GatherPlanar24(const Header& h, const uint8_t* row_data,
                    const int32_t* columns, int32_t count, uint8_t* out) {
  const uint8_t* red = row_data;
  const uint8_t* green = row_data + h.bpl;
  const uint8_t* blue = row_data + 2 * h.bpl;
  for (int32_t i = 0; i < count; ++i, out += 3) {
    const int32_t x = columns[i];
    out[0] = blue[x];
    out[1] = green[x];
    out[2] = red[x];
  }
}

// Exchanges the index bits of weight 1 and 4 of every 4-bit pixel of a row.
void SwapBits4(uint8_t* row, int32_t width) {
  for (int32_t i = 0; i < (width + 1) / 2; ++i) {
    uint8_t b = row[i];
    uint8_t swapped = static_cast<uint8_t>((b & 0xAA) | ((b & 0x11) << 2) |
                                           ((b & 0x44) >> 2));
    row[i] = swapped;
  }
}

// The 256-colour palette at the end of the file: marker 12 gives it as
// stored, marker 10 in steps of 4.
void ReadEndPalette(Stream& stream, const Header& h, Bitmap& bitmap) {
  int64_t size = stream.Size();
  if (size <= kPaletteBytes) return;
  if (stream.Seek(size - kPaletteBytes - 1, Stream::kFromBeginning) < 0) return;
  uint8_t block[1 + kPaletteBytes];
  if (stream.Read(block, 1) != 1) return;
  uint8_t marker = block[0];
  if ((h.version != 2 && h.version != 5) || (marker != 12 && marker != 10))
    return;
  if (stream.Read(block + 1, kPaletteBytes) != kPaletteBytes) return;
  int scale = marker == 10 ? 4 : 1;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* rgb = block + 1 + 3 * i;
    uint32_t r = (rgb[0] * scale) & 0xFF;
    uint32_t g = (rgb[1] * scale) & 0xFF;
    uint32_t b = (rgb[2] * scale) & 0xFF;
    bitmap.SetPaletteEntry(i, (r << 16) | (g << 8) | b);
  }
}

// The header palette's first entries. Writers often leave it all zero for
// black-and-white pictures; two equal entries mean black and white then.
void SetHeaderPalette(const Header& h, Bitmap& bitmap) {
  int count = bitmap.ColorCount();
  const uint8_t* p = h.palette;
  if (h.bits == 1 && h.planes == 1 && std::memcmp(p, p + 3, 3) == 0) {
    bitmap.SetPaletteEntry(0, 0x000000);
    bitmap.SetPaletteEntry(1, 0xFFFFFF);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* rgb = p + 3 * i;
    bitmap.SetPaletteEntry(
        i, (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2]);
  }
}

// The header's fields, and the layouts and sizes the reader takes.
Result<> ParseHeader(const uint8_t* bytes, Header& h) {
  if (bytes[0] != kManufacturer)
    return Result<>::Fail("PCX manufacturer byte " + std::to_string(bytes[0]) +
                          " is not 10");
  h.version = bytes[1];
  h.bits = bytes[3];
  h.planes = bytes[65];
  h.width = int32_t{Load16(bytes + 8)} - Load16(bytes + 4) + 1;
  h.height = int32_t{Load16(bytes + 10)} - Load16(bytes + 6) + 1;
  h.bpl = Load16(bytes + 66);
  h.palette = bytes + 16;
  if (FormatOf(h.bits, h.planes) == PixelFormat::Custom)
    return Result<>::Fail("PCX layout of " + std::to_string(h.bits) +
                          " bits in " + std::to_string(h.planes) +
                          " planes is not supported");
  if (h.width <= 0)
    return Result<>::Fail("PCX width " + std::to_string(h.width) +
                          " is not at least 1");
  if (h.height <= 0)
    return Result<>::Fail("PCX height " + std::to_string(h.height) +
                          " is not at least 1");
  if (h.bpl == 0) return Result<>::Fail("PCX bytes per line 0 give no pixels");
  return Result<>();
}

// The header, and the checks against the limit before any pixel.
Result<> Open(Stream& stream, uint8_t* bytes, Header& h) {
  ByteReader in(stream);
  Result<> header = in.Take(bytes, kHeaderSize, "PCX header");
  if (!header.ok()) return header;
  if (!(header = ParseHeader(bytes, h)).ok()) return header;
  // Both sizes are judged though only rows are held, so that a picture is
  // refused the same way whatever is asked of it. The decoded rows are at
  // most 3 x 65535 bytes each, 65536 of them, so their product fits 64
  // bits.
  const int64_t total = h.planes * h.bpl * h.height;
  if (!PixelBlockAllowed(static_cast<uint64_t>(total)) ||
      PixelBlockSize(BitCountOf(FormatOf(h.bits, h.planes)), h.width,
                     h.height) < 0)
    return Result<>::Fail(reason::TooBig(h.width, h.height));
  return Result<>();
}

// Decodes the data row by row as far as the last of `rows` (from the top,
// in order), handing `take` each of them with its index in `rows`; false
// when the row buffer cannot be had. Rows past the data are not handed.
template <class Take>
bool DecodeRows(Stream& stream, const Header& h, std::span<const int32_t> rows,
                Take take) {
  const int64_t row_bytes = h.planes * h.bpl;
  const int64_t total = row_bytes * h.height;
  std::vector<uint8_t> row_data;
  try {
    row_data.resize(static_cast<size_t>(row_bytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int64_t left = stream.Size() - stream.Position();
  RowDecoder decoder(stream, std::clamp<int64_t>(left, 0, 2 * total), total);
  size_t next = 0;  // the first of `rows` still to take
  for (int32_t y = 0; y < h.height && next < rows.size(); ++y) {
    const int64_t got = decoder.Next(row_data.data(), row_bytes);
    if (got == 0) break;
    // Bytes past the data count as 0, as in the whole picture's data.
    std::fill(row_data.begin() + got, row_data.end(), uint8_t{0});
    for (; next < rows.size() && rows[next] == y; ++next) {
      take(next, row_data.data());
    }
  }
  return true;
}

// The picture's rows `rows` (from the top, in order), one after another.
Result<std::unique_ptr<Bitmap>> ReadRows(Stream& stream, const Header& h,
                                         std::span<const int32_t> rows) {
  const PixelFormat format = FormatOf(h.bits, h.planes);
  const int32_t count = static_cast<int32_t>(rows.size());
  if (rows.empty() || PixelBlockSize(BitCountOf(format), h.width, count) < 0)
    return Failure{reason::TooBig(h.width, count)};
  // Comes zeroed from the system: rows past the data stay black untouched.
  std::unique_ptr<Bitmap> bitmap = NewDibBitmap(h.width, count, format);
  if (bitmap->IsEmpty()) return Failure{"out of memory for the PCX picture"};
  const int64_t stride = bitmap->ScanLineSize();
  const bool decoded =
      DecodeRows(stream, h, rows, [&](size_t i, const uint8_t* row_data) {
        uint8_t* row = bitmap->ScanLine(static_cast<int32_t>(i));
        if (h.planes == 4) {
          FillPlanar4(h, row_data, row);
        } else if (h.planes == 3) {
          FillPlanar24(h, row_data, row);
        } else {
          std::memcpy(row, row_data,
                      static_cast<size_t>(std::min(h.bpl, stride)));
          if (h.bits == 4) SwapBits4(row, h.width);
        }
      });
  if (!decoded) return Failure{"out of memory for the PCX data"};

  if (format == PixelFormat::Bits8) {
    ReadEndPalette(stream, h, *bitmap);
  } else if (format != PixelFormat::Bits24) {
    SetHeaderPalette(h, *bitmap);
  }
  return bitmap;
}

Result<std::unique_ptr<Bitmap>> Read(Stream& stream) {
  PcxRows rows;
  Result<> opened = rows.Open(stream);
  if (!opened.ok()) return opened.failure();
  return rows.ReadAll();
}

}  // namespace

PcxImage::PcxImage() = default;
PcxImage::~PcxImage() = default;

bool PcxImage::LoadFromFile(const std::string& path) {
  auto stream = FileStream::OpenRead(path);
  return LoadFromStream(*stream);
}

bool PcxImage::LoadFromStream(Stream& stream) {
  bitmap_.reset();
  Result<std::unique_ptr<Bitmap>> read = ReadPcx(stream);
  if (read.ok()) bitmap_ = std::move(read.value());
  return read.ok();
}

Result<> PcxRows::Open(Stream& stream) {
  stream_ = &stream;
  Header h;
  Result<> opened = vistamorph::Open(stream, bytes_, h);
  if (opened.ok()) {
    width_ = h.width;
    height_ = h.height;
  }
  return opened;
}

Result<std::unique_ptr<Bitmap>> PcxRows::ReadRows(
    std::span<const int32_t> rows) {
  Header h;
  ParseHeader(bytes_, h);  // passed at the opening
  return vistamorph::ReadRows(*stream_, h, rows);
}

bool PcxRows::Is24Bit() const { return bytes_[3] == 8 && bytes_[65] == 3; }

Result<std::unique_ptr<Bitmap>> PcxRows::ReadSampled24(int32_t width,
                                                       int32_t height) {
  if (!Is24Bit()) return Failure{"not a 24-bit PCX picture"};
  Header h;
  ParseHeader(bytes_, h);  // passed at the opening
  // Comes zeroed from the system: rows past the data stay black untouched.
  std::unique_ptr<Bitmap> picture =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  if (picture->IsEmpty() || picture->ScanLine(0) == nullptr)
    return Failure{"out of memory for the PCX picture"};
  const std::vector<int32_t> rows = gfx::CentreRows(height, 0, h.height);
  bool decoded;
  if (h.bpl >= h.width) {
    // Every pixel sampled lies in the planes: only those are made BGR,
    // their columns picked by the rule that picks the rows.
    const std::vector<int32_t> columns = gfx::CentreRows(width, 0, h.width);
    decoded =
        DecodeRows(*stream_, h, rows, [&](size_t i, const uint8_t* row_data) {
          GatherPlanar24(h, row_data, columns.data(), width,
                         picture->ScanLine(static_cast<int32_t>(i)));
        });
  } else {
    // Zeroed once: pixels past a plane's BPL stay black in every row.
    std::vector<uint8_t> row;
    try {
      row.resize(static_cast<size_t>(h.width) * 3);
    } catch (const std::bad_alloc&) {
      return Failure{"out of memory for the PCX data"};
    }
    const std::vector<ptrdiff_t> columns =
        gfx::CentreOffsets(width, 0, h.width, 3);
    decoded =
        DecodeRows(*stream_, h, rows, [&](size_t i, const uint8_t* row_data) {
          FillPlanar24(h, row_data, row.data());
          gfx::GatherPixels24(row.data(), columns.data(), width,
                              picture->ScanLine(static_cast<int32_t>(i)));
        });
  }
  if (!decoded) return Failure{"out of memory for the PCX data"};
  return picture;
}

Result<std::unique_ptr<Bitmap>> PcxRows::ReadAll() {
  std::vector<int32_t> rows(static_cast<size_t>(height_));
  std::iota(rows.begin(), rows.end(), 0);
  return ReadRows(rows);
}

Result<std::unique_ptr<Bitmap>> ReadPcx(Stream& stream) {
  int64_t start = stream.Position();
  if (start < 0) return Failure{"the stream cannot be read"};
  Result<std::unique_ptr<Bitmap>> read = Read(stream);
  if (!read.ok()) stream.Seek(start, Stream::kFromBeginning);
  return read;
}

}  // namespace vistamorph
