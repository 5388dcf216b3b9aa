#include "picture/bmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap_access.h"
#include "picture/byte_reader.h"
#include "platform/gfx/bytes.h"
#include "platform/gfx/pixel_memory.h"
#include "platform/gfx/sample.h"

namespace vistamorph {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kColorTableSize = kDibHeaderSize - kInfoHeaderSize;  // 1024
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

Result<> Fail(std::string reason) { return Result<>::Fail(std::move(reason)); }

// What the file header and the info header tell the later stages.
struct Layout {
  bool has_file_header = false;
  bool file_size_given = false;  // the file header's size field is not 0
  int64_t gap = 0;               // pixel offset - 14, then less the headers
  int header_size = 0;           // h: bytes of the info header in the file
  int entry_size = 4;            // e: bytes per colour-table entry
  bool masks_in_header = false;  // a 108/124-byte header gave the masks
};

Result<> ReadFileHeader(ByteReader& in, Layout& layout) {
  int64_t start = in.position();
  uint8_t bytes[kFileHeaderSize];
  Result<> read = in.Take(bytes, kFileHeaderSize, "BMP file header");
  if (!read.ok()) return read;
  if (bytes[0] == 'B' && bytes[1] == 'M') {
    layout.has_file_header = true;
    layout.file_size_given = Load32(bytes + 2) != 0;
    layout.gap = int64_t{Load32(bytes + 10)} - kFileHeaderSize;
  } else {
    // No file header: the picture starts with its info header.
    in.MoveBy(start - in.position());
  }
  return Result<>();
}

// Fills the first 40 bytes of `header` (and, from a 108/124-byte header with
// bit fields, the three masks at the start of the colour table).
Result<> ReadInfoHeader(ByteReader& in, uint8_t* header, Layout& layout) {
  const char* what = "BMP info header";
  Result<> read = in.Take(header, 4, what);
  if (!read.ok()) return read;
  uint32_t size = Load32(header);
  if (size == 40) {
    if (!(read = in.Take(header + 4, 36, what)).ok()) return read;
    layout.header_size = 40;
    layout.entry_size = 4;
    return Result<>();
  }
  if (size == 12) {
    uint8_t core[8];
    if (!(read = in.Take(core, 8, what)).ok()) return read;
    Store32(header, kInfoHeaderSize);
    Store32(header + 4, Load16(core));
    Store32(header + 8, Load16(core + 2));
    Store16(header + 12, Load16(core + 4));
    Store16(header + 14, Load16(core + 6));
    layout.header_size = 12;
    layout.entry_size = 3;
    return Result<>();
  }
  if (size == 108 || size == 124) {
    // The first 40 bytes as in the 40-byte header; masks, colour space and
    // profile fields follow. Only the masks matter here.
    uint8_t rest[124 - 40];
    if (!(read = in.Take(header + 4, 36, what)).ok() ||
        !(read = in.Take(rest, size - 40, what)).ok())
      return read;
    Store32(header, kInfoHeaderSize);
    uint32_t compression = Load32(header + 16);
    if (compression == kBitFields || compression == kAlphaBitFields) {
      std::memcpy(header + kInfoHeaderSize, rest, 12);
      Store32(header + 16, kBitFields);
      layout.masks_in_header = true;
    }
    layout.header_size = static_cast<int>(size);
    layout.entry_size = 4;
    return Result<>();
  }
  return Result<>::Unsupported("BMP info header size", size);
}

// Bit count times planes, modulo 256: what the format is judged by. Both
// are 16-bit fields, so the product is taken unsigned.
int FormatBits(const uint8_t* header) {
  return static_cast<int>(
      (uint32_t{Load16(header + 14)} * Load16(header + 12)) & 0xFF);
}

// The format asked for, and the size checks.
Result<> CheckPicture(const uint8_t* header, Bitmap& bitmap) {
  PixelFormat format = PixelFormatOfBitCount(FormatBits(header));
  BitmapAccess::SetRequestedPixelFormat(bitmap, format);
  uint32_t compression = Load32(header + 16);
  if (format == PixelFormat::Bits15 && compression != 0 &&
      compression != kBitFields)
    return Result<>::Unsupported("BMP compression", compression);
  const int32_t width = Load32s(header + 4);
  if (width <= 0)
    return Fail("BMP width " + std::to_string(width) + " is not at least 1");
  int32_t height = Load32s(header + 8);
  if (height == 0) return Fail("BMP height 0 is not at least 1");
  if (height == std::numeric_limits<int32_t>::min())
    return Fail("BMP height " + std::to_string(height) + " is out of range");
  return Result<>();
}

// DibSize, checked against the memory limit before anything is read
// further; the block itself is taken once the pixel count is known.
Result<> SizePixels(const uint8_t* header, int32_t& dib_size) {
  const int32_t width = Load32s(header + 4);
  const int32_t height = std::abs(Load32s(header + 8));
  const int bit_count = Load16(header + 14);
  if (bit_count == 0) return Fail("BMP bit count 0 gives no pixels");
  // The limit is far below 2 GiB, so DibSize fits its 32 bits.
  const int64_t bytes = PixelBlockSize(bit_count, width, height);
  if (bytes < 0) return Result<>::TooBig(width, height);
  dib_size = static_cast<int32_t>(bytes);
  return Result<>();
}

// The colour table (or the masks) and the rest of the gap.
Result<> ReadColorTable(ByteReader& in, uint8_t* header, Layout& layout) {
  int bit_count = Load16(header + 14);
  // The 16-bit formats, judged like the requested format (planes included).
  bool sixteen = FormatBits(header) == 16;
  int64_t c = 0;
  if (bit_count <= 8) {
    c = (int64_t{1} << bit_count) * layout.entry_size;
  } else if (sixteen) {
    c = 12;
  }
  // Without a file header no pixel offset says where the pixels start, so
  // the format's own rule decides: masks follow the header exactly when the
  // compression is bit fields (a clipboard or icon picture of 16 or 32 bits).
  if (!layout.has_file_header && (bit_count == 16 || bit_count == 32))
    c = Load32(header + 16) == kBitFields ? 12 : 0;
  int64_t g = layout.gap;
  if (g != 0) {
    g -= layout.header_size;  // the gap the file declares between header and
                              // pixels
    if (c != g) {
      if (!sixteen) {
        c = g;
      } else if (g == 0) {
        c = 0;
      }
    }
  }
  // Masks from a 108/124-byte header: whatever lies before the pixels is
  // skipped.
  if (layout.masks_in_header && (bit_count == 16 || bit_count == 32)) c = 0;
  if (c != 0) {
    if (c <= g) g -= c;
    if (c < 0)
      return Fail("BMP pixel offset " + GroupedNumber(layout.gap + 14) +
                  " lies inside the headers");
    if (c > kColorTableSize)
      return Fail("BMP colour table of " + GroupedNumber(c) +
                  " bytes is larger than 1,024");
    uint8_t* table = header + kInfoHeaderSize;
    Result<> read;
    if (layout.entry_size == 4) {
      if (!(read = in.Take(table, c, "BMP colour table")).ok()) return read;
    } else {
      if (c % 3 != 0 || c / 3 > 256)
        return Fail("BMP colour table of " + GroupedNumber(c) +
                    " bytes is not up to 256 entries of 3 bytes");
      uint8_t triples[768];
      if (!(read = in.Take(triples, c, "BMP colour table")).ok()) return read;
      for (int64_t i = 0; i < c / 3; ++i)
        std::memcpy(table + 4 * i, triples + 3 * i, 3);
    }
  }
  if (g != 0 && !in.MoveBy(g))
    return Fail("BMP pixel offset " + GroupedNumber(layout.gap + 14) +
                " lies before the start of the file");
  return Result<>();
}

// Where the pixel bytes stand and how many of them the file holds, up to
// DibSize; the rest read as zeros.
struct PixelSpan {
  int64_t start = 0;
  int64_t held = 0;
};

Result<> PlanPixels(ByteReader& in, const uint8_t* header, const Layout& layout,
                    int32_t dib_size, PixelSpan& span) {
  uint32_t compression = Load32(header + 16);
  int64_t left = in.size() - in.position();
  int64_t n = dib_size;
  if (compression == kRle8 || compression == kRle4) {
    // A run stream is read where it stands, as much of it as there is.
    n = std::clamp<int64_t>(left, 0, dib_size);
  } else {
    if (layout.has_file_header && layout.file_size_given)
      n = std::min<int64_t>(dib_size, left);
    if (n < dib_size && in.position() >= dib_size - n) {
      // Short by a few bytes: read as the file's last DibSize bytes.
      in.MoveBy(-(dib_size - n));
      n = dib_size;
    }
  }
  if (n < 0 || n > in.size() - in.position())
    return in.CutOff("BMP pixels", in.position() + std::max<int64_t>(n, 0));
  span.start = in.position();
  span.held = n;
  return Result<>();
}

// The pixel bytes the plan found.
Result<> ReadPixels(ByteReader& in, const PixelSpan& span, int32_t dib_size,
                    Block& bits) {
  // A block the read fills whole needs no zeroing first (a used block from
  // the allocator would cost a pass); one the file fills in part is zeroed,
  // which a fresh mapping gives for free, so a huge picture declared by a
  // short file touches little memory.
  bits.reset(gfx::AllocatePixels(static_cast<size_t>(dib_size),
                                 /*zeroed=*/span.held != dib_size));
  if (bits == nullptr) return Fail("out of memory for the BMP pixels");
  in.MoveTo(span.start);
  return in.Take(bits.get(), span.held, "BMP pixels");
}

}  // namespace

