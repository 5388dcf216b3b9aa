/*
 * Draws a picture button by hand on the paint it is given. SetGlyph prepares the picture once,
 * replacing its key colour, so Flat and Color count there only if set beforehand. Init creates the
 * control and routes its paints to Draw and its clicks to OnClick. Draw reads the fields afresh at
 * each paint and layers face or frame, then glyph, then caption.
 */
#include "ui/bit_btn.h"

#include "picture/canvas.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text.h"
#include "platform/window/window_system.h"

namespace vistamorph {
namespace {

using window::ButtonDrawState;

using gfx::kColorBtnFace;
using gfx::kColorBtnHighlight;
using gfx::kColorBtnShadow;
using gfx::kColorWindow;
constexpr uint32_t kTextFormat = 0x65;  // single line, centred, tabs expanded

gfx::ColorRef Rgb(Color color) { return ColorToRgb(color) & 0xFFFFFF; }

// A one-pixel edge around `r`: `top_left` on the top and left sides,
// `bottom_right` on the others.
void Edge(gfx::DrawContext& dc, const gfx::Rect& r, Color top_left,
          Color bottom_right) {
  gfx::FillRect(dc, r.left, r.top, r.right, r.top + 1, Rgb(top_left));
  gfx::FillRect(dc, r.left, r.top, r.left + 1, r.bottom, Rgb(top_left));
  // These two fills come last and win the shared corners: top right and bottom left end up in
  // `bottom_right`.
  gfx::FillRect(dc, r.left, r.bottom - 1, r.right, r.bottom, Rgb(bottom_right));
  gfx::FillRect(dc, r.right - 1, r.top, r.right, r.bottom, Rgb(bottom_right));
}

}  // namespace

TBitBtn::TBitBtn(window::WindowControl* parent)
    : TWin(parent), glyph_(NewBitmap(0, 0)) {}

TBitBtn::~TBitBtn() {
  // The handler holds `this`, so it must be gone before the object is.
  if (control_ != nullptr) window::SetButtonPaintHandler(*control_, nullptr);
  glyph_.reset();
}

void TBitBtn::SetGlyph(std::unique_ptr<gfx::Surface> surface) {
  glyph_ = NewBitmap(0, 0);
  if (surface != nullptr) glyph_->AttachSurface(std::move(surface));
  if (glyph_->IsEmpty()) return;
  // Read before the loop, because (0, 0) is the first pixel replaced; comparing with the live
  // pixel would then look for the face colour.
  const vistamorph::Color key = glyph_->GetPixel(0, 0);
  const vistamorph::Color face = ColorToRgb(Flat ? Color : kColorBtnFace);
  for (int32_t y = 0; y < glyph_->Height(); ++y) {
    for (int32_t x = 0; x < glyph_->Width(); ++x) {
      if (glyph_->GetPixel(x, y) == key) glyph_->SetPixel(x, y, face);
    }
  }
}

void TBitBtn::Init() {
  SetControl(window::CreateOwnerDrawButton(ParentControl(), Caption));
  TWin::Init();
  window::SetButtonPaintHandler(
      *control_, [this](window::OwnerPaint& paint, ButtonDrawState state) {
        Draw(paint, state);
      });
  control_->OnClick = [this] { FireCopy(OnClick, ClickData); };
}

void TBitBtn::Draw(window::OwnerPaint& paint, ButtonDrawState state) {
  gfx::DrawContext& dc = paint.Context();
  const bool pressed = state == ButtonDrawState::kPressed;
  gfx::Rect r{0, 0, Width, Height};
  if (!Flat) {
    r = paint.DrawButtonFrame(r, pressed);
  } else {
    gfx::FillRect(dc, r.left, r.top, r.right, r.bottom, Rgb(Color));
    if (pressed) {
      Edge(dc, r, kColorBtnShadow, kColorBtnHighlight);  // sunken outer
    } else if (state == ButtonDrawState::kHot) {
      Edge(dc, r, kColorBtnHighlight, kColorBtnShadow);  // raised inner
    } else if (!FrameHidden) {
      Edge(dc, r, FrameColor, FrameColor);
    }
  }
  int32_t y = (Height - glyph_->Height()) / 2;
  int32_t x = Caption.empty() ? (Width - glyph_->Width()) / 2 : 3;
  // Unless pressed, everything sits one pixel further up and left. The glyph moves by 1; the
  // caption's room grows by 2 on the left and top only, which shifts its centre by 1 too.
  if (!pressed) {
    x -= 1;
    y -= 1;
    r.left -= 2;
    r.top -= 2;
  }
  glyph_->Draw(dc, x, y);
  r.left += glyph_->Width() + 3;
  r.right -= 3;
  if (Caption.empty()) return;
  Canvas canvas(&dc);
  vistamorph::Font& font = canvas.GetFont();
  font = ToFont(Font, window::ScreenDpiY());
  canvas.GetBrush().style = BrushStyle::Clear;
  Rect text{r.left, r.top, r.right, r.bottom};
  if (state == ButtonDrawState::kDisabled) {
    font.color = kColorWindow;
    // The light copy, one pixel down and right, goes first so that the shadow-coloured text lies
    // on top of it.
    Rect shadow{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
    canvas.DrawText(Caption, shadow, kTextFormat);
    font.color = kColorBtnShadow;
  } else {
    font.color = Font.Color;
  }
  canvas.DrawText(Caption, text, kTextFormat);
}

}  // namespace vistamorph
