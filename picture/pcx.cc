#include "picture/pcx.h"

namespace vistamorph {

PcxImage::PcxImage() = default;
PcxImage::~PcxImage() = default;

bool PcxImage::LoadFromFile(const std::string& path) {
  auto stream = FileStream::OpenRead(path);
  return LoadFromStream(*stream);
}

bool PcxImage::LoadFromStream(Stream& /*stream*/) {
  bitmap_.reset();
  return false;
}

}  // namespace vistamorph
