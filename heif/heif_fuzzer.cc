// The HEIC and AVIF reader on arbitrary bytes, within the program's limits.
#include <cstddef>
#include <cstdint>

#include "heif/heif.h"
#include "picture/testing/fuzz_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::PictureResult decoded = vistamorph::heif::Decode(data, size);
  vistamorph::testing::CheckDecoded(decoded);
  return 0;
}
