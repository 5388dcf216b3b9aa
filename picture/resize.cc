#include "picture/resize.h"

#include <memory>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "platform/gfx/draw.h"

namespace vistamorph {

void TResize::Resize(TData& data, uint16_t) {
  Bitmap* source = ReadBitmap(data, Picture);
  if (source == nullptr) return;
  const int32_t height = ReadInteger(data, Height, HeightSetting);
  const int32_t width = ReadInteger(data, Width, WidthSetting);
  if (width < 1 || height < 1) return;

  // Made as a 24-bit picture at once: the same pixels as a device picture
  // turned into 24 bits, without the detour.
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  // A size that memory cannot hold gives no picture to fire.
  if (canvas == nullptr) return;
  canvas->SetStretchMode(gfx::StretchMode::COLORONCOLOR);
  source->StretchDraw(canvas->Handle(), Rect{0, 0, width, height});
  FireEvent(OnResized, target.get());
}

}  // namespace vistamorph
