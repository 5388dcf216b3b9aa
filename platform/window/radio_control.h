// The radio button: a round check mark left of its text that never checks
// itself; a click is only reported (OnClick), and the program decides which
// button of a group is checked. A window remembers the first and the last
// radio button made on it, which bound the group.
#ifndef VISTAMORPH_PLATFORM_WINDOW_RADIO_CONTROL_H_
#define VISTAMORPH_PLATFORM_WINDOW_RADIO_CONTROL_H_

#include <memory>
#include <string>

#include "platform/window/window_control.h"

namespace vistamorph::window {

// A tab stop titled "RadioButton", without the three-dimensional state. A
// mouse click and the space bar both report a click.
std::unique_ptr<WindowControl> CreateRadioButton(WindowControl* parent);
bool IsRadioButton(const WindowControl& control);

void SetButtonText(WindowControl& control, const std::string& text);
std::string ButtonText(const WindowControl& control);
void SetButtonChecked(WindowControl& control, bool checked);
bool ButtonChecked(const WindowControl& control);

// The name a screen reader gives the choices this button is one of: the
// buttons of one window with the same name are shown inside one grouping
// of that name, which draws nothing. None: the button stands alone.
void SetRadioGroupName(WindowControl& control, const std::string& name);
std::string RadioGroupName(const WindowControl& control);

// The radio buttons that `parent` keeps; none until one is set, and none
// again once that control is gone.
WindowControl* FirstRadioButton(const WindowControl& parent);
WindowControl* LastRadioButton(const WindowControl& parent);
void SetFirstRadioButton(WindowControl& parent, WindowControl* control);
void SetLastRadioButton(WindowControl& parent, WindowControl* control);

// Of `parent`'s children from `first` to `last` in creation order, checks
// `check` and unchecks every other radio button.
void CheckRadioButton(WindowControl& parent, WindowControl* first,
                      WindowControl* last, WindowControl* check);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_RADIO_CONTROL_H_
