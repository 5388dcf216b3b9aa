/*
 * Picks source pixels by the pixel-centre rule and copies them to a target, for pictures stored in
 * any of the eight EXIF orientations. SampleTurnedRows checks its input, then describes upright x
 * and y each as a start and a byte step over the stored rows. From these come one table of column
 * offsets and one of row offsets, and each target pixel is fetched at the sum of its two, with no
 * turned copy in between.
 */
#include "platform/gfx/sample.h"

#include <cstring>

namespace vistamorph::gfx {

// The index stays below `part`, since 2t + 1 < 2 * out: 3 rows over a part of 10 take 1, 5 and 8.
// An `out` of 0 or less gives an empty list.
std::vector<int32_t> CentreRows(int32_t out, int64_t origin, int64_t part) {
  std::vector<int32_t> rows(static_cast<size_t>(out > 0 ? out : 0));
  for (int32_t t = 0; t < out; ++t) {
    rows[static_cast<size_t>(t)] =
        static_cast<int32_t>(origin + CentreIndex(t, out, part));
  }
  return rows;
}

std::vector<ptrdiff_t> CentreOffsets(int32_t out, int64_t origin, int64_t part,
                                     ptrdiff_t step) {
  std::vector<ptrdiff_t> offsets(static_cast<size_t>(out > 0 ? out : 0));
  for (int32_t t = 0; t < out; ++t) {
    offsets[static_cast<size_t>(t)] =
        static_cast<ptrdiff_t>(origin + CentreIndex(t, out, part)) * step;
  }
  return offsets;
}

void GatherPixels24(const uint8_t* row, const ptrdiff_t* offsets, int32_t count,
                    uint8_t* out) {
  for (int32_t i = 0; i < count; ++i, out += 3) {
    // Offsets may be negative, so `row` is the axis's pixel 0, not the lowest address.
    const uint8_t* p = row + offsets[i];
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
}

namespace {

bool Holds(const SourceRows& rows) {
  return rows.base != nullptr && rows.bytes_per_pixel == 3 && rows.width > 0 &&
         rows.height > 0;
}

bool Holds(const TargetRows& rows) {
  return rows.base != nullptr && rows.bytes_per_pixel == 3 && rows.width > 0 &&
         rows.height > 0;
}

// One upright axis over the stored rows: where its pixel 0 lies from the top
// left, and the step to the next. A reversed axis runs back from the far end.
struct Axis {
  ptrdiff_t start;
  ptrdiff_t step;
};

// Reversed, 4 pixels 3 bytes apart start at 9 and step by -3: 9, 6, 3, 0.
Axis StoredAxis(ptrdiff_t step, int64_t extent, bool reversed) {
  if (!reversed) return {0, step};
  return {static_cast<ptrdiff_t>(extent - 1) * step, -step};
}

}  // namespace

bool SampleTurnedRows(const SourceRows& source, int orientation,
                      const Rect& part, const TargetRows& target) {
  if (orientation < 1 || orientation > 8) return false;
  if (!Holds(source) || !Holds(target)) return false;
  // Upright x runs along the stored rows for 1 to 4, down the stored columns
  // for 5 to 8.
  const bool turned = orientation >= 5;
  const int64_t upright_width = turned ? source.height : source.width;
  const int64_t upright_height = turned ? source.width : source.height;
  if (part.left < 0 || part.top < 0 || part.right <= part.left ||
      part.bottom <= part.top || part.right > upright_width ||
      part.bottom > upright_height) {
    return false;
  }
  const int64_t part_width = int64_t{part.right} - part.left;
  const int64_t part_height = int64_t{part.bottom} - part.top;
  const size_t line = static_cast<size_t>(target.width) * 3;
  // A part inside the picture and just as large must start at 0, so left and top need no test.
  if (orientation == 1 && part_width == source.width &&
      part_height == source.height && target.width == source.width &&
      target.height == source.height) {
    // Every pixel is its own: the rows as they are.
    for (int32_t y = 0; y < target.height; ++y) {
      std::memcpy(target.base + y * target.stride,
                  source.base + y * source.stride, line);
    }
    return true;
  }
  // 2, 3, 6, 7 mirror upright x; 3, 4, 7, 8 mirror upright y.
  const bool mirror_x = orientation == 2 || orientation == 3 ||
                        orientation == 6 || orientation == 7;
  const bool mirror_y = orientation == 3 || orientation == 4 ||
                        orientation == 7 || orientation == 8;
  // Orientation 6, stored 4 wide and 2 high with stride 12: across is {12, -12} and down is {0,
  // 3}, so the upright top left is the stored bottom left.
  const Axis across = turned
                          ? StoredAxis(source.stride, source.height, mirror_x)
                          : StoredAxis(3, source.width, mirror_x);
  const Axis down = turned ? StoredAxis(3, source.width, mirror_y)
                           : StoredAxis(source.stride, source.height, mirror_y);
  // The address of upright pixel (0, 0), from which both offset tables count.
  const uint8_t* origin = source.base + across.start + down.start;
  const std::vector<ptrdiff_t> columns =
      CentreOffsets(target.width, part.left, part_width, across.step);
  const std::vector<ptrdiff_t> rows =
      CentreOffsets(target.height, part.top, part_height, down.step);
  for (int32_t y = 0; y < target.height; ++y) {
    GatherPixels24(origin + rows[static_cast<size_t>(y)], columns.data(),
                   target.width, target.base + y * target.stride);
  }
  return true;
}

}  // namespace vistamorph::gfx
