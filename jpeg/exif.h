// The EXIF segment of a JPEG file and its orientation, read by a bounded
// walk over the markers before the first scan. Anything malformed reads as
// no segment or no orientation, never as an error.
#ifndef VISTAMORPH_JPEG_EXIF_H_
#define VISTAMORPH_JPEG_EXIF_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistamorph {

struct Exif {
  std::vector<uint8_t> segment;  // the APP1 data from "Exif\0\0" on
  int orientation = 1;           // 1 to 8
  // Where the orientation's value sits in `segment` (0 when there is none).
  size_t orientation_at = 0;
  bool big_endian = false;
};

// The first APP1 segment that starts "Exif\0\0"; false when there is none.
bool ReadExif(const uint8_t* bytes, size_t size, Exif* exif);

// The segment with its orientation set to 1 (upright), as after turning.
std::vector<uint8_t> UprightSegment(const Exif& exif);

}  // namespace vistamorph

#endif  // VISTAMORPH_JPEG_EXIF_H_
