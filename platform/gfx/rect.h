// The one rectangle: left and top inside, right and bottom just outside.
#ifndef VISTAMORPH_PLATFORM_GFX_RECT_H_
#define VISTAMORPH_PLATFORM_GFX_RECT_H_

#include <cstdint>

namespace vistamorph::gfx {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_RECT_H_
