#include "ui/main_form.h"

#include <algorithm>

#include "platform/window/position_store.h"
#include "platform/window/window_system.h"

namespace vistamorph {

using window::Message;
using window::MessageKind;
using window::WindowControl;

namespace {

// The first main window made is the program's taskbar entry; its close ends
// the run loop.
bool taskbar_window_exists = false;

struct BorderBits {
  uint32_t style;
  uint32_t ex_style;
};

constexpr BorderBits kBorderStyles[8] = {
    {0, 0},
    {0x00C20000, 0},
    {0x00C70000, 0},
    {0x00C00000, 0x100},
    {0x00C00000, 0x80},
    {0x00C40000, 0x80},
    {0, 0x1},
    {0x00040000, 0},
};

}  // namespace

TMainForm::TMainForm() : TWin(nullptr) {
  if (!taskbar_window_exists) {
    taskbar_window_exists = true;
    made_taskbar_window_ = true;
  }
  SetControl(WindowControl::CreateForm("Form"));
  control_->SetVisible(false);
  control_->SetFontName("MS Sans Serif");
  control_->SetFontHeight(-11);
  if (made_taskbar_window_) control_->MakeMainWindow();
  control_->OnShow = [this] { ShowHandler(); };
  AddStartHandler(&TMainForm::StartHandler, this);
}

TMainForm::~TMainForm() {
  if (made_taskbar_window_) taskbar_window_exists = false;
}

void TMainForm::SetCaption(const std::string& caption) {
  control_->SetCaption(caption);
}

void TMainForm::SetBorderStyle(uint8_t style) {
  if (style > 7) return;
  style_ = (style_ & ~kWsBorderStyleMask) | kBorderStyles[style].style;
  ex_style_ =
      (ex_style_ & ~kWsExBorderStyleMask) | kBorderStyles[style].ex_style;
  ApplyFrame();
}

void TMainForm::ApplyFrame() {
  window::FrameSpec frame;
  frame.caption = (style_ & kWsCaption) == kWsCaption;
  frame.sizeable = (style_ & kWsThickFrame) != 0;
  frame.minimize_box = (style_ & kWsMinimizeBox) != 0;
  frame.maximize_box = (style_ & kWsMaximizeBox) != 0;
  frame.system_menu = (style_ & kWsSysMenu) != 0;
  frame.tool = (ex_style_ & kWsExToolWindow) != 0;
  frame.dialog_frame =
      (ex_style_ & (kWsExDlgModalFrame | kWsExWindowEdge)) != 0;
  control_->SetFrame(frame);
}

void TMainForm::SetWindowIcon(const window::IconImage* icon) {
  if (icon != nullptr) control_->SetIcon(*icon);
}

void TMainForm::SetTaskbarHidden(uint8_t hidden) {
  if (hidden == 1) control_->SetTaskbarEntry(false);
}

void TMainForm::SetAlphaBlend(uint8_t alpha) {
  if (alpha == alpha_blend_) return;
  alpha_blend_ = alpha;
  if (alpha == 255) {
    ex_style_ &= ~kWsExLayered;
  } else {
    ex_style_ |= kWsExLayered;
  }
  control_->SetOpacity(alpha);
}

void TMainForm::Init() {
  // 1: the position store.
  const std::string key = PositionKey;
  switch (window::PositionStoreKindOf(key)) {
    case window::PositionStoreKind::kNone:
      position_store_ = [](bool) {};
      break;
    default:
      position_store_ = [this, key](bool save) {
        WindowControl& c = *control_;
        if (save) {
          window::SaveBounds(key, c.Left(), c.Top(), c.Width(), c.Height());
          return;
        }
        const window::StoredBounds b = window::LoadBounds(key);
        c.SetPosition(b.left.value_or(c.Left()), b.top.value_or(c.Top()));
        if (b.width || b.height) {
          c.SetSize(b.width.value_or(c.Width()), b.height.value_or(c.Height()));
        }
      };
      break;
  }
  // 2: the base Init keeps the window hidden.
  const bool visible = Visible;
  Visible = false;
  TWin::Init();
  Visible = visible;
  // 3: the paint handler; the background is the control's colour.
  control_->OnPaint = [this] {
    FireEvent(OnPaint, static_cast<int32_t>(control_->Handle()));
  };
  // 4 to 6.
  control_->SetOpacity(alpha_blend_);
  if (SizeIsClient) control_->SetClientSize(Width, Height);
  if (Placement != nullptr) (this->*Placement)();
}

void TMainForm::CenterOnScreen() {
  Left = (window::ScreenWidth() - control_->Width()) / 2;
  control_->SetPosition(Left, control_->Top());
  Top = (window::ScreenHeight() - control_->Height()) / 2;
  control_->SetPosition(Left, Top);
}

void TMainForm::EnableTabNavigation() { control_->SetTabNavigation(true); }

void TMainForm::Start() {
  // No hidden taskbar window here: the main window carries the entry.
  SetEventDispatch(true);
  RunStartHandlers();
}

void TMainForm::StartHandler(void* self) {
  auto* form = static_cast<TMainForm*>(self);
  FireEvent(form->OnStart);
  // However large the frame, the controls keep their room.
  int32_t right = 0;
  int32_t bottom = 0;
  for (WindowControl* child : form->control_->Children()) {
    right = std::max(right, child->Left() + child->Width());
    bottom = std::max(bottom, child->Top() + child->Height());
  }
  form->control_->SetMinimumClientSize(right, bottom);
  form->control_->SetVisible(form->Visible);
}

void TMainForm::ShowHandler() {
  if (!shown_once_) {
    if (WindowState == 1) {
      control_->Minimize();
    } else if (WindowState == 2) {
      control_->Maximize();
    }
    if (position_store_) position_store_(false);
    shown_once_ = true;
  }
  FireEvent(OnShow);
}

void TMainForm::DoMouseDown(const window::MouseInput& input) {
  if (DragAnywhere) {
    control_->ReleaseMouse();
    control_->StartSystemMove();
  }
  TWin::DoMouseDown(input);
}

bool TMainForm::CloseHandling(const Message& message) {
  if (message.lparam == 0 && ReadIntegerPlain(OnCloseQuery) != 0) return false;
  // Child windows of this kind would be asked to close here; there are none.
  bool go_on = true;
  if (made_taskbar_window_) {
    FireEvent(OnClose);
    SetEventDispatch(false);
  } else {
    control_->SetVisible(false);
    go_on = false;
  }
  if (position_store_) position_store_(true);
  return go_on;
}

bool TMainForm::DoMessage(Message& message) {
  switch (message.kind) {
    case MessageKind::kMove:
      FireEvent(OnMove);
      break;
    case MessageKind::kActivate:
      FireEvent(message.wparam != 0 ? OnActivate : OnDeactivate);
      break;
    case MessageKind::kClose:
      if (!CloseHandling(message)) return true;
      break;
    default:
      break;
  }
  return TWin::DoMessage(message);
}

}  // namespace vistamorph