struct BmpRows::State {
  explicit State(Stream& stream) : in(stream) {}
  ByteReader in;
  Layout layout;
  Block header;
  int32_t dib_size = 0;
  PixelSpan span;
};

BmpRows::BmpRows() = default;
BmpRows::~BmpRows() = default;

Result<> BmpRows::Open(Stream& stream, Bitmap& bitmap) {
  bitmap_ = &bitmap;
  bitmap.SetStorage(BitmapStorage::Dib);
  state_ = std::make_unique<State>(stream);
  ByteReader& in = state_->in;
  if (!in.valid()) return Fail("the stream cannot be read");
  Layout& layout = state_->layout;
  Result<> result = ReadFileHeader(in, layout);
  if (!result.ok()) return result;
  state_->header.reset(AllocateHeaderBlock());
  uint8_t* header = state_->header.get();
  if (header == nullptr) return Fail("out of memory for the BMP header");
  if (!(result = ReadInfoHeader(in, header, layout)).ok()) return result;
  if (!(result = CheckPicture(header, bitmap)).ok()) return result;
  if (!(result = SizePixels(header, state_->dib_size)).ok()) return result;
  if (!(result = ReadColorTable(in, header, layout)).ok()) return result;
  return PlanPixels(in, header, layout, state_->dib_size, state_->span);
}

