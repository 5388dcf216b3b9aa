// The WebP reader on arbitrary bytes; a picture is written again too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/testing/fuzz_decoded.h"
#include "webp/webp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace testing = vistamorph::testing;
  vistamorph::PictureResult decoded = vistamorph::webp::Decode(data, size);
  vistamorph::Bitmap* picture = testing::CheckDecoded(decoded);
  if (picture != nullptr && testing::SmallEnoughToWrite(*picture)) {
    if (!vistamorph::webp::Encode(*picture, 50).ok()) {
      __builtin_trap();
    }
  }
  return 0;
}
