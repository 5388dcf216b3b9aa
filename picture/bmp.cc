#include "picture/bmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "picture/bitmap_access.h"
#include "platform/gfx/bytes.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kColorTableSize = kDibHeaderSize - kInfoHeaderSize;  // 1024
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

constexpr BmpResult kOk{};
constexpr BmpResult Fail(const char* reason) { return BmpResult{reason}; }

// Reads through a stream with its size known up front. Moves are only
// arithmetic until the next read, so a gap that points past the end costs
// nothing (a memory stream would grow on such a seek).
class ByteReader {
 public:
  explicit ByteReader(Stream& stream)
      : stream_(stream),
        pos_(stream.Position()),
        size_(stream.Size()),
        synced_(true) {}

  bool valid() const { return pos_ >= 0; }
  int64_t position() const { return pos_; }
  int64_t size() const { return size_; }

  // Up to `count` bytes; the count read.
  int64_t Read(void* out, int64_t count) {
    if (count <= 0 || pos_ < 0) return 0;
    if (!synced_) {
      if (pos_ > size_ || stream_.Seek(pos_, Stream::kFromBeginning) != pos_)
        return 0;
      synced_ = true;
    }
    int64_t got = stream_.Read(out, count);
    if (got > 0) pos_ += got;
    return got;
  }
  bool ReadExact(void* out, int64_t count) { return Read(out, count) == count; }

  // False when the move would leave the start of the stream.
  bool MoveBy(int64_t delta) {
    if (delta < 0 ? pos_ < -delta
                  : pos_ > std::numeric_limits<int64_t>::max() - delta)
      return false;
    pos_ += delta;
    synced_ = false;
    return true;
  }

  // Leaves the stream where the reading ended (within the stream).
  void Finish() {
    if (!synced_ && pos_ <= size_) stream_.Seek(pos_, Stream::kFromBeginning);
  }

 private:
  Stream& stream_;
  int64_t pos_;
  int64_t size_;
  bool synced_;
};

// What the file header and the info header tell the later stages.
struct Layout {
  bool has_file_header = false;
  bool file_size_given = false;  // the file header's size field is not 0
  int64_t gap = 0;               // pixel offset - 14, then less the headers
  int header_size = 0;           // h: bytes of the info header in the file
  int entry_size = 4;            // e: bytes per colour-table entry
  bool masks_in_header = false;  // a 108/124-byte header gave the masks
};

BmpResult ReadFileHeader(ByteReader& in, Layout& layout) {
  int64_t start = in.position();
  uint8_t bytes[kFileHeaderSize];
  if (!in.ReadExact(bytes, kFileHeaderSize))
    return Fail("File header too short");
  if (bytes[0] == 'B' && bytes[1] == 'M') {
    layout.has_file_header = true;
    layout.file_size_given = Load32(bytes + 2) != 0;
    layout.gap = int64_t{Load32(bytes + 10)} - kFileHeaderSize;
  } else {
    // No file header: the picture starts with its info header.
    in.MoveBy(start - in.position());
  }
  return kOk;
}

// Fills the first 40 bytes of `header` (and, from a 108/124-byte header with
// bit fields, the three masks at the start of the colour table).
BmpResult ReadInfoHeader(ByteReader& in, uint8_t* header, Layout& layout) {
  if (!in.ReadExact(header, 4)) return Fail("Info header too short");
  uint32_t size = Load32(header);
  if (size == 40) {
    if (!in.ReadExact(header + 4, 36)) return Fail("Info header too short");
    layout.header_size = 40;
    layout.entry_size = 4;
    return kOk;
  }
  if (size == 12) {
    uint8_t core[8];
    if (!in.ReadExact(core, 8)) return Fail("Info header too short");
    Store32(header, kInfoHeaderSize);
    Store32(header + 4, Load16(core));
    Store32(header + 8, Load16(core + 2));
    Store16(header + 12, Load16(core + 4));
    Store16(header + 14, Load16(core + 6));
    layout.header_size = 12;
    layout.entry_size = 3;
    return kOk;
  }
  if (size == 108 || size == 124) {
    // The first 40 bytes as in the 40-byte header; masks, colour space and
    // profile fields follow. Only the masks matter here.
    uint8_t rest[124 - 40];
    if (!in.ReadExact(header + 4, 36) || !in.ReadExact(rest, size - 40))
      return Fail("Info header too short");
    Store32(header, kInfoHeaderSize);
    uint32_t compression = Load32(header + 16);
    if (compression == kBitFields || compression == kAlphaBitFields) {
      std::memcpy(header + kInfoHeaderSize, rest, 12);
      Store32(header + 16, kBitFields);
      layout.masks_in_header = true;
    }
    layout.header_size = static_cast<int>(size);
    layout.entry_size = 4;
    return kOk;
  }
  return Fail("Unsupported info header size");
}

