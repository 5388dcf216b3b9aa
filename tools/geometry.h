// The output's size for a picture, and the part of the picture it shows.
#ifndef VISTAMORPH_TOOLS_GEOMETRY_H_
#define VISTAMORPH_TOOLS_GEOMETRY_H_

#include <cstdint>

#include "road/reshape.h"
#include "tools/options.h"

namespace vistamorph::convert {

// a * b / c rounded to the nearest integer, halves up, and at least 1; for
// positive operands.
int64_t RoundedRatio(int64_t a, int64_t b, int64_t c);

// For an upright picture of width x height (both at least 1). False when a
// side of the output would pass kMaxSide.
bool PlanGeometry(const Options& options, int32_t width, int32_t height,
                  Geometry* geometry);

// The largest JPEG scale (0 to 3: 1/1 to 1/8) at which the cropped part
// still has at least the output's size on both sides.
int ShrinkScale(const Geometry& geometry);

// The largest JPEG scale (0 to 3) at which the cropped part still has at
// least twice the output's size on both sides: a filter then has the detail
// it needs, and decoding costs a fraction.
int FilterShrinkScale(const Geometry& geometry);

// The JPEG scale (0 to 3) the options ask for with this geometry.
int DecodeScale(const Options& options, const Geometry& geometry);

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_GEOMETRY_H_
