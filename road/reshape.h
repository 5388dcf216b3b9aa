// A decoded picture turned upright, cut to a part and sized for its output.
#ifndef VISTAMORPH_ROAD_RESHAPE_H_
#define VISTAMORPH_ROAD_RESHAPE_H_

#include <cstdint>
#include <memory>

#include "picture/bitmap.h"
#include "picture/result.h"

namespace vistamorph {

// An output's size, and the part of the upright picture drawn into it.
struct Geometry {
  int32_t width = 0;  // the output
  int32_t height = 0;
  // All of the picture but where it is cut to fill the output.
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  int32_t crop_width = 0;
  int32_t crop_height = 0;
};

// The picture, turned by an EXIF orientation (1 to 8), as the output of
// `geometry`. `width` x `height` is the whole upright picture the geometry
// was planned on, which a picture scaled on load has fewer pixels of. A
// picture drawn whole and upright is stretched as the window program's
// resizer stretches it; others are sampled by the same rule from their
// 24-bit rows.
Result<std::unique_ptr<Bitmap>> Reshape(Bitmap& picture, int orientation,
                                        int32_t width, int32_t height,
                                        const Geometry& geometry);

// Draws part of a picture, turned by an EXIF orientation, into a new 24-bit
// picture of width x height; none when that cannot be held. The part is
// given in the turned picture's pixels.
std::unique_ptr<Bitmap> SampleTurned(Bitmap& source, int orientation,
                                     const Geometry& part, int32_t width,
                                     int32_t height);

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_RESHAPE_H_
