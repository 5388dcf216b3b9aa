/*
 * Copies, stretches and fills rectangles of pixels between views whose layouts may differ, by
 * passing 32-bit pixel words through a row buffer: RowReader fills it and RowWriter stores it. The
 * calls that take a DrawContext fetch the selected surface's view and the drawable area, add the
 * origin to the target coordinates, and hand over to the same cores as the calls that take a bare
 * view. Clipping is done in 64-bit arithmetic before any row is touched. GetPixel and SetPixel
 * work on a surface directly, so neither origin nor clip applies to them.
 */
#include "platform/gfx/draw.h"

#include <algorithm>
#include <vector>

#include "platform/gfx/pixels.h"
#include "platform/gfx/sample.h"

namespace vistamorph::gfx {
namespace {

Rect Bounds(const PixelView& view) {
  return {0, 0, view.layout.width, view.layout.height};
}

// Rectangles that do not meet give an empty result, not a reversed one: columns 0 to 10 against 20
// to 30 give left 20 and right 10, and right is then raised to 20. Widths taken from the result
// are therefore never negative.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top),
         std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The limits must themselves fit in 32 bits, since the result is narrowed.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

// One axis of a scaled copy: for each target position in [t0, t1) the
// source range [first, last) it takes its colour from. Target offset 0 is the
// rectangle's start `d`; the source rectangle starts at `s`, `count` source
// positions exist.
struct AxisMap {
  std::vector<int32_t> first;
  std::vector<int32_t> last;
};

// Positions are measured from the rectangle's start d, not from t0, so clipping does not shift the
// picture. Both t0 >= d and count >= 1 are required: the first keeps the divisions rounding down,
// the second keeps the clamp limits in order.
AxisMap MapAxis(int64_t d, int64_t dn, int64_t s, int64_t sn, int32_t t0,
                int32_t t1, int32_t count, bool average) {
  AxisMap map;
  size_t n = static_cast<size_t>(t1 - t0);
  map.first.resize(n);
  map.last.resize(n);
  // Averaging only means something when the source is the larger side.
  bool box = average && sn > dn;
  for (size_t i = 0; i < n; ++i) {
    int64_t t = t0 + static_cast<int64_t>(i) - d;
    int64_t a, b;
    if (box) {
      // Each box ends where the next begins, so no source pixel is skipped or counted twice.
      // Shrinking 10 to 4 with s = 0 gives the boxes 0-2, 2-5, 5-7 and 7-10, ends excluded.
      a = s + t * sn / dn;
      b = s + (t + 1) * sn / dn;
      if (b <= a) b = a + 1;
    } else {
      a = s + CentreIndex(t, dn, sn);
      b = a + 1;
    }
    // Positions beyond the source repeat its edge pixel, and every range keeps at least one pixel,
    // so the averaging never divides by zero.
    a = std::clamp<int64_t>(a, 0, count - 1);
    b = std::clamp<int64_t>(b, a + 1, count);
    map.first[i] = static_cast<int32_t>(a);
    map.last[i] = static_cast<int32_t>(b);
  }
  return map;
}

// An empty rectangle counts as success and gives 1, while a view that cannot be read or written
// gives 0. Otherwise the result is the full requested height, however many rows clipping leaves.
// Target pixels with no source pixel behind them stay as they were.
int CopyCore(const PixelView& target, const Rect& area, int64_t x, int64_t y,
             int64_t w, int64_t h, const PixelView& source, int64_t sx,
             int64_t sy) {
  if (w <= 0 || h <= 0) return 1;
  RowReader reader(source);
  RowWriter writer(target);
  if (!reader.ok() || !writer.ok()) return 0;
  // Target columns whose source lies inside the source and the rectangle.
  int64_t tx0 = std::max<int64_t>({x, area.left, x - sx});
  int64_t tx1 = std::min<int64_t>({x + w, area.right, x + reader.width() - sx});
  int64_t ty0 = std::max<int64_t>({y, area.top, y - sy});
  int64_t ty1 =
      std::min<int64_t>({y + h, area.bottom, y + reader.height() - sy});
  if (tx0 >= tx1 || ty0 >= ty1)
    return static_cast<int>(std::min<int64_t>(h, INT32_MAX));
  int32_t n = static_cast<int32_t>(tx1 - tx0);
  // With x = 10 and sx = -3, source column 0 lands on target column 13, so tx0 is 13 and reading
  // starts at -3 + 3 = 0.
  int32_t src_x = static_cast<int32_t>(sx + (tx0 - x));
  std::vector<uint32_t> row(static_cast<size_t>(n));
  // Bottom to top suits run-length sources; a copy upwards within one
  // picture must go the other way.
  bool downwards = target.bits == source.bits && y < sy;
  for (int64_t i = 0; i < ty1 - ty0; ++i) {
    // Moving rows 1 to 3 up to 0 to 2 must fill row 0 first. From the bottom, row 2 would be
    // overwritten before row 1 had read it.
    int64_t ty = downwards ? ty0 + i : ty1 - 1 - i;
    // The whole span is buffered before it is written, so a sideways overlap within one row does
    // no harm.
    reader.ReadSpan(static_cast<int32_t>(sy + (ty - y)), src_x, n, row.data());
    writer.WriteSpan(static_cast<int32_t>(ty), static_cast<int32_t>(tx0), n,
                     row.data());
  }
  return static_cast<int>(std::min<int64_t>(h, INT32_MAX));
}

// Unlike CopyCore, an empty rectangle gives 0 here, and target pixels that map outside the source
// are still painted, with the nearest edge pixel.
int StretchCore(const PixelView& target, const Rect& area, int64_t x, int64_t y,
                int64_t w, int64_t h, const PixelView& source, int64_t sx,
                int64_t sy, int64_t sw, int64_t sh, StretchMode mode) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
  RowReader reader(source);
  RowWriter writer(target);
  if (!reader.ok() || !writer.ok()) return 0;
  int32_t tx0 = Clamp(std::max<int64_t>(x, area.left), INT32_MIN, INT32_MAX);
  int32_t tx1 =
      Clamp(std::min<int64_t>(x + w, area.right), INT32_MIN, INT32_MAX);
  int32_t ty0 = Clamp(std::max<int64_t>(y, area.top), INT32_MIN, INT32_MAX);
  int32_t ty1 =
      Clamp(std::min<int64_t>(y + h, area.bottom), INT32_MIN, INT32_MAX);
  int result = static_cast<int>(std::min<int64_t>(h, INT32_MAX));
  if (tx0 >= tx1 || ty0 >= ty1) return result;
  bool average = mode == StretchMode::HALFTONE;
  AxisMap cols = MapAxis(x, w, sx, sw, tx0, tx1, reader.width(), average);
  AxisMap rows = MapAxis(y, h, sy, sh, ty0, ty1, reader.height(), average);
  size_t n = static_cast<size_t>(tx1 - tx0);
  std::vector<uint32_t> out(n);
  // Each axis is decided separately. If just one shrinks, the other has one-pixel ranges and the
  // averaging loop below serves both.
  bool box_cols = average && sw > w;
  bool box_rows = average && sh > h;

