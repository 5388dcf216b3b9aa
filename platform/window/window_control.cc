/*
 * Links controls to their parents, routes their messages and takes their windows down. SendMessage
 * calls the installed handler; the first one is DefaultHandling, which calls the public event
 * links, and later ones go in front of it. Parents and children point at each other without
 * owning, and the destructor undoes both sides. Top-level windows also stand in Forms(), which the
 * run loop's clean-up walks. A widget can go before its control, so methods test Exists() before
 * using it.
 */
#include "platform/window/window_control.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/window/internal/control_impl.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// Every top-level control, in creation order, for the run loop's clean-up.
std::vector<WindowControl*>& Forms() {
  // Never freed, so a control destroyed during static destruction can still take itself off the
  // list.
  static auto* forms = new std::vector<WindowControl*>;
  return *forms;
}

// Children before their parent, the last created first.
void DestroyTopLevelWindows() {
  std::vector<WindowControl*> forms = Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) (*it)->Destroy();
}

}  // namespace

WindowControl::WindowControl(WindowControl* parent) : parent_(parent) {
  if (parent_ != nullptr) {
    parent_->children_.push_back(this);
    parent_->tab_order_.push_back(this);
  }
  handler_ = [this](Message& m) { return DefaultHandling(m); };
}

WindowControl::~WindowControl() {
  // The links and the handler are emptied first, so that tearing down the window below calls no
  // component code.
  OnKeyDown = nullptr;
  OnKeyUp = nullptr;
  OnChar = nullptr;
  OnMouseDown = OnMouseMove = OnMouseUp = OnMouseWheel = OnDblClick = nullptr;
  OnResize = OnShow = OnPaint = OnClick = nullptr;
  OnMouseEnter = OnMouseLeave = OnDestroy = nullptr;
  handler_ = [](Message&) { return false; };
  if (MainWindow() == this) SetMainWindow(nullptr);
  // Children are not deleted, only cut loose, so that their own destructors do not reach into this
  // object's lists.
  for (WindowControl* child : children_) child->parent_ = nullptr;
  if (parent_ != nullptr) {
    std::erase(parent_->children_, this);
    std::erase(parent_->tab_order_, this);
  }
  std::erase(Forms(), this);
  impl_.reset();
}

bool WindowControl::Exists() const {
  return impl_ != nullptr && impl_->widget() != nullptr;
}

int64_t WindowControl::Handle() const {
  if (!Exists()) return 0;
  // winId() makes the native window if there is none yet.
  return static_cast<int64_t>(impl_->widget()->winId());
}

void WindowControl::CreateWindowNow() {
  // A top-level window is made when first shown: placed before it exists,
  // its frame, not its client area, lands where it was put.
  if (Exists() && !IsTopLevel()) impl_->widget()->winId();
}

void WindowControl::CreateChildWindows() {
  for (WindowControl* child : children_) {
    child->CreateWindowNow();
    child->CreateChildWindows();
  }
}

void WindowControl::SetFocus() {
  if (Exists()) impl_->widget()->setFocus(Qt::TabFocusReason);
}

bool WindowControl::HasFocus() const {
  if (!Exists()) return false;
  // This is the widget that has the focus or would get it on activation, so the answer can be true
  // while another window is active.
  QWidget* focus = impl_->widget()->window()->focusWidget();
  return focus != nullptr && ControlImpl::Nearest(focus) == impl_.get();
}

void WindowControl::CaptureMouse() {
  if (Exists()) impl_->widget()->grabMouse();
}

void WindowControl::ReleaseMouse() {
  // Releases whichever widget of the application holds the grab, which need not be this control's.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

MessageHandler WindowControl::SetMessageHandler(MessageHandler handler) {
  MessageHandler previous = std::move(handler_);
  handler_ = std::move(handler);
  return previous;
}

bool WindowControl::SendMessage(Message& message) {
  if (!handler_) return false;
  // A handler may replace itself while it runs: hold this one.
  MessageHandler handler = handler_;
  return handler(message);
}

bool WindowControl::DefaultHandling(Message& m) {
  MouseInput input{m.button, m.wparam, m.lparam, m.x, m.y};
  auto call_mouse = [&input](const std::function<void(const MouseInput&)>& f) {
    if (f) f(input);
  };
  // Keys and characters go by reference, so a handler that sets 0 leaves 0 in m.wparam for the
  // sender to see. Mouse handlers get a separate input they cannot change.
  switch (m.kind) {
    case MessageKind::kKeyDown:
      if (OnKeyDown) OnKeyDown(m.wparam);
      break;
    case MessageKind::kKeyUp:
      if (OnKeyUp) OnKeyUp(m.wparam);
      break;
    case MessageKind::kChar:
      if (OnChar) OnChar(m.wparam);
      break;
    case MessageKind::kMouseDown:
      call_mouse(OnMouseDown);
      break;
    case MessageKind::kMouseMove:
      call_mouse(OnMouseMove);
      break;
    case MessageKind::kMouseUp:
      call_mouse(OnMouseUp);
      break;
    case MessageKind::kMouseWheel:
      call_mouse(OnMouseWheel);
      break;
    case MessageKind::kDblClick:
      call_mouse(OnDblClick);
      break;
    case MessageKind::kMouseEnter:
      if (OnMouseEnter) OnMouseEnter();
      break;
    case MessageKind::kMouseLeave:
      if (OnMouseLeave) OnMouseLeave();
      break;
    case MessageKind::kResize:
      if (OnResize) OnResize();
      break;
    case MessageKind::kShow:
      if (OnShow) OnShow();
      break;
    case MessageKind::kClose:
      // The close goes ahead: the window hides, and the main window's close
      // ends the run loop.
      if (main_window_ && IsTopLevel()) PostQuit();
      break;
    default:
      break;
  }
  return false;
}

void WindowControl::MakeMainWindow() {
  // This flag makes a close request post the quit; the destructor clears the SetMainWindow record.
  main_window_ = true;
  SetMainWindow(this);
}

void WindowControl::Close(bool from_program) {
  if (!Exists()) return;
  // The mark holds just while close() runs, because the close event is delivered within that call.
  impl_->close_from_program = from_program;
  impl_->widget()->close();
  if (impl_) impl_->close_from_program = false;
}

void WindowControl::Minimize() {
  if (Exists()) impl_->widget()->showMinimized();
}

void WindowControl::Maximize() {
  if (Exists()) impl_->widget()->showMaximized();
}

void WindowControl::StartSystemMove() {
  if (!Exists()) return;
  // Null until the native window exists, and then no move starts.
  if (QWindow* window = impl_->widget()->window()->windowHandle()) {
    window->startSystemMove();
  }
}

void WindowControl::Destroy() {
  if (!Exists()) return;
  // Children before their parent, the last created first.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    (*it)->Destroy();
  }
  // Tested again, because destroying the children can run handlers that destroy this window too.
  if (Exists()) delete impl_->widget();
}

void WindowControl::RegisterTopLevel() {
  Forms().push_back(this);
  // The same function is set each time, since one walk covers the whole list.
  SetTopLevelCleanup(&DestroyTopLevelWindows);
}

}  // namespace vistamorph::window
