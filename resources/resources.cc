/*
 * Finds resources in a table by type and name, and turns bitmaps into drawn surfaces and icons
 * into pixels. Both loaders take the bytes from FindResource, pass them through a memory stream to
 * the picture reader, and give an empty result when a step fails.
 */
#include "resources/resources.h"

#include "picture/bitmap.h"
#include "picture/icon.h"
#include "picture/stream.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"

namespace vistamorph::resources {
namespace {

// Only ASCII letters are folded: "Icon1" matches "ICON1", while other bytes must be equal.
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

// A memory stream holding `bytes`, for the picture readers.
void Fill(MemoryStream& stream, std::span<const uint8_t> bytes) {
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, so without this the readers would find nothing.
  stream.SetPosition(0);
}

}  // namespace

// The first match in table order wins. The span points at the entry's own data, so the caller
// frees nothing; an entry of size 0 looks the same as a missing one.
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
  const std::span<const uint8_t> bytes = FindResource(kBitmapType, name);
  if (bytes.empty()) return nullptr;
  MemoryStream stream;
  Fill(stream, bytes);
  Bitmap bitmap;
  bitmap.LoadFromStream(stream);
  if (bitmap.IsEmpty()) return nullptr;
  // Drawn 1:1 into device pixels, rows top first.
  std::unique_ptr<gfx::Surface> surface =
      gfx::Surface::CreateDevice(bitmap.Width(), bitmap.Height());
  if (surface == nullptr) return nullptr;
  gfx::DrawContext context;
  // The surface must be selected before Draw, which paints into the context.
  context.Select(surface.get());
  bitmap.Draw(context, 0, 0);
  return surface;
}

IconPixels LoadIconResource(std::string_view name) {
  IconPixels pixels;
  const std::span<const uint8_t> bytes = FindResource(kIconType, name);
  if (bytes.empty()) return pixels;
  MemoryStream stream;
  Fill(stream, bytes);
  Icon icon;
  if (!icon.LoadFromStream(stream)) return pixels;
  // Size() serves as both width and height, so the result is square.
  pixels.width = icon.Size();
  pixels.height = icon.Size();
  pixels.bgra = icon.StraightPixels();
  return pixels;
}

}  // namespace vistamorph::resources
