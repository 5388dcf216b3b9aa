// The GIF reader on arbitrary bytes: a refusal gives a reason, and a picture
// is drawn, so that rows filled wrongly show up too.
#include <cstddef>
#include <cstdint>

#include "gif/gif.h"
#include "picture/canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::Decoded decoded = vistamorph::gif::Decode(data, size);
  if (decoded.picture == nullptr) {
    if (decoded.reason.empty()) __builtin_trap();
    return 0;
  }
  vistamorph::Bitmap& picture = *decoded.picture;
  if (picture.IsEmpty() || decoded.partial == decoded.reason.empty()) {
    __builtin_trap();
  }
  auto target =
      vistamorph::NewDibBitmap(16, 16, vistamorph::PixelFormat::Bits24);
  vistamorph::Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) picture.StretchDraw(canvas->Handle(), {0, 0, 16, 16});
  return 0;
}
