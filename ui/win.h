// TWin: the base of every visual component. It turns the component's settings
// into a configured window control in one Init and relays the control's
// keyboard, mouse, focus and size input to the component's event links.
#ifndef VISTAMORPH_UI_WIN_H_
#define VISTAMORPH_UI_WIN_H_

#include <cstdint>
#include <memory>
#include <string>

#include "links/links.h"
#include "platform/gfx/color.h"
#include "platform/window/window_control.h"
#include "ui/font_rec.h"

namespace vistamorph {

class TWin {
 public:
  // `parent`: the parent component's control; none for a top-level window.
  explicit TWin(window::WindowControl* parent);
  virtual ~TWin();
  TWin(const TWin&) = delete;
  TWin& operator=(const TWin&) = delete;

  // The virtual slots, in their order.
  virtual void DoKeyDown(int32_t& key);
  virtual void DoKeyUp(int32_t& key);
  virtual void DoKeyChar(int32_t& character);
  virtual void DoMouseDown(const window::MouseInput& input);
  virtual void DoMouseMove(const window::MouseInput& input);
  virtual void DoMouseUp(const window::MouseInput& input);
  virtual void DoMouseWheel(const window::MouseInput& input);
  // Returns the previous handler's result: true when it consumed the message.
  virtual bool DoMessage(window::Message& message);
  virtual void DoControlDestroyed();
  virtual void DoResize();
  virtual void Init();

  window::WindowControl* Control() const { return control_.get(); }
  window::WindowControl* ParentControl() const { return parent_; }
  bool DestroyedElsewhere() const { return destroyed_elsewhere_; }
  int32_t LastMouseButton() const { return last_mouse_button_; }
  int32_t LastMouseKeys() const { return last_mouse_keys_; }
  int32_t LastMousePosition() const { return last_mouse_position_; }

  // Settings.
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t Align = 0;
  int32_t TabOrder = 0;
  gfx::Color Color = 0;
  uint8_t Ctl3D = 2;  // 0 sunken edge, 1 flat border, 2 as the kind makes it
  std::string Hint;
  // The control's name for a screen reader; none: its own text, if any.
  std::string AccessibleName;
  TFontRec Font;
  bool ParentFont = false;
  bool Transparent = false;
  bool Visible = true;
  bool Enabled = true;
  uint32_t Cursor = 0;
  bool MouseCapture = false;
  bool Flat = false;
  bool KeyPreview = true;

  EventLink OnKeyDown;
  EventLink OnKeyUp;
  EventLink OnKeyChar;
  EventLink OnMouseDown;
  EventLink OnMouseMove;
  EventLink OnMouseUp;
  EventLink OnMouseWheel;
  EventLink OnSetFocus;
  EventLink OnKillFocus;
  EventLink OnDblClick;
  EventLink OnResize;

 protected:
  // A derived kind that made its own control hands it over before Init.
  void SetControl(std::unique_ptr<window::WindowControl> control);

  // Set to -1 before each key handling; 0 or more afterwards replaces the key.
  int32_t key_replacement_ = 0;
  std::unique_ptr<window::WindowControl> control_;

 private:
  void KeyDownWrapper(int32_t& key);
  void KeyUpWrapper(int32_t& key);
  void CharWrapper(int32_t& character);
  void DblClickHandler();
  void StoreMouse(const window::MouseInput& input);

  bool destroyed_elsewhere_ = false;
  window::WindowControl* parent_ = nullptr;
  window::MessageHandler previous_handler_;
  int32_t last_mouse_button_ = 0;
  int32_t last_mouse_keys_ = 0;
  int32_t last_mouse_position_ = 0;
  bool hint_tooltip_ = false;
};

// The character as the text of a "String" value.
std::string CharacterText(int32_t character);

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_WIN_H_
