// The PNG reader on arbitrary bytes; a picture is written again too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/testing/fuzz_decoded.h"
#include "png/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace testing = vistamorph::testing;
  vistamorph::PictureResult decoded = vistamorph::png::Decode(data, size);
  vistamorph::Bitmap* picture = testing::CheckDecoded(decoded);
  if (picture != nullptr && testing::SmallEnoughToWrite(*picture)) {
    if (!vistamorph::png::Encode(*picture).ok()) __builtin_trap();
  }
  return 0;
}
