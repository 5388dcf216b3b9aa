// Drawing contexts and the copies between pictures: 1:1, scaled, fills and
// single pixels. Everything draws into the surface selected into a context.
#ifndef VISTAMORPH_PLATFORM_GFX_DRAW_H_
#define VISTAMORPH_PLATFORM_GFX_DRAW_H_

#include <cstdint>

#include "platform/gfx/color.h"
#include "platform/gfx/rect.h"
#include "platform/gfx/surface.h"

namespace vistamorph::gfx {

// How scaled copies pick their colours: COLORONCOLOR takes one source pixel
// per target pixel (the one under the target pixel's centre), HALFTONE
// averages the source pixels that a target pixel covers.
enum class StretchMode : int { COLORONCOLOR = 3, HALFTONE = 4 };

class DrawContext {
 public:
  DrawContext() = default;
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  Surface* Selected() const { return selected_; }
  // Selects a surface (not owned; none is allowed) and answers the previous.
  Surface* Select(Surface* surface);

  StretchMode GetStretchMode() const { return stretch_mode_; }
  void SetStretchMode(StretchMode mode) { stretch_mode_ = mode; }

  // Where drawing coordinate (0, 0) lies on the surface, and the part of the
  // surface drawing may touch (all of it unless set). Window painting uses
  // both; memory contexts keep the defaults.
  void SetOrigin(int32_t x, int32_t y);
  int32_t OriginX() const { return origin_x_; }
  int32_t OriginY() const { return origin_y_; }
  void SetClip(const Rect& clip);
  void ResetClip() { has_clip_ = false; }
  // The area drawing may touch: surface bounds and clip; empty without a
  // surface.
  Rect DrawArea() const;

 private:
  Surface* selected_ = nullptr;
  StretchMode stretch_mode_ = StretchMode::COLORONCOLOR;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  bool has_clip_ = false;
  Rect clip_;
};

// The copies answer 0 when nothing could be drawn because the source layout
// cannot be read or the target cannot be written (no surface selected, a
// run-length target); otherwise a positive count, also when clipping leaves
// nothing to draw.

// 1:1: the source rectangle at (sx, sy), w x h, to (x, y).
int CopyRect(DrawContext& target, int32_t x, int32_t y, int32_t w, int32_t h,
             const PixelView& source, int32_t sx, int32_t sy);
// Scaled: the source rectangle (sx, sy, sw, sh) into (x, y, w, h) with the
// target's stretch mode. Every extent must be positive.
int StretchRect(DrawContext& target, int32_t x, int32_t y, int32_t w, int32_t h,
                const PixelView& source, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh);

// The same on bare views (no context, no clip beyond the target's bounds),
// as picture conversions use them.
int CopyPixels(const PixelView& target, int32_t x, int32_t y, int32_t w,
               int32_t h, const PixelView& source, int32_t sx, int32_t sy);
int StretchPixels(const PixelView& target, const Rect& clip, int32_t x,
                  int32_t y, int32_t w, int32_t h, const PixelView& source,
                  int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  StretchMode mode);

// Fills [left, right) x [top, bottom) with a colour; false without a
// writable surface.
bool FillRect(DrawContext& target, int32_t left, int32_t top, int32_t right,
              int32_t bottom, ColorRef color);
bool FillPixels(const PixelView& target, const Rect& rect, ColorRef color);

// kInvalidColor outside the surface.
ColorRef GetPixel(const Surface& surface, int32_t x, int32_t y);
// Palette surfaces take the nearest entry. False outside the surface.
bool SetPixel(Surface& surface, int32_t x, int32_t y, ColorRef color);

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_DRAW_H_
