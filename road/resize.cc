#include "road/resize.h"

#include <memory>

#include "picture/bitmap.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"

namespace vistamorph {

std::unique_ptr<Bitmap> StretchedPicture(Bitmap& source, int32_t width,
                                         int32_t height) {
  // Made as a 24-bit picture at once, and drawn into in place through a
  // context of its own: the pixels a canvas would give, without turning a
  // device picture into 24 bits or copying fresh rows into a surface.
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  std::unique_ptr<gfx::Surface> rows =
      target->IsEmpty()
          ? nullptr
          : gfx::Surface::WrapDib(target->DibHeader(), target->DibBits(),
                                  static_cast<size_t>(target->DibSize()));
  if (rows == nullptr) return nullptr;
  gfx::DrawContext context;
  context.SetStretchMode(gfx::StretchMode::COLORONCOLOR);
  context.Select(rows.get());
  source.StretchDraw(context, Rect{0, 0, width, height});
  context.Select(nullptr);
  return target;
}

void TResize::Resize(TData& data, uint16_t) {
  Bitmap* source = ReadBitmap(data, Picture);
  if (source == nullptr) return;
  const int32_t height = ReadInteger(data, Height, HeightSetting);
  const int32_t width = ReadInteger(data, Width, WidthSetting);
  if (width < 1 || height < 1) return;
  std::unique_ptr<Bitmap> target = StretchedPicture(*source, width, height);
  // A size that memory cannot hold gives no picture to fire.
  if (target == nullptr) return;
  FireEvent(OnResized, target.get());
}

}  // namespace vistamorph
