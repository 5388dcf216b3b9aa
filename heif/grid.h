// The size a HEIF file's grid declares, read from its boxes before libheif
// decodes anything: libheif makes the whole grid picture at the size the
// grid names, whatever the picture's own size property says.
#ifndef VISTAMORPH_HEIF_GRID_H_
#define VISTAMORPH_HEIF_GRID_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vistamorph::heif {

struct GridSize {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  // The tiles the grid refers to, and how many of them are different
  // pictures: a grid made by a camera never names one tile twice.
  uint32_t tiles = 0;
  uint32_t distinct_tiles = 0;
};

// The grid of the primary picture, or the canvas of an overlay (one row and
// column, no tiles counted); none where the primary picture is neither, or
// where the boxes cannot be followed (libheif then says why).
std::optional<GridSize> PrimaryGrid(const uint8_t* bytes, size_t size);

}  // namespace vistamorph::heif

#endif  // VISTAMORPH_HEIF_GRID_H_