  if (!box_cols && !box_rows) {
    // Point sampling: one source pixel per target pixel, columns mapped once.
    for (int32_t ty = ty1 - 1; ty >= ty0; --ty) {
      reader.ReadColumns(rows.first[static_cast<size_t>(ty - ty0)],
                         cols.first.data(), static_cast<int32_t>(n),
                         out.data());
      writer.WriteSpan(ty, tx0, static_cast<int32_t>(n), out.data());
    }
    return result;
  }

  // Averaging: sum every source pixel of each target pixel's box.
  int32_t span0 = cols.first.front();
  // One read per source row covers all boxes, which relies on the first column range starting
  // lowest and the last ending highest.
  int32_t span1 = cols.last.back();
  std::vector<uint32_t> src(static_cast<size_t>(span1 - span0));
  // Three running totals per target pixel, in the order red, green, blue. They are 64 bits wide
  // because a very large box could overflow 32.
  std::vector<uint64_t> sum(3 * n);
  for (int32_t ty = ty1 - 1; ty >= ty0; --ty) {
    std::fill(sum.begin(), sum.end(), 0);
    size_t r = static_cast<size_t>(ty - ty0);
    int32_t r0 = rows.first[r];
    int32_t r1 = rows.last[r];
    for (int32_t sy_row = r1 - 1; sy_row >= r0; --sy_row) {
      reader.ReadSpan(sy_row, span0, span1 - span0, src.data());
      for (size_t i = 0; i < n; ++i) {
        uint64_t red = 0, green = 0, blue = 0;
        for (int32_t c = cols.first[i]; c < cols.last[i]; ++c) {
          uint32_t p = src[static_cast<size_t>(c - span0)];
          red += (p >> 16) & 0xFF;
          green += (p >> 8) & 0xFF;
          blue += p & 0xFF;
        }
        sum[3 * i] += red;
        sum[3 * i + 1] += green;
        sum[3 * i + 2] += blue;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      uint64_t count = static_cast<uint64_t>(cols.last[i] - cols.first[i]) *
                       static_cast<uint64_t>(r1 - r0);
      // Adding half the count rounds to nearest: reds 2 and 3 sum to 5, and (5 + 1) / 2 gives 3.
      uint32_t red = static_cast<uint32_t>((sum[3 * i] + count / 2) / count);
      uint32_t green =
          static_cast<uint32_t>((sum[3 * i + 1] + count / 2) / count);
      uint32_t blue =
          static_cast<uint32_t>((sum[3 * i + 2] + count / 2) / count);
      out[i] = (red << 16) | (green << 8) | blue;
    }
    writer.WriteSpan(ty, tx0, static_cast<int32_t>(n), out.data());
  }
  return result;
}

// Leaves both outputs untouched when no surface is selected, so callers must stop on false.
bool TargetView(DrawContext& context, PixelView* view, Rect* area) {
  Surface* surface = context.Selected();
  if (surface == nullptr) return false;
  *view = surface->View();
  *area = context.DrawArea();
  return true;
}

}  // namespace

// Returns the previous surface so that the caller can put it back. Just the pointer is kept, so
// the surface must outlive its selection.
Surface* DrawContext::Select(Surface* surface) {
  Surface* previous = selected_;
  selected_ = surface;
  return previous;
}

void DrawContext::SetOrigin(int32_t x, int32_t y) {
  origin_x_ = x;
  origin_y_ = y;
}

// The clip is in surface coordinates and is not moved by the origin. An empty one blocks all
// drawing through the context; it does not mean "no clip".
void DrawContext::SetClip(const Rect& clip) {
  clip_ = clip;
  has_clip_ = true;
}

// Worked out anew on each call, so the clip stays valid when a surface of another size is
// selected.
Rect DrawContext::DrawArea() const {
  if (selected_ == nullptr) return {};
  Rect bounds = Bounds(selected_->View());
  return has_clip_ ? Intersect(bounds, clip_) : bounds;
}

int CopyRect(DrawContext& target, int32_t x, int32_t y, int32_t w, int32_t h,
             const PixelView& source, int32_t sx, int32_t sy) {
  PixelView view;
  Rect area;
  if (!TargetView(target, &view, &area)) return 0;
  // Widening before the addition keeps a large coordinate plus the origin from wrapping round.
  return CopyCore(view, area, int64_t{x} + target.OriginX(),
                  int64_t{y} + target.OriginY(), w, h, source, sx, sy);
}

int StretchRect(DrawContext& target, int32_t x, int32_t y, int32_t w, int32_t h,
                const PixelView& source, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh) {
  PixelView view;
  Rect area;
  if (!TargetView(target, &view, &area)) return 0;
  return StretchCore(view, area, int64_t{x} + target.OriginX(),
                     int64_t{y} + target.OriginY(), w, h, source, sx, sy, sw,
                     sh, target.GetStretchMode());
}

int CopyPixels(const PixelView& target, int32_t x, int32_t y, int32_t w,
               int32_t h, const PixelView& source, int32_t sx, int32_t sy) {
  return CopyCore(target, Bounds(target), x, y, w, h, source, sx, sy);
}

int StretchPixels(const PixelView& target, const Rect& clip, int32_t x,
                  int32_t y, int32_t w, int32_t h, const PixelView& source,
                  int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  StretchMode mode) {
  // The clip limits what is written but not the scaling, so a picture drawn in bands matches one
  // drawn whole.
  return StretchCore(target, Intersect(Bounds(target), clip), x, y, w, h,
                     source, sx, sy, sw, sh, mode);
}

bool FillPixels(const PixelView& target, const Rect& rect, ColorRef color) {
  RowWriter writer(target);
  // Tested before the rectangle, so an unwritable target fails even when there is nothing to fill.
  if (!writer.ok()) return false;
  Rect r = Intersect(Bounds(target), rect);
  if (r.left >= r.right || r.top >= r.bottom) return true;
  std::vector<uint32_t> row(static_cast<size_t>(r.right - r.left),
                            PixelOf(color));
  for (int32_t y = r.top; y < r.bottom; ++y)
    writer.WriteSpan(y, r.left, r.right - r.left, row.data());
  return true;
}

bool FillRect(DrawContext& target, int32_t left, int32_t top, int32_t right,
              int32_t bottom, ColorRef color) {
  PixelView view;
  Rect area;
  if (!TargetView(target, &view, &area)) return false;
  int64_t ox = target.OriginX();
  int64_t oy = target.OriginY();
  // Edges pushed out of range by the origin stop at the 32-bit limits. A reversed rectangle
  // becomes empty in Intersect, and filling it succeeds without drawing.
  Rect rect{Clamp(left + ox, INT32_MIN, INT32_MAX),
            Clamp(top + oy, INT32_MIN, INT32_MAX),
            Clamp(right + ox, INT32_MIN, INT32_MAX),
            Clamp(bottom + oy, INT32_MIN, INT32_MAX)};
  return FillPixels(view, Intersect(area, rect), color);
}

// A position outside the surface and a layout that cannot be read both give kInvalidColor, so the
// caller cannot tell them apart.
ColorRef GetPixel(const Surface& surface, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= surface.Width() || y >= surface.Height())
    return kInvalidColor;
  RowReader reader(surface.View());
  if (!reader.ok()) return kInvalidColor;
  uint32_t pixel = 0;
  reader.ReadSpan(y, x, 1, &pixel);
  return ColorOf(pixel);
}

// A position outside the surface gives false, whereas FillPixels treats a rectangle outside its
// target as success.
bool SetPixel(Surface& surface, int32_t x, int32_t y, ColorRef color) {
  if (x < 0 || y < 0 || x >= surface.Width() || y >= surface.Height())
    return false;
  RowWriter writer(surface.View());
  if (!writer.ok()) return false;
  uint32_t pixel = PixelOf(color);
  writer.WriteSpan(y, x, 1, &pixel);
  return true;
}

}  // namespace vistamorph::gfx
