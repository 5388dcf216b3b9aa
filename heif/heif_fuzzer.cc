// The HEIC and AVIF reader on arbitrary bytes, within the program's limits:
// the whole picture and one sampled from libheif's plane, of fewer columns
// and more rows than most pictures have.
#include <cstddef>
#include <cstdint>

#include "heif/heif.h"
#include "picture/testing/fuzz_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::Result<vistamorph::heif::Decoded> decoded =
      vistamorph::heif::DecodePlane(data, size);
  if (!decoded.ok()) return 0;
  vistamorph::PictureResult whole = decoded->Whole();
  vistamorph::testing::CheckDecoded(whole);
  vistamorph::PictureResult sampled = decoded->Sampled(3, 700);
  vistamorph::testing::CheckDecoded(sampled);
  return 0;
}
