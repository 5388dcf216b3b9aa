// TMainForm: the program's one window. Its life is the program's life:
// shown by Start, and closing it switches events off and ends the run loop.
#ifndef VISTAMORPH_UI_MAIN_FORM_H_
#define VISTAMORPH_UI_MAIN_FORM_H_

#include <cstdint>
#include <functional>
#include <string>

#include "links/links.h"
#include "platform/window/window_control.h"
#include "ui/win.h"

namespace vistamorph {

// Window style bits that BorderStyle replaces, and the ones the window
// always has.
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsThickFrame = 0x00040000;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr uint32_t kWsMaximizeBox = 0x00010000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsClipSiblings = 0x04000000;
inline constexpr uint32_t kWsClipChildren = 0x02000000;
inline constexpr uint32_t kWsBorderStyleMask = 0x00C70000;
inline constexpr uint32_t kWsExDlgModalFrame = 0x00000001;
inline constexpr uint32_t kWsExToolWindow = 0x00000080;
inline constexpr uint32_t kWsExWindowEdge = 0x00000100;
inline constexpr uint32_t kWsExControlParent = 0x00010000;
inline constexpr uint32_t kWsExLayered = 0x00080000;
inline constexpr uint32_t kWsExBorderStyleMask = 0x00000181;

class TMainForm : public TWin {
 public:
  TMainForm();
  ~TMainForm() override;

  void Init() override;
  void DoMouseDown(const window::MouseInput& input) override;
  bool DoMessage(window::Message& message) override;

  // Called once by the entry after construction.
  void Start();
  // Centres the window's outer size on the primary screen.
  void CenterOnScreen();
  // The scheme's last step: Tab and Shift+Tab move between the controls.
  void EnableTabNavigation();

  // Settings that act at once.
  void SetCaption(const std::string& caption);
  // 0 to 7; a larger value changes nothing.
  void SetBorderStyle(uint8_t style);
  // None keeps the icon the window has.
  void SetWindowIcon(const window::IconImage* icon);
  // 1 removes the taskbar entry; 0 does nothing.
  void SetTaskbarHidden(uint8_t hidden);
  void SetAlphaBlend(uint8_t alpha);
  uint8_t AlphaBlend() const { return alpha_blend_; }

  uint32_t StyleBits() const { return style_; }
  uint32_t ExStyleBits() const { return ex_style_; }
  bool MadeTaskbarWindow() const { return made_taskbar_window_; }
  bool ShownOnce() const { return shown_once_; }

  bool DragAnywhere = false;
  uint8_t WindowState = 0;  // 0 as placed, 1 minimised, 2 maximised
  std::string PositionKey;
  bool SizeIsClient = false;
  void (TMainForm::*Placement)() = nullptr;
  EventLink OnCloseQuery;  // data input read when the user closes
  EventLink OnActivate;
  EventLink OnDeactivate;
  EventLink OnShow;
  EventLink OnStart;
  EventLink OnMove;
  EventLink OnPaint;
  EventLink OnClose;

 private:
  static void StartHandler(void* self);
  void ShowHandler();
  // False refuses the close.
  bool CloseHandling(const window::Message& message);
  void ApplyFrame();

  bool made_taskbar_window_ = false;
  bool shown_once_ = false;
  uint8_t alpha_blend_ = 255;
  std::function<void(bool save)> position_store_;
  uint32_t style_ = kWsClipSiblings | kWsClipChildren | kWsSysMenu |
                    kWsCaption | kWsThickFrame | kWsMinimizeBox |
                    kWsMaximizeBox;
  uint32_t ex_style_ = kWsExControlParent;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_MAIN_FORM_H_
