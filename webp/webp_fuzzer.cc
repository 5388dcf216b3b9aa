// The WebP reader on arbitrary bytes; a picture is written again too. Read
// from a stream, only as far as the RIFF header says, the bytes give the
// same as all of them in memory: libwebp reads no further.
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
  if (size == 0 || !testing::CheapToReadAgain(decoded)) return 0;
  const testing::Summary whole = testing::Summarize(decoded);
  decoded = vistamorph::Failure{};
  testing::TrickleStream stream(data, size);
  vistamorph::PictureResult read = vistamorph::webp::Read(stream);
  if (!(testing::Summarize(read) == whole)) __builtin_trap();
  return 0;
}
