/*
 * Turns a component's settings into a live window control and passes the control's input on as
 * events. Init applies the settings in a fixed order, creates the window and installs handlers
 * that call the Do methods, which derived kinds may override. Mouse handlers store the last
 * button, flags and position before they fire, so listeners can read them. Key input passes
 * through wrappers that ask the parent first, with key_replacement_ carrying the outcome of a key
 * press over to the character that follows.
 */
#include "ui/win.h"

#include "platform/gfx/text.h"
#include "platform/window/window_system.h"

namespace vistamorph {

using window::Message;
using window::MessageKind;
using window::MouseInput;
using window::WindowControl;

// Encodes one code point as UTF-8, with the length chosen by its size. For 0x0416 the two-byte
// branch gives 0xC0 | 0x10 = 0xD0 and 0x80 | 0x16 = 0x96.
std::string CharacterText(int32_t character) {
  const uint32_t c = static_cast<uint32_t>(character);
  std::string text;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

TWin::TWin(WindowControl* parent) : parent_(parent) {
  // Only a default: a Color assigned between construction and Init replaces it.
  if (parent_ != nullptr) Color = parent_->GetColor();
}

TWin::~TWin() {
  if (control_ == nullptr) return;
  // A control destroyed with its parent is gone already: only our state goes.
  if (!destroyed_elsewhere_) control_->SetVisible(false);
  control_.reset();
}

void TWin::SetControl(std::unique_ptr<WindowControl> control) {
  control_ = std::move(control);
}

void TWin::Init() {
  if (control_ == nullptr) control_ = WindowControl::CreatePanel(parent_);
  WindowControl& c = *control_;
  // 1, 2: colour and bounds.
  c.SetColor(Color);
  c.SetPosition(Left, Top);
  c.SetSize(Width, Height);
  // 3: the border.
  if (Ctl3D == 0) {
    c.SetCtl3D(true);
  } else if (Ctl3D == 1) {
    c.SetCtl3D(false);
  }
  // 4 to 7.
  c.SetTransparent(Transparent);
  c.SetEnabled(Enabled);
  c.SetCursor(Cursor);
  if (Flat) c.SetFlat(true);
  // 8: the font.
  if (ParentFont && parent_ != nullptr) {
    c.SetFont(parent_->Font());
  } else {
    c.SetFont(ToFont(Font, window::ScreenDpiY()));
  }
  // 9: Tab.
  if (TabOrder > 0) {
    // A place above 0 gives the control the tab stop style and moves it there. With 0 it keeps its
    // place and gets only the flag; a negative value clears the flag.
    c.SetTabStopStyle(true);
    c.SetTabPlace(TabOrder);
  } else {
    c.SetTabStopFlag(TabOrder == 0);
  }
  // 10, 11.
  c.CreateWindowNow();
  c.SendToBack();
  if (!Hint.empty()) {
    c.SetToolTip(Hint);
    hint_tooltip_ = true;
  }
  if (!AccessibleName.empty()) c.SetAccessibleName(AccessibleName);
  // 12: the handlers.
  c.OnMouseDown = [this](const MouseInput& m) { DoMouseDown(m); };
  c.OnMouseMove = [this](const MouseInput& m) { DoMouseMove(m); };
  c.OnMouseUp = [this](const MouseInput& m) { DoMouseUp(m); };
  c.OnMouseWheel = [this](const MouseInput& m) { DoMouseWheel(m); };
  c.OnDblClick = [this](const MouseInput&) { DblClickHandler(); };
  c.OnResize = [this] { DoResize(); };
  c.OnDestroy = [this] { DoControlDestroyed(); };
  c.OnKeyDown = [this](int32_t& key) { KeyDownWrapper(key); };
  c.OnKeyUp = [this](int32_t& key) { KeyUpWrapper(key); };
  c.OnChar = [this](int32_t& ch) { CharWrapper(ch); };
  // The handler already in place is kept, because DoMessage ends by calling it and returns its
  // answer.
  previous_handler_ =
      c.SetMessageHandler([this](Message& m) { return DoMessage(m); });
  // 13 to 16.
  c.SetAlign(Align);
  c.BringToFront();
  c.SetVisible(false);
  c.SetVisible(Visible);
  c.CreateChildWindows();
}

void TWin::DoKeyDown(int32_t& key) { FireEvent(OnKeyDown, key); }

void TWin::DoKeyUp(int32_t& key) { FireEvent(OnKeyUp, key); }

void TWin::DoKeyChar(int32_t& character) {
  FireEvent(OnKeyChar, CharacterText(character));
}

void TWin::StoreMouse(const MouseInput& input) {
  last_mouse_keys_ = input.wparam;
  last_mouse_position_ = input.lparam;
}

void TWin::DoMouseDown(const MouseInput& input) {
  last_mouse_button_ = input.button;
  StoreMouse(input);
  // Buttons count from 1 in the input and from 0 in events, so the right button, 2, is reported as
  // 1.
  FireEvent(OnMouseDown, input.button - 1);
  if (MouseCapture && control_ != nullptr) {
    control_->ReleaseMouse();
    control_->CaptureMouse();
  }
}

void TWin::DoMouseMove(const MouseInput& input) {
  StoreMouse(input);
  int32_t index = -1;
  // The whole flag word is compared, so exactly one button and nothing else must be down. Left
  // alone gives 0; left with Shift, or with another button, gives -1.
  switch (static_cast<uint32_t>(input.wparam)) {
    case window::kMkLButton:
      index = 0;
      break;
    case window::kMkRButton:
      index = 1;
      break;
    case window::kMkMButton:
      index = 2;
      break;
    default:
      break;
  }
  FireEvent(OnMouseMove, index);
}

void TWin::DoMouseUp(const MouseInput& input) {
  last_mouse_button_ = input.button;
  StoreMouse(input);
  FireEvent(OnMouseUp, input.button - 1);
  if (MouseCapture && control_ != nullptr) control_->ReleaseMouse();
}

void TWin::DoMouseWheel(const MouseInput& input) {
  StoreMouse(input);
  // The turn is the signed upper half of wparam: 0xFF88 there becomes -120. The low half, with the
  // key flags, is dropped.
  const auto delta = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(input.wparam) >> 16));
  FireEvent(OnMouseWheel, static_cast<int32_t>(delta));
}

