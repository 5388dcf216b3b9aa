// TBitBtn: a push button whose face is a picture (the glyph) with an
// optional caption beside it, drawn entirely by the component.
#ifndef VISTAMORPH_UI_BIT_BTN_H_
#define VISTAMORPH_UI_BIT_BTN_H_

#include <memory>
#include <string>

#include "links/links.h"
#include "picture/bitmap.h"
#include "platform/window/owner_draw.h"
#include "ui/win.h"

namespace vistamorph {

class TBitBtn : public TWin {
 public:
  explicit TBitBtn(window::WindowControl* parent);
  ~TBitBtn() override;

  void Init() override;

  // The Glyph setting: the glyph takes the platform bitmap over (none
  // empties it); then, unless it is empty, every pixel of the colour at
  // (0, 0) gets the face colour of this moment: `Color` when Flat is on,
  // the system's button face otherwise.
  void SetGlyph(std::unique_ptr<gfx::Surface> surface);
  Bitmap& Glyph() { return *glyph_; }

  // One paint in the given state; the window layer calls it for every
  // paint, and tests may call it on a picture of their own.
  void Draw(window::OwnerPaint& paint, window::ButtonDrawState state);

  EventLink OnClick;
  std::string Caption;
  TData ClickData;  // what OnClick carries, as a copy
  // Flat drawing only: no frame in the resting states, and its colour.
  bool FrameHidden = false;
  vistamorph::Color FrameColor = 0;

 private:
  std::unique_ptr<Bitmap> glyph_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_BIT_BTN_H_
