// The PNG reader on arbitrary bytes: a refusal gives a reason, and a picture
// is drawn and written again, so that rows filled wrongly show up too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/canvas.h"
#include "png/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::Decoded decoded = vistamorph::png::Decode(data, size);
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
  if (int64_t{picture.Width()} * picture.Height() <= (1 << 16)) {
    std::string reason;
    if (vistamorph::png::Encode(picture, &reason).empty()) __builtin_trap();
  }
  return 0;
}
