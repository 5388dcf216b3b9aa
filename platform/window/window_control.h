// The window control every visual component owns: a child control or a
// top-level window of our window system, with the settings the components
// give it and the input they relay to their event links. No Qt here: the
// components of ui/ and app/ see only this.
#ifndef VISTAMORPH_PLATFORM_WINDOW_WINDOW_CONTROL_H_
#define VISTAMORPH_PLATFORM_WINDOW_WINDOW_CONTROL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/text.h"
#include "platform/window/control_types.h"

namespace vistamorph::window {

class ControlImpl;
class ControlKinds;
class EventTranslator;

class WindowControl {
 public:
  // A top-level window, hidden, titled `title`.
  static std::unique_ptr<WindowControl> CreateForm(const std::string& title);
  // A static text on `parent`: no border, no three-dimensional state.
  static std::unique_ptr<WindowControl> CreateStatic(WindowControl* parent);
  // A plain child that draws only its background.
  static std::unique_ptr<WindowControl> CreatePanel(WindowControl* parent);

  // Destroys the window unless it is gone already.
  ~WindowControl();
  WindowControl(const WindowControl&) = delete;
  WindowControl& operator=(const WindowControl&) = delete;

  // False once the window is destroyed, by us or with its parent.
  bool Exists() const;
  WindowControl* Parent() const { return parent_; }
  // Child controls in creation order.
  const std::vector<WindowControl*>& Children() const { return children_; }
  bool IsTopLevel() const { return parent_ == nullptr; }
  // A number naming the window, 0 once it is gone.
  int64_t Handle() const;

  // Bounds. A child's are relative to its parent's client area; a top-level
  // window's are the frame's screen position and its outer size.
  void SetPosition(int32_t left, int32_t top);
  void SetSize(int32_t width, int32_t height);
  int32_t Left() const;
  int32_t Top() const;
  int32_t Width() const;
  int32_t Height() const;
  void SetClientSize(int32_t width, int32_t height);
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  // The frame the window manager draws; zero until it is known.
  Margins FrameMargins() const;

  // 0x00BBGGRR, or a system colour (top bit set), resolved now.
  void SetColor(uint32_t color);
  uint32_t GetColor() const { return color_; }
  // On: sunken client edge; off: plain one-pixel border where the kind has
  // one, else none.
  void SetCtl3D(bool on);
  bool Ctl3D() const { return ctl3d_; }
  bool HasPlainBorder() const { return plain_border_; }
  bool HasClientEdge() const { return client_edge_; }
  void SetTransparent(bool on);
  bool Transparent() const { return transparent_; }
  void SetEnabled(bool on);
  bool Enabled() const;
  void SetVisible(bool on);
  // The window's own visibility flag, whatever its parents show.
  bool Visible() const;
  // A raw cursor value; 0 the kind's own cursor.
  void SetCursor(uint32_t cursor);
  uint32_t CursorValue() const { return cursor_; }
  void SetFlat(bool on);
  bool Flat() const { return flat_; }

  void SetFontColor(uint32_t color);
  // Bold raises a weight below 700 to 700; a clear bold bit resets a bold
  // weight to 0. Nothing changes when the style is the current one.
  void SetFontStyle(uint8_t style);
  void SetFontName(const std::string& name);
  void SetFontHeight(int32_t height);
  void SetFont(const gfx::Font& font);
  const gfx::Font& Font() const { return font_; }

  // Tab: the kind's tab-stop style, the component's flag, and the place in
  // the parent's Tab sequence (creation order unless moved).
  void SetTabStopStyle(bool on);
  bool TabStopStyle() const { return tab_stop_style_; }
  void SetTabStopFlag(bool on);
  bool TabStopFlag() const { return tab_stop_flag_; }
  // Moves this control to `place` (0-based) of the parent's sequence; the
  // siblings at that place or later move one on.
  void SetTabPlace(int place);
  int TabPlace() const;
  // Style and flag set, enabled and visible.
  bool IsTabStop() const;
  // Tab and Shift+Tab move the focus through this window's tab stops.
  void SetTabNavigation(bool on);
  bool TabNavigation() const { return tab_navigation_; }
  // The window's controls in Tab order, nested ones after their parent.
  std::vector<WindowControl*> TabSequence() const;

  // Stacking among siblings; 0 is the bottom.
  void SendToBack();
  void BringToFront();
  int StackIndex() const;
  // Windows are made when the control is; this makes the native ones.
  void CreateWindowNow();
  void CreateChildWindows();

  void SetToolTip(const std::string& text);
  std::string ToolTip() const;
  // What a screen reader calls the control.
  void SetAccessibleName(const std::string& name);
  std::string AccessibleName() const;
  void SetAlign(uint8_t align) { align_ = align; }
  uint8_t Align() const { return align_; }
  void SetFocus();
  bool HasFocus() const;
  void CaptureMouse();
  void ReleaseMouse();

