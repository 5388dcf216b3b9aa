#include "picture/icon.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "picture/bmp.h"
#include "picture/byte_reader.h"
#include "platform/gfx/bytes.h"
#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"

namespace vistamorph {

// What the icon keeps of its image: the colour picture and the mask as
// device pixels, and the colour picture's fourth bytes when they carry
// alpha.
struct Icon::Image {
  int32_t size = 0;
  std::unique_ptr<gfx::Surface> color;  // none for a mask-only image
  std::unique_ptr<gfx::Surface> mask;   // white where the mask bit is 1
  std::vector<uint8_t> alpha;           // empty unless some byte is not 0
};

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoSize = 40;

struct Entry {
  int width = 0;
  bool mask_only = false;
  uint32_t offset = 0;
};

// Where the chosen image's parts lie, from its header.
struct ImageLayout {
  int bit_count = 0;
  int64_t table = 0;   // colour-table bytes; 0 for a mask-only image
  int64_t pixels = 0;  // colour pixel bytes; 0 for a mask-only image
  int64_t mask = 0;
};

Result<> Fail(std::string reason) { return Result<>::Fail(std::move(reason)); }

// Bytes of `rows` rows of `bit_count`-bit pixels, each padded to 4 bytes.
int64_t RowsBytes(int64_t bit_count, int64_t width, int64_t rows) {
  return (bit_count * width + 31) / 32 * 4 * rows;
}

// The directory's six bytes: reserved 0, the type, and how many entries.
Result<> ReadDirectory(ByteReader& in, int& count) {
  uint8_t directory[kDirectorySize];
  Result<> read = in.Take(directory, kDirectorySize, "icon directory");
  if (!read.ok()) return read;
  const int reserved = Load16(directory);
  const int type = Load16(directory + 2);
  count = Load16(directory + 4);
  if (reserved != 0)
    return Fail("icon reserved field " + std::to_string(reserved) +
                " is not 0");
  if (type != 1 && type != 2)
    return Fail("icon type " + std::to_string(type) +
                " is not 1 (icon) or 2 (cursor)");
  if (count == 0) return Fail("icon directory lists no images");
  return Result<>();
}

// Every entry is checked; the first of those nearest `wanted` in width is
// chosen. `end` becomes where the directory says the file ends.
Result<> ChooseEntry(ByteReader& in, int count, int64_t wanted, Entry& chosen,
                     int64_t& end) {
  int64_t best = 1000;
  end = kDirectorySize;
  for (int i = 0; i < count; ++i) {
    uint8_t e[kEntrySize];
    Result<> read = in.Take(e, kEntrySize, "icon directory");
    if (!read.ok()) return read;
    const int width = e[0];
    auto image = [i] { return "icon image " + std::to_string(i + 1); };
    if (width == 0) return Result<>::Unsupported(image() + " width", 0);
    if (e[1] != width && e[1] != 2 * width)
      return Fail(image() + " height " + std::to_string(e[1]) + " is neither " +
                  std::to_string(width) + " nor " + std::to_string(2 * width));
    end += int64_t{Load32(e + 8)} + kEntrySize;
    const int64_t distance = std::abs(width - wanted);
    if (distance < best) {
      best = distance;
      chosen.width = width;
      chosen.mask_only = e[2] == 1 && e[3] != 1;
      chosen.offset = Load32(e + 12);
    }
  }
  return Result<>();
}

// The chosen image's info header, which must lie inside the file before
// anything of it is read and agree with the entry; then the sizes of its
// parts, which must lie inside the file too. The header's height becomes
// that of the colour picture alone.
Result<> ReadImageHeader(ByteReader& in, const Entry& chosen, uint8_t* header,
                         ImageLayout& layout) {
  const int64_t start = in.start() + chosen.offset;
  if (start >= in.size())
    return Fail("icon image offset " + GroupedNumber(chosen.offset) +
                " lies outside the file");
  if (start + kInfoSize > in.size())
    return in.CutOff("icon image header", start + kInfoSize);
  in.MoveTo(start);
  Result<> read = in.Take(header, kInfoSize, "icon image header");
  if (!read.ok()) return read;
  const int32_t size = chosen.width;
  const int32_t width = Load32s(header + 4);
  const int32_t height = Load32s(header + 8);
  if (width != size)
    return Fail("icon image header width " + std::to_string(width) +
                " is not the directory's " + std::to_string(size));
  if (height != size && height != 2 * size)
    return Fail("icon image header height " + std::to_string(height) +
                " is neither " + std::to_string(size) + " nor " +
                std::to_string(2 * size));
  Store32(header + 8, static_cast<uint32_t>(size));

  layout.bit_count = Load16(header + 14);
  if (!chosen.mask_only) {
    layout.table = layout.bit_count <= 8 ? int64_t{4} << layout.bit_count : 0;
    layout.pixels = RowsBytes(layout.bit_count, size, size);
  }
  layout.mask = RowsBytes(1, size, size);
  const int64_t parts = layout.table + layout.pixels + layout.mask;
  if (parts > in.left()) return in.CutOff("icon image", in.position() + parts);
  if (!PixelBlockAllowed(
          static_cast<uint64_t>(kInfoSize + layout.table + layout.pixels)))
    return Result<>::TooBig(size, size);
  return Result<>();
}

// A bare picture (header, colour table, pixels) read by the BMP reader and
// drawn 1:1 into black device pixels, the way the platform draws it: a layout
// it cannot draw leaves them black. The BMP reader's reason when it fails.
Result<> ReadBare(MemoryStream& memory, Bitmap& bitmap,
                  std::unique_ptr<gfx::Surface>& pixels) {
  memory.SetPosition(0);
  bitmap.Clear();
  Result<> read = ReadBmp(memory, bitmap);
  if (!read.ok() || bitmap.IsEmpty()) return Fail(read.reason());
  pixels = gfx::Surface::CreateDevice(bitmap.Width(), bitmap.Height());
  if (pixels == nullptr) return Fail("out of memory");
  gfx::DrawContext context;
  context.Select(pixels.get());
  bitmap.Draw(context, 0, 0);
  return Result<>();
}

// `header` and `extra` followed by `count` bytes from the file, in `memory`.
Result<> Gather(ByteReader& in, const uint8_t* header, const uint8_t* extra,
                int64_t extra_size, int64_t count, const char* what,
                MemoryStream& memory) {
  const int64_t head = kInfoSize + extra_size;
  if (!memory.TrySetSize(head + count))
    return Fail(std::string("out of memory for the ") + what);
  std::memcpy(memory.Memory(), header, kInfoSize);
  if (extra_size > 0)
    std::memcpy(memory.Memory() + kInfoSize, extra, extra_size);
  return in.Take(memory.Memory() + head, count, what);
}

// The fourth bytes of a 32-bit colour picture, top row first; empty when
// they are all 0 (the usual picture without alpha).
std::vector<uint8_t> AlphaOf(Bitmap& bitmap) {
  int32_t size = bitmap.Width();
  std::vector<uint8_t> alpha(static_cast<size_t>(size) * size);
  bool any = false;
  for (int32_t y = 0; y < size; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < size; ++x) {
      uint8_t a = row[4 * x + 3];
      alpha[static_cast<size_t>(y) * size + x] = a;
      any |= a != 0;
    }
  }
  if (!any) alpha.clear();
  return alpha;
}

