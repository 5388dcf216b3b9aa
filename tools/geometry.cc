#include "tools/geometry.h"

#include <algorithm>

namespace vistamorph::convert {

int64_t RoundedRatio(int64_t a, int64_t b, int64_t c) {
  return std::max<int64_t>(1, (2 * a * b + c) / (2 * c));
}

bool PlanGeometry(const Options& o, int32_t width, int32_t height,
                  Geometry* g) {
  const int64_t sw = width;
  const int64_t sh = height;
  int64_t w = o.width;
  int64_t h = o.height;
  g->crop_x = g->crop_y = 0;
  g->crop_width = width;
  g->crop_height = height;
  // Whether the picture already lies within the size, on the side that
  // decides the scale.
  bool within = false;
  if (o.percent != 0) {
    w = RoundedRatio(sw, o.percent, 100);
    h = RoundedRatio(sh, o.percent, 100);
    within = o.percent >= 100;
  } else if (h == 0) {
    h = RoundedRatio(sh, w, sw);
    within = sw <= w;
  } else if (w == 0) {
    w = RoundedRatio(sw, h, sh);
    within = sh <= h;
  } else if (o.mode == Mode::Stretch) {
    within = sw <= w && sh <= h;
  } else if (o.mode == Mode::Fit) {
    // The side whose ratio is the smaller sets the scale.
    if (w * sh <= h * sw) {
      h = std::min(h, RoundedRatio(sh, w, sw));
      within = sw <= w;
    } else {
      w = std::min(w, RoundedRatio(sw, h, sh));
      within = sh <= h;
    }
  } else {
    // Fill: the side whose ratio is the larger sets the scale, and the other
    // is cropped to the box's aspect ratio, evenly on both ends.
    if (w * sh >= h * sw) {
      g->crop_height =
          static_cast<int32_t>(std::min(sh, RoundedRatio(sw, h, w)));
      g->crop_y = (height - g->crop_height) / 2;
      within = sw <= w;
    } else {
      g->crop_width =
          static_cast<int32_t>(std::min(sw, RoundedRatio(sh, w, h)));
      g->crop_x = (width - g->crop_width) / 2;
      within = sh <= h;
    }
  }
  if (o.shrink_only && within) {
    w = sw;
    h = sh;
    g->crop_x = g->crop_y = 0;
    g->crop_width = width;
    g->crop_height = height;
  }
  if (w > kMaxSide || h > kMaxSide) return false;
  g->width = static_cast<int32_t>(w);
  g->height = static_cast<int32_t>(h);
  return true;
}

int ShrinkScale(const Geometry& g) {
  int scale = 0;
  while (scale < 3 && (g.crop_width >> (scale + 1)) >= g.width &&
         (g.crop_height >> (scale + 1)) >= g.height) {
    ++scale;
  }
  return scale;
}

int FilterShrinkScale(const Geometry& g) {
  int scale = 0;
  while (scale < 3 && (g.crop_width >> (scale + 1)) >= int64_t{2} * g.width &&
         (g.crop_height >> (scale + 1)) >= int64_t{2} * g.height) {
    ++scale;
  }
  return scale;
}

int DecodeScale(const Options& o, const Geometry& g) {
  if (o.shrink_on_load) return ShrinkScale(g);
  // Nearest decodes whole unless asked, so the window's pixels stay
  // reachable.
  if (o.no_shrink_on_load || o.filter == Filter::kNearest) return 0;
  return FilterShrinkScale(g);
}

}  // namespace vistamorph::convert