bool TWin::DoMessage(Message& message) {
  if (message.kind == MessageKind::kFocusIn) {
    FireEvent(OnSetFocus);
  } else if (message.kind == MessageKind::kFocusOut) {
    FireEvent(OnKillFocus);
  }
  return previous_handler_ ? previous_handler_(message) : false;
}

void TWin::DoControlDestroyed() { destroyed_elsewhere_ = true; }

void TWin::DoResize() { FireEvent(OnResize); }

// The button comes from the last press or release stored, not from the double click's own input.
void TWin::DblClickHandler() { FireEvent(OnDblClick, last_mouse_button_ - 1); }

void TWin::KeyDownWrapper(int32_t& key) {
  if (KeyPreview && parent_ != nullptr && parent_->OnKeyDown) {
    parent_->OnKeyDown(key);
    if (key == 0) return;
  }
  // Cleared before DoKeyDown so that a value of 0 or more afterwards can only come from this key's
  // handling.
  key_replacement_ = -1;
  DoKeyDown(key);
  if (key_replacement_ >= 0) {
    key = key_replacement_;
  } else if (key == 0) {
    // A key zeroed without a replacement is recorded as one of 0, which makes CharWrapper skip
    // DoKeyChar.
    key_replacement_ = 0;
  }
}

void TWin::KeyUpWrapper(int32_t& key) {
  if (KeyPreview && parent_ != nullptr && parent_->OnKeyUp) {
    parent_->OnKeyUp(key);
    if (key == 0) return;
  }
  // This also clears a 0 left by the press, so it does not carry over past the release.
  key_replacement_ = -1;
  DoKeyUp(key);
  if (key_replacement_ >= 0) key = key_replacement_;
}

void TWin::CharWrapper(int32_t& character) {
  if (KeyPreview && parent_ != nullptr && parent_->OnChar) {
    parent_->OnChar(character);
    if (character == 0) return;
  }
  // The press was swallowed, so no character event fires; the character itself is left unchanged.
  if (key_replacement_ == 0) return;
  key_replacement_ = -1;
  DoKeyChar(character);
  // Our characters are whole code points, so the replacement is taken whole.
  if (key_replacement_ >= 0) character = key_replacement_;
}

}  // namespace vistamorph