// The colour picture: the header with its table and pixels through the BMP
// reader, and the alpha of a 32-bit one.
Result<> ReadColorImage(ByteReader& in, const uint8_t* header,
                        const ImageLayout& layout, MemoryStream& memory,
                        Bitmap& bitmap, std::unique_ptr<gfx::Surface>& color,
                        std::vector<uint8_t>& alpha) {
  Result<> read = Gather(in, header, nullptr, 0, layout.table + layout.pixels,
                         "icon colour image", memory);
  if (!read.ok()) return read;
  if (!(read = ReadBare(memory, bitmap, color)).ok())
    return Fail("icon colour image: " + read.reason());
  if (layout.bit_count == 32) alpha = AlphaOf(bitmap);
  return Result<>();
}

// The mask: the same header as a 1-bit picture, black for 0, white for 1.
Result<> ReadMask(ByteReader& in, uint8_t* header, const ImageLayout& layout,
                  MemoryStream& memory, Bitmap& bitmap,
                  std::unique_ptr<gfx::Surface>& mask) {
  Store16(header + 14, 1);
  const uint8_t colors[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  Result<> read = Gather(in, header, colors, sizeof colors, layout.mask,
                         "icon mask", memory);
  if (!read.ok()) return read;
  if (!(read = ReadBare(memory, bitmap, mask)).ok())
    return Fail("icon mask: " + read.reason());
  return Result<>();
}

uint32_t* PixelAt(const gfx::Surface& surface, int32_t x, int32_t y) {
  const gfx::PixelView& v = surface.View();
  return reinterpret_cast<uint32_t*>(v.bits + y * v.layout.stride) + x;
}

}  // namespace

Icon::Icon() = default;
Icon::~Icon() = default;

void Icon::Clear() { image_.reset(); }

bool Icon::LoadFromFile(const std::string& path) {
  auto stream = FileStream::OpenRead(path);
  return LoadFromStream(*stream);
}

bool Icon::LoadFromStream(Stream& stream) {
  return ReadIcon(stream, *this).ok();
}