int32_t BmpRows::Width() const { return Load32s(state_->header.get() + 4); }

int32_t BmpRows::Height() const {
  return std::abs(Load32s(state_->header.get() + 8));
}

int BmpRows::BitCount() const { return Load16(state_->header.get() + 14); }

bool BmpRows::CanPickRows() const {
  const uint8_t* header = state_->header.get();
  const int bit_count = Load16(header + 14);
  return Load32(header + 16) == 0 && Load16(header + 12) == 1 &&
         (bit_count == 1 || bit_count == 4 || bit_count == 8 ||
          bit_count == 24);
}

Result<> BmpRows::ReadAll() {
  Block bits;
  Result<> result =
      ReadPixels(state_->in, state_->span, state_->dib_size, bits);
  if (!result.ok()) return result;
  state_->in.Finish();
  BitmapAccess::InstallDib(*bitmap_, state_->header.release(), bits.release(),
                           state_->dib_size);
  return Result<>();
}

Result<> BmpRows::ReadRows(std::span<const int32_t> rows) {
  const uint8_t* header = state_->header.get();
  const int32_t width = Width(), height = Height();
  const bool bottom_up = Load32s(header + 8) > 0;
  const int64_t stride = ScanLineSizeFor(Load16(header + 14), width);
  const int64_t count = static_cast<int64_t>(rows.size());
  if (count < 1 || count > std::numeric_limits<int32_t>::max())
    return Fail("no BMP rows to read");
  const int64_t size =
      PixelBlockSize(Load16(header + 14), width, static_cast<int32_t>(count));
  if (size < 0) return Result<>::TooBig(width, static_cast<int32_t>(count));
  Block bits(gfx::AllocatePixels(static_cast<size_t>(size), /*zeroed=*/false));
  if (bits == nullptr) return Fail("out of memory for the BMP pixels");
  ByteReader& in = state_->in;
  const PixelSpan& span = state_->span;
  // In the file's order, which the system reads ahead best.
  for (int64_t k = 0; k < count; ++k) {
    const int64_t i = bottom_up ? count - 1 - k : k;
    const int32_t y = rows[static_cast<size_t>(i)];
    if (y < 0 || y >= height) return Fail("no BMP row " + std::to_string(y));
    // Row i of the part stands where the whole picture keeps its row y, the
    // bytes past what the file holds read as zeros.
    const int64_t from = (bottom_up ? height - 1 - y : y) * stride;
    uint8_t* to = bits.get() + (bottom_up ? count - 1 - i : i) * stride;
    const int64_t held = std::clamp<int64_t>(span.held - from, 0, stride);
    std::memset(to + held, 0, static_cast<size_t>(stride - held));
    if (held == 0) continue;
    in.MoveTo(span.start + from);
    Result<> read = in.Take(to, held, "BMP pixels");
    if (!read.ok()) return read;
  }
  // The stream stands where the whole read would leave it.
  in.MoveTo(span.start + span.held);
  in.Finish();
  Block part(AllocateHeaderBlock());
  if (part == nullptr) return Fail("out of memory for the BMP header");
  std::memcpy(part.get(), header, kDibHeaderSize);
  Store32(part.get() + 8, static_cast<uint32_t>(bottom_up ? count : -count));
  BitmapAccess::InstallDib(*bitmap_, part.release(), bits.release(),
                           static_cast<int32_t>(size));
  return Result<>();
}

