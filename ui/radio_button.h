// TRadioButton: one size choice. The button never checks itself: a click
// (mouse or space bar) checks it and unchecks every other radio button of
// its window's group, which runs from the first radio button made on the
// window to the last.
#ifndef VISTAMORPH_UI_RADIO_BUTTON_H_
#define VISTAMORPH_UI_RADIO_BUTTON_H_

#include <cstdint>
#include <string>

#include "links/links.h"
#include "platform/window/window_control.h"
#include "ui/win.h"

namespace vistamorph {

class TRadioButton : public TWin {
 public:
  // The first radio button made on a window starts the group and is checked
  // at once, as by a click.
  explicit TRadioButton(window::WindowControl* parent);

  // Act at once.
  void SetCaption(const std::string& caption);
  // 0 checks the button, any other value unchecks it; the others stay.
  void SetSelected(uint8_t selected);
  // The choices of one window with the same group name are one group to a
  // screen reader, named so; nothing is drawn for it.
  void SetGroupName(const std::string& name);

  // Data output: 1 while checked, 0 otherwise, read at this moment.
  void Checked(TData& data, uint16_t index);

  EventLink OnClick;

 private:
  void ClickHandling();
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_RADIO_BUTTON_H_
