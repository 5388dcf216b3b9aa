#include "picture/icon.h"

#include "platform/gfx/surface.h"

namespace vistamorph {

struct Icon::Image {};

Icon::Icon() = default;
Icon::~Icon() = default;

void Icon::Clear() { image_.reset(); }

bool Icon::LoadFromFile(const std::string& path) {
  auto stream = FileStream::OpenRead(path);
  return LoadFromStream(*stream);
}

bool Icon::LoadFromStream(Stream& /*stream*/) {
  Clear();
  return false;
}

std::unique_ptr<gfx::Surface> Icon::ToBitmapSurface(
    Color /*background*/) const {
  return nullptr;
}

}  // namespace vistamorph
