// The TIFF reader on arbitrary bytes, through a stream as the road gives it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/stream.h"
#include "picture/testing/fuzz_decoded.h"
#include "tiff/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::MemoryStream stream;
  stream.SetSize(static_cast<int64_t>(size));
  if (size > 0) std::memcpy(stream.Memory(), data, size);
  vistamorph::PictureResult decoded = vistamorph::tiff::Read(stream);
  vistamorph::testing::CheckDecoded(decoded);
  return 0;
}