  // Installs `handler` in front of the current one and returns that one,
  // which `handler` calls to pass a message on.
  MessageHandler SetMessageHandler(MessageHandler handler);
  // Runs `message` through the handlers; true when one consumed it.
  bool SendMessage(Message& message);

  // Handlers that the control's own handling calls. Key handlers may change
  // the key or character; 0 swallows it.
  std::function<void(int32_t& key)> OnKeyDown;
  std::function<void(int32_t& key)> OnKeyUp;
  std::function<void(int32_t& character)> OnChar;
  std::function<void(const MouseInput&)> OnMouseDown;
  std::function<void(const MouseInput&)> OnMouseMove;
  std::function<void(const MouseInput&)> OnMouseUp;
  std::function<void(const MouseInput&)> OnMouseWheel;
  std::function<void(const MouseInput&)> OnDblClick;
  std::function<void()> OnResize;
  std::function<void()> OnShow;
  std::function<void()> OnPaint;  // after the window painted itself
  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;
  // The window was destroyed (with its parent, or by Destroy).
  std::function<void()> OnDestroy;

  // Top-level windows.
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetFrame(const FrameSpec& frame);
  const FrameSpec& Frame() const { return frame_; }
  void SetIcon(const IconImage& icon);
  bool HasIcon() const;
  // 255 opaque.
  void SetOpacity(uint8_t alpha);
  uint8_t Opacity() const { return opacity_; }
  void SetTaskbarEntry(bool on);
  bool TaskbarEntry() const { return taskbar_entry_; }
  // Closing the main window ends the run loop; dialogs are owned by it.
  void MakeMainWindow();
  // A close request; `from_program` marks it as not asked by the user.
  void Close(bool from_program = false);
  void Minimize();
  void Maximize();
  // Starts a move of the window by the window manager, as by its caption.
  void StartSystemMove();
  // The smallest client area, whatever the outer size asks for.
  void SetMinimumClientSize(int32_t width, int32_t height);
  void SetAcceptFiles(bool on);
  bool AcceptFiles() const { return accept_files_; }
  // Names are all a drag offers: one whose files `wanted` refuses, every
  // one, is refused while it is still a drag, and its source is told so.
  // None: every file is wanted.
  void SetDropFilter(std::function<bool(const std::string&)> wanted);
  // Whether a drag of `files` is taken: accepting files, and one wanted.
  bool TakesDrop(const std::vector<std::string>& files) const;
  // Destroys the window now; the control stays, empty.
  void Destroy();

  // Static texts.
  void SetText(const std::string& text);
  std::string Text() const;
  void SetTextAlign(TextAlign align);
  TextAlign GetTextAlign() const { return text_align_; }

  // For the window layer's own code.
  ControlImpl* Impl() const { return impl_.get(); }
  bool DefaultHandling(Message& message);

 private:
  // The kinds make controls and give them their widgets; the events keep a
  // top-level window's outer size.
  friend class ControlKinds;
  friend class EventTranslator;
  explicit WindowControl(WindowControl* parent);
  void ApplyFont();
  void ApplyPalette();
  void ApplyBorder();
  void FitOuterSize();
  // Joins the top-level windows the run loop's end destroys.
  void RegisterTopLevel();

  std::unique_ptr<ControlImpl> impl_;
  WindowControl* parent_ = nullptr;
  std::vector<WindowControl*> children_;
  std::vector<WindowControl*> tab_order_;
  MessageHandler handler_;
  uint32_t color_ = 0x00FFFFFF;
  gfx::Font font_;
  FrameSpec frame_;
  TextAlign text_align_ = TextAlign::kLeftNoWrap;
  bool ctl3d_ = false;
  bool plain_border_ = false;
  bool client_edge_ = false;
  bool has_border_kind_ = false;  // the kind can draw a plain border
  bool transparent_ = false;
  bool flat_ = false;
  bool tab_stop_style_ = false;
  bool tab_stop_flag_ = true;
  bool tab_navigation_ = false;
  bool taskbar_entry_ = true;
  bool accept_files_ = false;
  std::function<bool(const std::string&)> drop_filter_;
  bool main_window_ = false;
  uint8_t align_ = 0;
  uint8_t opacity_ = 255;
  uint32_t cursor_ = 0;
  int32_t outer_width_ = 0;
  int32_t outer_height_ = 0;
  int32_t min_client_width_ = 0;
  int32_t min_client_height_ = 0;
  Margins fitted_margins_;
  bool fitted_ = false;
};

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_WINDOW_CONTROL_H_
