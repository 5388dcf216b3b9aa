// ReadExif on arbitrary bytes taken as a JPEG file: whatever it finds must be
// sound, and the upright segment must read back as orientation 1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/exif.h"

using vistamorph::Exif;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Exif exif;
  if (!vistamorph::ReadExif(data, size, &exif)) {
    if (!exif.segment.empty() || exif.orientation != 1) __builtin_trap();
    return 0;
  }
  if (exif.segment.size() > size || exif.orientation < 1 ||
      exif.orientation > 8 || exif.orientation_at + 2 > exif.segment.size()) {
    __builtin_trap();
  }
  const std::vector<uint8_t> upright = UprightSegment(exif);
  if (upright.size() != exif.segment.size()) __builtin_trap();
  std::vector<uint8_t> file = {0xFF,
                               0xD8,
                               0xFF,
                               0xE1,
                               static_cast<uint8_t>((upright.size() + 2) >> 8),
                               static_cast<uint8_t>(upright.size() + 2)};
  file.insert(file.end(), upright.begin(), upright.end());
  Exif again;
  if (!vistamorph::ReadExif(file.data(), file.size(), &again) ||
      again.segment != upright ||
      (exif.orientation_at != 0 && again.orientation != 1)) {
    __builtin_trap();
  }
  return 0;
}
