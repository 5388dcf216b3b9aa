/*
 * Takes pictures in by event, keeps a private copy and draws it on request. A load copies first
 * and only then sizes and repaints the window, so both work from the new picture. Painting goes
 * through a replaceable draw procedure, which gets back to its holder through the untyped object
 * pointer.
 */
#include "road/holder.h"

#include "picture/canvas.h"
#include "platform/gfx/draw.h"

namespace vistamorph {

// Starting with a 0 x 0 picture keeps held_ from ever being null, so the other methods dereference
// it unchecked.
ImageHolder::ImageHolder() : held_(NewBitmap(0, 0)) {}

ImageHolder::~ImageHolder() = default;

void ImageHolder::LoadBitmap(TData& data, uint16_t) {
  Bitmap* picture = ReadBitmap(data, Picture);
  if (picture == nullptr) return;
  held_->Assign(picture);
  if (AutoSize && Window != nullptr) {
    Window->SetClientSize(held_->Width(), held_->Height());
  }
  if (Window != nullptr) Window->Repaint();
}

void ImageHolder::CurrentBitmap(TData& data, uint16_t) {
  data = TData::FromBitmap(held_.get());
}

void ImageHolder::Click() { FireEvent(OnClick); }

void ImageHolder::Paint(gfx::DrawContext& context, int32_t client_width,
                        int32_t client_height, Color background) {
  if (held_->IsEmpty()) {
    gfx::FillRect(context, 0, 0, client_width, client_height,
                  ColorToRgb(background) & 0xFFFFFF);
    return;
  }
  if (DrawProc != nullptr) {
    DrawProc(DrawObject, context, client_width, client_height);
  }
}

void ImageHolder::ApplySmoothing() {
  if (held_->IsEmpty()) return;
  Canvas* canvas = held_->GetCanvas();
  if (canvas == nullptr) return;
  canvas->SetStretchMode(Smooth ? gfx::StretchMode::HALFTONE
                                : gfx::StretchMode::COLORONCOLOR);
}

void ImageHolder::TileDraw(void* holder, gfx::DrawContext& context,
                           int32_t client_width, int32_t client_height) {
  Bitmap& picture = static_cast<ImageHolder*>(holder)->Held();
  const int32_t width = picture.Width();
  const int32_t height = picture.Height();
  // An empty picture must stop here, before its sides are used as divisors.
  if (width <= 0 || height <= 0 || client_width < 0 || client_height < 0) {
    return;
  }
  const int32_t columns = client_width / width;
  const int32_t rows = client_height / height;
  // The inclusive bound adds the cut tile: a client 8 wide and a picture 3 wide give 8 / 3 = 2, so
  // tiles start at 0, 3 and 6.
  for (int32_t i = 0; i <= columns; ++i) {
    for (int32_t j = 0; j <= rows; ++j) {
      // i * width <= client_width, so nothing here overflows.
      picture.Draw(context, width * i, height * j);
    }
  }
}

}  // namespace vistamorph
