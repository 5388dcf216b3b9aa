// Point sampling by the pixel-centre rule over raw rows: every output pixel
// takes the one source pixel under its centre. The stretch's COLORONCOLOR
// mode, the JPEG decode into a smaller picture and the converter's turned
// sampler all sample through here, so they give the same pixels.
#ifndef VISTAMORPH_PLATFORM_GFX_SAMPLE_H_
#define VISTAMORPH_PLATFORM_GFX_SAMPLE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/rect.h"

namespace vistamorph::gfx {

// Output pixel t of `out` pixels over a part `part` pixels long takes the
// part's pixel floor((2t + 1) * part / (2 * out)). Exact in 64 bits for any
// sizes that fit 32 bits.
constexpr int64_t CentreIndex(int64_t t, int64_t out, int64_t part) {
  return (2 * t + 1) * part / (2 * out);
}

// The source row of each of `out` output rows over the source rows
// [origin, origin + part), which must lie within 32 bits.
std::vector<int32_t> CentreRows(int32_t out, int64_t origin, int64_t part);

// The byte offset of the source pixel of each of `out` outputs over the
// source pixels [origin, origin + part) lying `step` bytes apart: the bytes
// per pixel along a row, the stride down a column, negative to run backwards.
std::vector<ptrdiff_t> CentreOffsets(int32_t out, int64_t origin, int64_t part,
                                     ptrdiff_t step);

// out pixel i = the 24-bit pixel at row + offsets[i], for i < count.
void GatherPixels24(const uint8_t* row, const ptrdiff_t* offsets, int32_t count,
                    uint8_t* out);

// Rows of a picture in memory: the top row's first byte, the step from one
// row to the one below (negative for rows stored bottom up), the bytes of a
// pixel and the size in pixels.
struct SourceRows {
  const uint8_t* base = nullptr;
  ptrdiff_t stride = 0;
  int bytes_per_pixel = 0;
  int32_t width = 0;
  int32_t height = 0;
};
struct TargetRows {
  uint8_t* base = nullptr;
  ptrdiff_t stride = 0;
  int bytes_per_pixel = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Fills the whole target by sampling `part` of the picture as it stands
// upright: the source turned by its EXIF orientation (1 to 8; from 5 on its
// sides swap), the part in upright pixels. Both sides 24-bit. False, with
// nothing written, for another orientation or pixel size, an empty side or a
// part that is empty or not inside the upright picture.
bool SampleTurnedRows(const SourceRows& source, int orientation,
                      const Rect& part, const TargetRows& target);

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_SAMPLE_H_
