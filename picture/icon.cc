#include "picture/icon.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Bytes of `rows` rows of `bit_count`-bit pixels, each padded to 4 bytes.
int64_t RowsBytes(int64_t bit_count, int64_t width, int64_t rows) {
  return (bit_count * width + 31) / 32 * 4 * rows;
}

// A bare picture (header, colour table, pixels) read by the BMP reader and
// drawn 1:1 into black device pixels, the way the platform draws it: a layout
// it cannot draw leaves them black. None when the reader fails.
std::unique_ptr<gfx::Surface> ReadBare(MemoryStream& memory, Bitmap& bitmap) {
  memory.SetPosition(0);
  bitmap.LoadFromStream(memory);
  if (bitmap.IsEmpty()) return nullptr;
  auto pixels = gfx::Surface::CreateDevice(bitmap.Width(), bitmap.Height());
  if (pixels == nullptr) return nullptr;
  gfx::DrawContext context;
  context.Select(pixels.get());
  bitmap.Draw(context, 0, 0);
  return pixels;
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
  int64_t wanted = size_ != 0 ? size_ : kStandardIconWidth;
  Clear();
  int64_t p0 = stream.Position();
  int64_t file_size = stream.Size();
  if (p0 < 0 || file_size < p0) return false;
  auto fail = [&] {
    Clear();
    stream.Seek(p0, Stream::kFromBeginning);
    return false;
  };

  uint8_t directory[kDirectorySize];
  if (stream.Read(directory, kDirectorySize) != kDirectorySize) return fail();
  int type = Load16(directory + 2);
  int count = Load16(directory + 4);
  if (Load16(directory) != 0 || (type != 1 && type != 2) || count == 0)
    return fail();

  Entry chosen;
  int64_t best = 1000;
  int64_t end = kDirectorySize;
  for (int i = 0; i < count; ++i) {
    uint8_t e[kEntrySize];
    if (stream.Read(e, kEntrySize) != kEntrySize) return fail();
    int width = e[0];
    if (width == 0 || (e[1] != width && e[1] != 2 * width)) return fail();
    end += int64_t{Load32(e + 8)} + kEntrySize;
    int64_t distance = std::abs(width - wanted);
    if (distance < best) {
      best = distance;
      chosen.width = width;
      chosen.mask_only = e[2] == 1 && e[3] != 1;
      chosen.offset = Load32(e + 12);
    }
  }

  size_ = chosen.width;
  // The image must lie inside the file before anything of it is read.
  int64_t start = p0 + chosen.offset;
  if (start + kInfoSize > file_size ||
      stream.Seek(start, Stream::kFromBeginning) != start)
    return fail();
  uint8_t header[kInfoSize];
  if (stream.Read(header, kInfoSize) != kInfoSize) return fail();
  int32_t size = size_;
  int32_t height = Load32s(header + 8);
  if (Load32s(header + 4) != size || (height != size && height != 2 * size))
    return fail();
  Store32(header + 8, static_cast<uint32_t>(size));

  int bit_count = Load16(header + 14);
  int64_t table = 0;
  int64_t pixels = 0;
  if (!chosen.mask_only) {
    table = bit_count <= 8 ? int64_t{4} << bit_count : 0;
    pixels = RowsBytes(bit_count, size, size);
  }
  int64_t mask = RowsBytes(1, size, size);
  if (table + pixels + mask > file_size - stream.Position() ||
      !PixelBlockAllowed(static_cast<uint64_t>(kInfoSize + table + pixels)))
    return fail();

  auto image = std::make_unique<Image>();
  image->size = size;
  MemoryStream memory;
  Bitmap bitmap;
  if (!chosen.mask_only) {
    memory.Write(header, kInfoSize);
    if (memory.CopyFrom(stream, table + pixels) != table + pixels)
      return fail();
    image->color = ReadBare(memory, bitmap);
    if (image->color == nullptr) return fail();
    if (bit_count == 32) image->alpha = AlphaOf(bitmap);
  }

  // The mask: the same header as a 1-bit picture, black for 0, white for 1.
  Store16(header + 14, 1);
  const uint8_t colors[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  memory.SetSize(0);
  memory.Write(header, kInfoSize);
  memory.Write(colors, sizeof colors);
  if (memory.CopyFrom(stream, mask) != mask) return fail();
  image->mask = ReadBare(memory, bitmap);
  if (image->mask == nullptr) return fail();

  // The stream ends where the directory says the file ends (never past the
  // stream: a memory stream would grow to reach it).
  stream.Seek(std::min(p0 + end, file_size), Stream::kFromBeginning);
  image_ = std::move(image);
  return true;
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