Result<> ReadIcon(Stream& stream, Icon& icon) {
  int64_t wanted = icon.size_ != 0 ? icon.size_ : kStandardIconWidth;
  icon.Clear();
  int64_t p0 = stream.Position();
  int64_t file_size = stream.Size();
  if (p0 < 0 || file_size < p0) return Fail("the stream cannot be read");
  auto fail = [&](Result<> why) {
    icon.Clear();
    stream.Seek(p0, Stream::kFromBeginning);
    return why;
  };

  ByteReader in(stream);
  int count = 0;
  Result<> result = ReadDirectory(in, count);
  if (!result.ok()) return fail(result);
  Entry chosen;
  int64_t end = 0;
  if (!(result = ChooseEntry(in, count, wanted, chosen, end)).ok())
    return fail(result);
  icon.size_ = chosen.width;
  uint8_t header[kInfoSize];
  ImageLayout layout;
  if (!(result = ReadImageHeader(in, chosen, header, layout)).ok())
    return fail(result);

  auto image = std::make_unique<Icon::Image>();
  image->size = chosen.width;
  MemoryStream memory;
  Bitmap bitmap;
  if (!chosen.mask_only &&
      !(result = ReadColorImage(in, header, layout, memory, bitmap,
                                image->color, image->alpha))
           .ok())
    return fail(result);
  if (!(result = ReadMask(in, header, layout, memory, bitmap, image->mask))
           .ok())
    return fail(result);

  // The stream ends where the directory says the file ends (never past the
  // stream: a memory stream would grow to reach it).
  stream.Seek(std::min(p0 + end, file_size), Stream::kFromBeginning);
  icon.image_ = std::move(image);
  return Result<>();
}

Result<std::unique_ptr<Bitmap>> ReadIconPicture(Stream& stream,
                                                Color background) {
  Icon icon;
  Result<> read = ReadIcon(stream, icon);
  if (!read.ok()) return read.failure();
  std::unique_ptr<Bitmap> picture = NewBitmap(0, 0);
  picture->AttachSurface(icon.ToBitmapSurface(background));
  if (picture->IsEmpty()) return Failure{"out of memory for the icon picture"};
  return picture;
}

std::unique_ptr<gfx::Surface> Icon::ToBitmapSurface(Color background) const {
  if (image_ == nullptr) return nullptr;
  const Image& image = *image_;
  auto surface = gfx::Surface::CreateDevice(image.size, image.size);
  if (surface == nullptr) return nullptr;
  uint32_t back = gfx::PixelOf(ColorToRgb(background)) & 0xFFFFFF;
  for (int32_t y = 0; y < image.size; ++y) {
    for (int32_t x = 0; x < image.size; ++x) {
      uint32_t color =
          image.color != nullptr ? *PixelAt(*image.color, x, y) & 0xFFFFFF : 0;
      uint32_t out;
      if (!image.alpha.empty()) {
        // Alpha pictures are blended by their fourth byte; the mask is only
        // for displays without alpha.
        uint32_t a = image.alpha[static_cast<size_t>(y) * image.size + x];
        out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t c = (color >> shift) & 0xFF;
          uint32_t b = (back >> shift) & 0xFF;
          out |= ((c * a + b * (255 - a) + 127) / 255) << shift;
        }
      } else if ((*PixelAt(*image.mask, x, y) & 0xFFFFFF) != 0) {
        out = back ^ color;
      } else {
        out = color;
      }
      *PixelAt(*surface, x, y) = out;
    }
  }
  return surface;
}

std::vector<uint8_t> Icon::StraightPixels() const {
  std::vector<uint8_t> bgra;
  if (image_ == nullptr) return bgra;
  const Image& image = *image_;
  bgra.reserve(static_cast<size_t>(image.size) * image.size * 4);
  for (int32_t y = 0; y < image.size; ++y) {
    for (int32_t x = 0; x < image.size; ++x) {
      const uint32_t color =
          image.color != nullptr ? *PixelAt(*image.color, x, y) : 0;
      uint8_t alpha;
      if (!image.alpha.empty()) {
        alpha = image.alpha[static_cast<size_t>(y) * image.size + x];
      } else {
        alpha = (*PixelAt(*image.mask, x, y) & 0xFFFFFF) != 0 ? 0 : 255;
      }
      // A device pixel word is 0x00RRGGBB: its bytes are blue, green, red.
      bgra.push_back(static_cast<uint8_t>(color));
      bgra.push_back(static_cast<uint8_t>(color >> 8));
      bgra.push_back(static_cast<uint8_t>(color >> 16));
      bgra.push_back(alpha);
    }
  }
  return bgra;
}

}  // namespace vistamorph
