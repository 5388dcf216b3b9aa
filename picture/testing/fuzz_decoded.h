// What every fuzz target of a reader over an outside library checks of its
// result: a refusal gives a reason, a picture is whole or says why not, and
// its rows can be drawn, so that rows filled wrongly show up too.
#ifndef VISTAMORPH_PICTURE_TESTING_FUZZ_DECODED_H_
#define VISTAMORPH_PICTURE_TESTING_FUZZ_DECODED_H_

#include <cstdint>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "picture/decoded.h"

namespace vistamorph::testing {

// The picture when there is one; traps on a result that breaks the rules.
inline Bitmap* CheckDecoded(PictureResult& decoded) {
  if (!decoded.ok()) {
    if (decoded.reason().empty() || decoded.partial()) __builtin_trap();
    return nullptr;
  }
  if (decoded.value() == nullptr) __builtin_trap();
  Bitmap& picture = *decoded.value();
  if (picture.IsEmpty() || decoded.partial() == decoded.reason().empty()) {
    __builtin_trap();
  }
  auto target = NewDibBitmap(16, 16, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) picture.StretchDraw(canvas->Handle(), {0, 0, 16, 16});
  return &picture;
}

// Small enough to be written again on every run.
inline bool SmallEnoughToWrite(const Bitmap& picture) {
  return int64_t{picture.Width()} * picture.Height() <= (1 << 16);
}

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_PICTURE_TESTING_FUZZ_DECODED_H_