Result<std::unique_ptr<Bitmap>> BmpRows::ReadSampled24(int32_t width,
                                                       int32_t height) {
  const uint8_t* header = state_->header.get();
  if (!CanPickRows() || Load16(header + 14) != 24)
    return Failure{"not an uncompressed 24-bit BMP"};
  const int32_t source_width = Width(), source_height = Height();
  const bool bottom_up = Load32s(header + 8) > 0;
  const int64_t stride = ScanLineSizeFor(24, source_width);
  std::unique_ptr<Bitmap> picture =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  if (picture->IsEmpty() || picture->ScanLine(0) == nullptr)
    return Failure{"out of memory for the BMP pixels"};
  std::vector<uint8_t> row;
  try {
    row.resize(static_cast<size_t>(stride));
  } catch (const std::bad_alloc&) {
    return Failure{"out of memory for the BMP pixels"};
  }
  const std::vector<int32_t> rows = gfx::CentreRows(height, 0, source_height);
  const std::vector<ptrdiff_t> columns =
      gfx::CentreOffsets(width, 0, source_width, 3);
  ByteReader& in = state_->in;
  const PixelSpan& span = state_->span;
  int32_t held_row = -1;  // the source row in `row`
  // In the file's order, which the system reads ahead best.
  for (int32_t k = 0; k < height; ++k) {
    const int32_t t = bottom_up ? height - 1 - k : k;
    const int32_t y = rows[static_cast<size_t>(t)];
    if (y != held_row) {
      // The bytes past what the file holds read as zeros.
      const int64_t from = (bottom_up ? source_height - 1 - y : y) * stride;
      const int64_t held = std::clamp<int64_t>(span.held - from, 0, stride);
      std::fill(row.begin() + held, row.end(), uint8_t{0});
      if (held > 0) {
        in.MoveTo(span.start + from);
        Result<> read = in.Take(row.data(), held, "BMP pixels");
        if (!read.ok()) return read.failure();
      }
      held_row = y;
    }
    gfx::GatherPixels24(row.data(), columns.data(), width,
                        picture->ScanLine(t));
  }
  // The stream stands where the whole read would leave it.
  in.MoveTo(span.start + span.held);
  in.Finish();
  return picture;
}

Result<> ReadBmp(Stream& stream, Bitmap& bitmap) {
  BmpRows rows;
  Result<> result = rows.Open(stream, bitmap);
  if (!result.ok()) return result;
  return rows.ReadAll();
}

bool WriteBmp(Bitmap& bitmap, Stream& stream) {
  if (bitmap.IsEmpty()) return false;
  int64_t start = stream.Position();
  bitmap.SetStorage(BitmapStorage::Dib);
  const uint8_t* header = bitmap.DibHeader();
  const uint8_t* bits = bitmap.DibBits();
  if (header == nullptr || bits == nullptr) return false;
  int bit_count = Load16(header + 14);
  int64_t c = 0;
  if (bit_count == 1 || bit_count == 4 || bit_count == 8) {
    c = int64_t{4} << bit_count;
  } else if (Load32(header + 16) == kBitFields) {
    c = 12;  // the masks, so that the file reads back as it was
  }
  int64_t dib_size = bitmap.DibSize();
  uint8_t file_header[kFileHeaderSize] = {'B', 'M'};
  Store32(file_header + 2, static_cast<uint32_t>(54 + c + dib_size));
  Store32(file_header + 10, static_cast<uint32_t>(54 + c));
  bool ok = stream.Write(file_header, kFileHeaderSize) == kFileHeaderSize &&
            stream.Write(header, kInfoHeaderSize + c) == kInfoHeaderSize + c &&
            stream.Write(bits, dib_size) == dib_size;
  if (!ok) stream.Seek(start, Stream::kFromBeginning);
  return ok;
}

// ---------------------------------------------------------------------------
// A Bitmap's BMP files, through the reader and writer above

void Bitmap::LoadFromFile(const std::string& path) {
  std::unique_ptr<FileStream> stream = FileStream::OpenRead(path);
  LoadFromStream(*stream);
}

void Bitmap::LoadFromStream(Stream& stream) {
  Clear();
  int64_t start = stream.Position();
  if (!ReadBmp(stream, *this).ok()) {
    stream.Seek(start, Stream::kFromBeginning);
    Clear();
  }
}

bool Bitmap::SaveToFile(const std::string& path, file::Existing existing) {
  if (IsEmpty()) return false;
  std::unique_ptr<FileStream> stream = FileStream::OpenReplace(path, existing);
  return WriteBmp(*this, *stream) && stream->Close();
}

void Bitmap::SaveToStream(Stream& stream) {
  if (IsEmpty()) return;
  WriteBmp(*this, stream);
}

}  // namespace vistamorph
