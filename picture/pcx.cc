#include "picture/pcx.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap_access.h"
#include "picture/byte_reader.h"
#include "platform/gfx/bytes.h"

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

// Run-length decodes up to `limit` compressed bytes into the `size` bytes at
// `out`; returns how many were written. A run is cut where the output ends; a
// run byte with no value after it ends decoding.
int64_t Decode(Stream& stream, int64_t limit, uint8_t* out, int64_t size) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(limit, kChunk)));
  int64_t written = 0;
  int run = -1;  // a run byte waiting for its value, across chunk borders
  while (limit > 0 && written < size) {
    int64_t got = stream.Read(chunk.data(), std::min(limit, kChunk));
    if (got <= 0) break;
    limit -= got;
    for (int64_t i = 0; i < got && written < size; ++i) {
      uint8_t b = chunk[static_cast<size_t>(i)];
      if (run >= 0) {
        int64_t n = std::min<int64_t>(run, size - written);
        std::memset(out + written, b, static_cast<size_t>(n));
        written += n;
        run = -1;
      } else if (b >= 0xC0) {
        run = b & 0x3F;
      } else {
        out[written++] = b;
      }
    }
  }
  return written;
}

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
  int32_t n = static_cast<int32_t>(std::min<int64_t>(h.width, h.bpl));
  for (int32_t x = 0; x < n; ++x) {
    row[3 * x] = row_data[2 * h.bpl + x];
    row[3 * x + 1] = row_data[h.bpl + x];
    row[3 * x + 2] = row_data[x];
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
Result<> ReadHeader(Stream& stream, uint8_t* bytes, Header& h) {
  ByteReader in(stream);
  Result<> read = in.Take(bytes, kHeaderSize, "PCX header");
  if (!read.ok()) return read;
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

Result<std::unique_ptr<Bitmap>> Read(Stream& stream) {
  uint8_t bytes[kHeaderSize];
  Header h;
  Result<> header = ReadHeader(stream, bytes, h);
  if (!header.ok()) return header.failure();
  const PixelFormat format = FormatOf(h.bits, h.planes);

  // Both blocks are judged before either is allocated. Both come zeroed
  // from the system, untouched until written. The decoded rows are at most
  // 3 x 65535 bytes each, 65536 of them, so their product fits 64 bits.
  const int64_t row_bytes = h.planes * h.bpl;
  const int64_t total = row_bytes * h.height;
  if (!PixelBlockAllowed(static_cast<uint64_t>(total)) ||
      PixelBlockSize(BitCountOf(format), h.width, h.height) < 0)
    return Failure{reason::TooBig(h.width, h.height)};
  Block data(AllocatePixelBlock(total));
  if (data == nullptr) return Failure{"out of memory for the PCX data"};

  int64_t left = stream.Size() - stream.Position();
  int64_t decoded = Decode(stream, std::clamp<int64_t>(left, 0, 2 * total),
                           data.get(), total);

  std::unique_ptr<Bitmap> bitmap = NewDibBitmap(h.width, h.height, format);
  if (bitmap->IsEmpty()) return Failure{"out of memory for the PCX picture"};
  int64_t stride = bitmap->ScanLineSize();
  // Rows past the decoded data would come out as zeros, which the bitmap
  // already holds: a cut-off file does not touch the rest of the picture.
  for (int32_t y = 0; y < h.height && y * row_bytes < decoded; ++y) {
    const uint8_t* row_data = data.get() + y * row_bytes;
    uint8_t* row = bitmap->ScanLine(y);
    if (h.planes == 4) {
      FillPlanar4(h, row_data, row);
    } else if (h.planes == 3) {
      FillPlanar24(h, row_data, row);
    } else {
      std::memcpy(row, row_data, static_cast<size_t>(std::min(h.bpl, stride)));
      if (h.bits == 4) SwapBits4(row, h.width);
    }
  }

  if (format == PixelFormat::Bits8) {
    ReadEndPalette(stream, h, *bitmap);
  } else if (format != PixelFormat::Bits24) {
    SetHeaderPalette(h, *bitmap);
  }
  return bitmap;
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

Result<std::unique_ptr<Bitmap>> ReadPcx(Stream& stream) {
  int64_t start = stream.Position();
  if (start < 0) return Failure{"the stream cannot be read"};
  Result<std::unique_ptr<Bitmap>> read = Read(stream);
  if (!read.ok()) stream.Seek(start, Stream::kFromBeginning);
  return read;
}

}  // namespace vistamorph
