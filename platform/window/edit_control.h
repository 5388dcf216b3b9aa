// The one-line text field. Setting its text always reports a change and
// leaves the caret at the start, as the system's edit control does; the
// components put the caret back themselves where they need it.
#ifndef VISTAMORPH_PLATFORM_WINDOW_EDIT_CONTROL_H_
#define VISTAMORPH_PLATFORM_WINDOW_EDIT_CONTROL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_control.h"

namespace vistamorph::window {

enum class EditAlign : uint8_t { kLeft, kRight, kCenter };

struct EditOptions {
  bool password = false;  // placeholder characters are shown
  bool read_only = false;
};

// Made with a sunken client edge, a tab stop, and no limit set on the text.
std::unique_ptr<WindowControl> CreateEdit(WindowControl* parent,
                                          const EditOptions& options);

void SetEditAlign(WindowControl& control, EditAlign align);
EditAlign GetEditAlign(const WindowControl& control);
bool EditPassword(const WindowControl& control);
bool EditReadOnly(const WindowControl& control);

void SetEditText(WindowControl& control, const std::string& text);
std::string EditText(const WindowControl& control);
// The caret is the start of the selection, in characters; a caret past the
// end is put at the end.
int32_t EditCaret(const WindowControl& control);
void SetEditCaret(WindowControl& control, int32_t caret);

// Input the user types or pastes that `accepts` refuses never reaches the
// text: the text, caret and selection stay as they were. Text set by the
// program is not checked. None: every input is taken.
void SetEditInputCheck(WindowControl& control,
                       std::function<bool(const std::string&)> accepts);

// Called after every change of the text: typed, pasted, undone or set.
void SetEditChangeHandler(WindowControl& control,
                          std::function<void()> handler);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_EDIT_CONTROL_H_
