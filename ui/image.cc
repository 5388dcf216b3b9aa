/*
 * Joins a paint box control to the picture holder. Init sends the control's clicks and paints to
 * Holder and then names this object as Holder's window, through which the holder reaches
 * SetClientSize and Repaint. Loading and reading pass straight through to Holder.
 */
#include "ui/image.h"

#include "platform/window/owner_draw.h"

namespace vistamorph {

TImage::TImage(window::WindowControl* parent) : TWin(parent) {}

TImage::~TImage() {
  // Holder and the paint handler both point back at this object, so both ties are cut before its
  // members go.
  Holder.Window = nullptr;
  if (control_ != nullptr) window::SetPaintHandler(*control_, nullptr);
}

void TImage::Init() {
  SetControl(window::CreatePaintBox(ParentControl()));
  TWin::Init();
  control_->OnClick = [this] { Holder.Click(); };
  window::SetPaintHandler(*control_, [this](window::OwnerPaint& paint) {
    Holder.Paint(paint.Context(), paint.Width(), paint.Height(), Color);
  });
  Holder.Window = this;
}

void TImage::DoResize() {
  Holder.ApplySmoothing();
  TWin::DoResize();
}

void TImage::LoadBitmap(TData& data, uint16_t index) {
  Holder.LoadBitmap(data, index);
}

void TImage::CurrentBitmap(TData& data, uint16_t index) {
  Holder.CurrentBitmap(data, index);
}

void TImage::UseTileDraw() {
  Holder.DrawProc = &ImageHolder::TileDraw;
  Holder.DrawObject = &Holder;
}

void TImage::SetClientSize(int32_t width, int32_t height) {
  if (control_ == nullptr) return;
  // A zero keeps that side as it is.
  control_->SetClientSize(width != 0 ? width : control_->ClientWidth(),
                          height != 0 ? height : control_->ClientHeight());
}

void TImage::Repaint() {
  if (control_ != nullptr) window::Invalidate(*control_);
}

}  // namespace vistamorph