// Bit count times planes, modulo 256: what the format is judged by. Both
// are 16-bit fields, so the product is taken unsigned.
int FormatBits(const uint8_t* header) {
  return static_cast<int>(
      (uint32_t{Load16(header + 14)} * Load16(header + 12)) & 0xFF);
}

// The format asked for, and the size checks.
BmpResult CheckPicture(const uint8_t* header, Bitmap& bitmap) {
  PixelFormat format = PixelFormatOfBitCount(FormatBits(header));
  BitmapAccess::SetRequestedPixelFormat(bitmap, format);
  uint32_t compression = Load32(header + 16);
  if (format == PixelFormat::Bits15 && compression != 0 &&
      compression != kBitFields)
    return Fail("Unsupported bitmap format");
  if (Load32s(header + 4) <= 0) return Fail("Bitmap width must be > 0");
  int32_t height = Load32s(header + 8);
  if (height == 0) return Fail("Bitmap height must be > 0");
  if (height == std::numeric_limits<int32_t>::min())
    return Fail("Bitmap height out of range");
  return kOk;
}

// DibSize, checked against the memory limit before anything is read
// further; the block itself is taken once the pixel count is known.
BmpResult SizePixels(const uint8_t* header, int32_t& dib_size) {
  int32_t width = Load32s(header + 4);
  int32_t height = std::abs(Load32s(header + 8));
  int64_t stride = ScanLineSizeFor(Load16(header + 14), width);
  if (stride < 0 || stride * height > std::numeric_limits<int32_t>::max())
    return Fail("Bitmap too big");
  const int64_t bytes = stride * height;
  if (bytes <= 0 || !PixelBlockAllowed(static_cast<uint64_t>(bytes)))
    return Fail("No memory");
  dib_size = static_cast<int32_t>(bytes);
  return kOk;
}

// The colour table (or the masks) and the rest of the gap.
BmpResult ReadColorTable(ByteReader& in, uint8_t* header, Layout& layout) {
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
    if (c < 0 || c > kColorTableSize)
      return Fail("Colour table outside its 1024 bytes");
    uint8_t* table = header + kInfoHeaderSize;
    if (layout.entry_size == 4) {
      if (!in.ReadExact(table, c)) return Fail("Colour table too short");
    } else {
      if (c % 3 != 0 || c / 3 > 256)
        return Fail("Colour table entries must be 3 bytes");
      uint8_t triples[768];
      if (!in.ReadExact(triples, c)) return Fail("Colour table too short");
      for (int64_t i = 0; i < c / 3; ++i)
        std::memcpy(table + 4 * i, triples + 3 * i, 3);
    }
  }
  if (g != 0 && !in.MoveBy(g))
    return Fail("Pixel offset before the start of the file");
  return kOk;
}

// The pixel bytes: as many as the file holds, up to DibSize.
BmpResult ReadPixels(ByteReader& in, const uint8_t* header,
                     const Layout& layout, int32_t dib_size, Block& bits) {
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
    return Fail("Pixel data too short");
  // A block the read fills whole needs no zeroing first (a used block from
  // the allocator would cost a pass); one the file fills in part is zeroed,
  // which a fresh mapping gives for free, so a huge picture declared by a
  // short file touches little memory.
  bits.reset(gfx::AllocatePixels(static_cast<size_t>(dib_size),
                                 /*zeroed=*/n != dib_size));
  if (bits == nullptr) return Fail("No memory");
  if (in.Read(bits.get(), n) != n) return Fail("Pixel data too short");
  return kOk;
}

}  // namespace

BmpResult ReadBmp(Stream& stream, Bitmap& bitmap) {
  bitmap.SetStorage(BitmapStorage::Dib);
  ByteReader in(stream);
  if (!in.valid()) return Fail("Stream not readable");
  Layout layout;
  BmpResult result = ReadFileHeader(in, layout);
  if (!result.ok()) return result;
  Block header(AllocateHeaderBlock());
  if (header == nullptr) return Fail("No memory");
  if (!(result = ReadInfoHeader(in, header.get(), layout)).ok()) return result;
  if (!(result = CheckPicture(header.get(), bitmap)).ok()) return result;
  Block bits;
  int32_t dib_size = 0;
  if (!(result = SizePixels(header.get(), dib_size)).ok()) return result;
  if (!(result = ReadColorTable(in, header.get(), layout)).ok()) return result;
  if (!(result = ReadPixels(in, header.get(), layout, dib_size, bits)).ok())
    return result;
  in.Finish();
  BitmapAccess::InstallDib(bitmap, header.release(), bits.release(), dib_size);
  return kOk;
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

}  // namespace vistamorph
