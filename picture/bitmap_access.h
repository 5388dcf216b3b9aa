// For the picture readers only: filling a Bitmap's fields directly, so that
// pixels are read straight into the block the bitmap keeps.
#ifndef VISTAMORPH_PICTURE_BITMAP_ACCESS_H_
#define VISTAMORPH_PICTURE_BITMAP_ACCESS_H_

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "picture/bitmap.h"

namespace vistamorph {

// Holds a block from AllocateHeaderBlock or AllocatePixelBlock until a Bitmap
// takes it over.
struct FreeDeleter {
  void operator()(uint8_t* p) const { FreeBlock(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

class BitmapAccess {
 public:
  static void SetRequestedPixelFormat(Bitmap& bitmap, PixelFormat format) {
    bitmap.requested_pixel_format_ = format;
  }
  // Gives an empty bitmap a header block and its pixel block (taken over);
  // Width and Height follow the header.
  static void InstallDib(Bitmap& bitmap, uint8_t* header, uint8_t* bits,
                         int32_t size) {
    bitmap.InstallDib(header, bits, size);
  }
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_BITMAP_ACCESS_H_
