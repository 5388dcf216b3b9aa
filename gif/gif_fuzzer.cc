// The GIF reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "gif/gif.h"
#include "picture/testing/fuzz_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::PictureResult decoded = vistamorph::gif::Decode(data, size);
  vistamorph::testing::CheckDecoded(decoded);
  return 0;
}
