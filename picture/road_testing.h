// For the tests of the picture road's components: a receiver that keeps a
// copy of every picture fired at it, as the holder would.
#ifndef VISTAMORPH_PICTURE_ROAD_TESTING_H_
#define VISTAMORPH_PICTURE_ROAD_TESTING_H_

#include <memory>

#include "app/links/links.h"
#include "picture/bitmap.h"

namespace vistamorph::testing {

struct Catcher {
  int count = 0;
  int without_picture = 0;  // firings whose value held no bitmap
  std::unique_ptr<Bitmap> last;

  void Take(TData& data, uint16_t) {
    ++count;
    last = NewBitmap(0, 0);
    if (data.Type() == DataKind::Bitmap && data.BitmapValue != nullptr) {
      last->Assign(data.BitmapValue);
    } else {
      ++without_picture;
    }
  }
};

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_PICTURE_ROAD_TESTING_H_
