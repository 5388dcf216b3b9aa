// For the picture readers only: filling a Bitmap's fields directly, so that
// pixels are read straight into the block the bitmap keeps.
#ifndef VISTAMORPH_PICTURE_BITMAP_ACCESS_H_
#define VISTAMORPH_PICTURE_BITMAP_ACCESS_H_

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "picture/bitmap.h"

namespace vistamorph {

// Blocks a Bitmap takes over come from here and go back with std::free.
inline uint8_t* AllocateHeaderBlock() {
  return static_cast<uint8_t*>(std::calloc(kDibHeaderSize, 1));
}
// Zeroed; none for a size of 0 or one PixelBlockAllowed refuses.
uint8_t* AllocatePixelBlock(int64_t bytes);

// Holds such a block until a Bitmap takes it over.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

class BitmapAccess {
 public:
  static void SetRequestedPixelFormat(Bitmap& bitmap, PixelFormat format) {
    bitmap.requested_pixel_format_ = format;
  }
  static void SetStorageField(Bitmap& bitmap, BitmapStorage storage) {
    bitmap.storage_ = storage;
  }
  // Gives an empty bitmap a header block and its pixel block (taken over);
  // Width and Height follow the header.
  static void InstallDib(Bitmap& bitmap, uint8_t* header, uint8_t* bits,
                         int32_t size);
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_BITMAP_ACCESS_H_
