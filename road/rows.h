// A decoded picture handed over top to bottom in blocks of rows, so that
// what comes after decoding (colours, a filter) can work on the first rows
// while the rest are decoded, on another thread.
#ifndef VISTAMORPH_ROAD_ROWS_H_
#define VISTAMORPH_ROAD_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "picture/bitmap.h"

namespace vistamorph {

// What the rows will be, told before the first of them.
struct RowLayout {
  int32_t width = 0;  // as decoded, after any scaling on load
  int32_t height = 0;
  // Bits24 (blue, green, red), Bits32 (a JPEG's four samples, or blue,
  // green, red and 0) or Bits8 with `palette`.
  PixelFormat format = PixelFormat::Bits24;
  // Bits8 only: 256 entries of blue, green, red and 0, as a DIB keeps them;
  // read during Begin, and set by then.
  const uint8_t* palette = nullptr;
  // The rows stay where they are handed over until the decode has returned
  // and its picture is dropped (a reader that decodes whole); otherwise each
  // block is valid only during its call, and a sink that keeps it copies it.
  bool held = false;
};

// Takes a decode's rows. Calls come from the decoding thread, in order:
// Begin once, then Rows for every row once, top to bottom, each block right
// after the one before. A decode that fails may stop at any point.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // False: the sink wants no rows; the reader may stop decoding.
  virtual bool Begin(const RowLayout& layout) = 0;
  // Rows [first, first + count), `stride` bytes apart from `rows` on. False:
  // the sink wants no more.
  virtual bool Rows(int32_t first, int32_t count, const uint8_t* rows,
                    ptrdiff_t stride) = 0;
  // A decode that fails after Begin frees its held rows once this returns:
  // the sink reads none of them from then on.
  virtual void Withdraw() = 0;
};

// A whole picture's rows handed over as held rows, in blocks of
// kRowBlock rows; false when the sink stopped them or the picture has no
// plain rows to hand over (not in memory, not 8, 24 or 32 bits, run-length
// coded or under bit masks).
inline constexpr int32_t kRowBlock = 64;
bool HandOverRows(Bitmap& picture, RowSink& sink);

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_ROWS_H_
