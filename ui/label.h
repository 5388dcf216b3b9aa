// TLabel: a fixed text on a window. Once given an alignment it wraps at
// blanks within its width and cuts what does not fit its height; an
// ampersand is shown as it is.
#ifndef VISTAMORPH_UI_LABEL_H_
#define VISTAMORPH_UI_LABEL_H_

#include <cstdint>
#include <string>

#include "links/links.h"
#include "platform/gfx/color.h"
#include "platform/window/window_control.h"
#include "ui/win.h"

namespace vistamorph {

class TLabel : public TWin {
 public:
  explicit TLabel(window::WindowControl* parent);

  void Init() override;

  // Act at once. 0 left, 1 right, 2 centre; another value changes nothing.
  void SetAlignment(uint8_t alignment);
  // Off leaves the bounds as set; on fits them to the text whenever it is
  // set (the height only, where the text wraps).
  void SetAutoSize(bool on);

  EventLink OnClick;
  gfx::Color HoverColor = 0;  // 0: the colour stays
  uint32_t HoverCursor = 0;   // 0: the cursor stays
  bool HoverUnderline = false;
  std::string Caption;

 private:
  void MouseEnter();
  void MouseLeave();
  void FitToText();

  bool auto_size_ = false;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_LABEL_H_
