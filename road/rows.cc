/*
 * Offers a picture already decoded in memory to a RowSink without copying its pixels. Unsuitable
 * pictures are turned away before Begin; after it, each Rows call gets a pointer into the bitmap
 * itself, so the picture must outlive the sink's use of it.
 */
#include "road/rows.h"

#include <algorithm>
#include <cstring>

namespace vistamorph {

bool HandOverRows(Bitmap& picture, RowSink& sink) {
  const PixelFormat format = picture.GetPixelFormat();
  if (picture.IsEmpty() || picture.Storage() != BitmapStorage::Dib ||
      picture.ScanLine(0) == nullptr ||
      (format != PixelFormat::Bits8 && format != PixelFormat::Bits24 &&
       format != PixelFormat::Bits32)) {
    return false;
  }
  // Plain rows only: run-length streams and pixels under bit masks (a BMP's)
  // mean something only with their header.
  uint32_t compression = 0;
  std::memcpy(&compression, picture.DibHeader() + 16, sizeof compression);
  if (compression != 0) return false;
  RowLayout layout;
  layout.width = picture.Width();
  layout.height = picture.Height();
  layout.format = format;
  if (format == PixelFormat::Bits8) {
    layout.palette = picture.DibHeader() + kInfoHeaderSize;
  }
  layout.held = true;
  if (!sink.Begin(layout)) return false;
  // Taken from two neighbouring rows, so it is negative for a bottom-up bitmap.
  const ptrdiff_t stride =
      picture.Height() > 1 ? picture.ScanLine(1) - picture.ScanLine(0) : 0;
  for (int32_t y = 0; y < picture.Height(); y += kRowBlock) {
    // A height of 150 gives blocks of 64, 64 and 22.
    const int32_t count = std::min(kRowBlock, picture.Height() - y);
    if (!sink.Rows(y, count, picture.ScanLine(y), stride)) return false;
  }
  return true;
}

}  // namespace vistamorph
