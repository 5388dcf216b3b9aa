// The converter's resampling: a decoded picture turned upright, cut to a part
// and sized through a filter. The window program keeps Reshape's point
// sampling; `nearest` here is that same sampling, byte for byte.
#ifndef VISTAMORPH_ROAD_RESAMPLE_H_
#define VISTAMORPH_ROAD_RESAMPLE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "road/reshape.h"

namespace vistamorph {

enum class Filter : uint8_t {
  kNearest,   // the pixel under each output pixel's centre
  kBox,       // the exact area average of the pixels under it
  kTriangle,  // bilinear, widened when shrinking
  kCatrom,    // Catmull-Rom bicubic
  kLanczos3,  // three lobes of the windowed sinc
};

// "nearest", "box", "triangle", "catrom" or "lanczos3"; false for another
// name.
bool FilterOfName(std::string_view name, Filter* filter);

// As Reshape, through `filter`: the picture turned by an EXIF orientation
// (1 to 8) and the part `geometry` names of the upright width x height
// picture sized to the geometry's output. Taps outside the picture take its
// edge pixels, so edges never darken.
Result<std::unique_ptr<Bitmap>> Resample(Bitmap& picture, int orientation,
                                         int32_t width, int32_t height,
                                         const Geometry& geometry,
                                         Filter filter);

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_RESAMPLE_H_
