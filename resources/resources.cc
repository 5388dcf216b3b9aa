#include "resources/resources.h"

#include <cstring>

#include "platform/gfx/bytes.h"
#include "platform/gfx/surface.h"

namespace vistamorph::resources {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Little-endian fields read with a bounds check, so that a damaged table can
// only give "none".
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Has(size_t offset, size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  uint32_t U16(size_t offset) const {
    return Has(offset, 2) ? Load16(At(offset)) : 0;
  }
  uint32_t U32(size_t offset) const {
    return Has(offset, 4) ? Load32(At(offset)) : 0;
  }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  const uint8_t* At(size_t offset) const { return bytes_.data() + offset; }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

std::span<const uint8_t> FindResource(uint16_t type, std::string_view name) {
  for (size_t i = 0; i < kResourceCount; ++i) {
    const ResourceEntry& entry = kResourceTable[i];
    if (entry.type == type && SameName(entry.name, name)) {
      return {entry.data, entry.size};
    }
  }
  return {};
}

std::unique_ptr<gfx::Surface> LoadBitmapResource(std::string_view name) {
  const Reader r(FindResource(kBitmapType, name));
  if (!r.Has(0, 14 + 40) || r.U16(0) != 0x4D42 || r.U32(14) != 40) {
    return nullptr;
  }
  const size_t bits_offset = r.U32(10);
  const int32_t width = r.I32(18);
  const int32_t raw_height = r.I32(22);
  const uint32_t bit_count = r.U16(28);
  if (width <= 0 || width > 4096 || raw_height == 0 || raw_height < -4096 ||
      raw_height > 4096 || r.U16(26) != 1 || r.U32(30) != 0 ||
      (bit_count != 24 && bit_count != 32)) {
    return nullptr;
  }
  const bool bottom_up = raw_height > 0;
  const int32_t height = bottom_up ? raw_height : -raw_height;
  const size_t bytes_per_pixel = bit_count / 8;
  const size_t stride = (width * bytes_per_pixel + 3) / 4 * 4;
  if (!r.Has(bits_offset, stride * height)) return nullptr;
  std::unique_ptr<gfx::Surface> surface =
      gfx::Surface::CreateDevice(width, height);
  if (surface == nullptr) return nullptr;
  const gfx::PixelView& view = surface->View();
  for (int32_t y = 0; y < height; ++y) {
    const int32_t row = bottom_up ? height - 1 - y : y;
    const uint8_t* in = r.At(bits_offset + stride * row);
    uint8_t* out = view.bits + view.layout.stride * y;
    for (int32_t x = 0; x < width; ++x) {
      std::memcpy(out + 4 * x, in + bytes_per_pixel * x, 3);
      out[4 * x + 3] = 0;
    }
  }
  return surface;
}

IconPixels LoadIconResource(std::string_view name) {
  IconPixels icon;
  const Reader r(FindResource(kIconType, name));
  if (!r.Has(0, 6 + 16) || r.U16(0) != 0 || r.U16(2) != 1 || r.U16(4) == 0) {
    return icon;
  }
  const size_t image = r.U32(6 + 12);
  const int32_t width = r.I32(image + 4);
  const int32_t height = r.I32(image + 8) / 2;
  if (!r.Has(image, 40) || r.U32(image) != 40 || width <= 0 || width > 256 ||
      height <= 0 || height > 256 || r.U16(image + 14) != 32 ||
      r.U32(image + 16) != 0) {
    return icon;
  }
  const size_t bits = image + 40;
  const size_t stride = static_cast<size_t>(width) * 4;
  if (!r.Has(bits, stride * height)) return icon;
  icon.width = width;
  icon.height = height;
  icon.bgra.resize(stride * height);
  // Rows are stored bottom first.
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(icon.bgra.data() + stride * y,
                r.At(bits + stride * (height - 1 - y)), stride);
  }
  return icon;
}

}  // namespace vistamorph::resources
