#include "platform/window/window_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#include "platform/window/control_impl.h"
#include "platform/window/drop_notice.h"
#include "platform/window/fonts.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

std::unordered_map<const QWidget*, ControlImpl*>& Registry() {
  static auto* registry = new std::unordered_map<const QWidget*, ControlImpl*>;
  return *registry;
}

// Every top-level control, in creation order, for RunLoop's clean-up.
std::vector<WindowControl*>& Forms() {
  static auto* forms = new std::vector<WindowControl*>;
  return *forms;
}

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

int32_t PackPosition(const QPointF& pos) {
  const int32_t x = static_cast<int32_t>(pos.x());
  const int32_t y = static_cast<int32_t>(pos.y());
  return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                              (static_cast<uint32_t>(x) & 0xFFFF));
}

uint32_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= kMkLButton;
  if (buttons & Qt::RightButton) keys |= kMkRButton;
  if (buttons & Qt::MiddleButton) keys |= kMkMButton;
  if (mods & Qt::ShiftModifier) keys |= kMkShift;
  if (mods & Qt::ControlModifier) keys |= kMkControl;
  return keys;
}

int32_t ButtonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 3;
    default:
      return 0;
  }
}

MessageKind MouseKind(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
      return MessageKind::kMouseDown;
    case QEvent::MouseButtonRelease:
      return MessageKind::kMouseUp;
    case QEvent::MouseButtonDblClick:
      return MessageKind::kDblClick;
    default:
      return MessageKind::kMouseMove;
  }
}

// Our own kinds: they paint their border and text and report the paint.
class FormWidget : public QWidget {
 public:
  FormWidget() : QWidget(nullptr, Qt::Window) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (auto* impl = ControlImpl::Of(this)) impl->AfterPaint();
  }
};

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (auto* impl = ControlImpl::Of(this)) {
      QPainter painter(this);
      impl->PaintFrame(painter);
      painter.end();
      impl->AfterPaint();
    }
  }
};

class StaticWidget : public QWidget {
 public:
  explicit StaticWidget(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    auto* impl = ControlImpl::Of(this);
    if (impl == nullptr) return;
    QPainter painter(this);
    impl->PaintFrame(painter);
    WindowControl* control = impl->owner();
    const FontState& font = control->Font();
    painter.setFont(this->font());
    painter.setPen(isEnabled() ? ToQColor(font.color)
                               : palette().color(QPalette::Disabled,
                                                 QPalette::WindowText));
    const int width = this->width();
    std::vector<std::string> lines;
    if (control->GetTextAlign() == TextAlign::kLeftNoWrap) {
      lines = WrapText(font, impl->text, 1 << 30);
    } else {
      lines = WrapText(font, impl->text, width);
    }
    const int spacing = LineSpacing(font);
    int y = 0;
    for (const std::string& line : lines) {
      if (y >= height()) break;
      std::string shown = line;
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      const int line_width = TextWidth(font, shown);
      int x = 0;
      if (control->GetTextAlign() == TextAlign::kCenter) {
        x = (width - line_width) / 2;
      } else if (control->GetTextAlign() == TextAlign::kRight) {
        x = width - line_width;
      }
      painter.drawText(QRect(x, y, std::max(line_width, 1) + 4, spacing),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                       ToQ(shown));
      y += spacing;
    }
    painter.end();
    impl->AfterPaint();
  }
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (!click) return;
    if (auto* impl = ControlImpl::Of(this)) {
      WindowControl* control = impl->owner();
      Guarded([control] {
        if (control->OnClick) control->OnClick();
      });
    }
  }

 private:
  bool pressed_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// ControlImpl

ControlImpl::ControlImpl(WindowControl* owner, QWidget* widget)
    : owner_(owner), widget_(widget) {
  Registry()[widget] = this;
  widget->installEventFilter(this);
  // Every control hears every mouse move, and keeps its mouse input to itself.
  widget->setMouseTracking(true);
  if (!widget->isWindow()) widget->setAttribute(Qt::WA_NoMousePropagation);
  QObject::connect(widget, &QObject::destroyed, this, [this, widget] {
    Registry().erase(widget);
    WindowControl* control = owner_;
    Guarded([control] {
      if (control->OnDestroy) control->OnDestroy();
    });
  });
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this] {
      WindowControl* control = owner_;
      Guarded([control] {
        if (control->OnClick) control->OnClick();
      });
    });
  }
}

ControlImpl::~ControlImpl() {
  if (widget_) {
    Registry().erase(widget_.data());
    widget_->removeEventFilter(this);
    QObject::disconnect(widget_.data(), nullptr, this, nullptr);
    delete widget_.data();
  }
}

std::unique_ptr<WindowControl> ControlImpl::NewControl(WindowControl* parent) {
  return std::unique_ptr<WindowControl>(new WindowControl(parent));
}

void ControlImpl::Attach(WindowControl* control, QWidget* widget,
                         const ControlKindTraits& traits) {
  control->impl_ = std::make_unique<ControlImpl>(control, widget);
  control->ctl3d_ = traits.ctl3d;
  control->client_edge_ = traits.ctl3d;
  control->has_border_kind_ = traits.draws_border;
  control->tab_stop_style_ = traits.tab_stop_style;
  if (control->parent_ == nullptr) Forms().push_back(control);
  control->ApplyPalette();
  control->ApplyFont();
  control->ApplyBorder();
}

ControlImpl* ControlImpl::Of(const QWidget* widget) {
  auto it = Registry().find(widget);
  return it == Registry().end() ? nullptr : it->second;
}

ControlImpl* ControlImpl::Nearest(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (ControlImpl* impl = Of(widget)) return impl;
  }
  return nullptr;
}

namespace {

// For measuring start-up from outside: with VISTAMORPH_FIRST_PAINT set, the
// first top-level paint prints the monotonic clock in nanoseconds once the
// painted pixels have been handed to the window system.
void ReportFirstPaint() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("VISTAMORPH_FIRST_PAINT") == nullptr) return;
  // Deferred: the backing store is flushed after the paint returns.
  QTimer::singleShot(0, [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(
        stderr, "first-paint %lld\n",
        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stderr);
  });
}

}  // namespace

void ControlImpl::AfterPaint() {
  WindowControl* control = owner_;
  if (control->IsTopLevel()) ReportFirstPaint();
  Guarded([control] {
    if (control->OnPaint) control->OnPaint();
  });
}

void ControlImpl::PaintFrame(QPainter& painter) {
  QWidget* w = widget_;
  if (w == nullptr) return;
  if (owner_->HasClientEdge()) {
    const QRect r = w->rect();
    painter.setPen(ToQColor(0x80000010));  // COLOR_BTNSHADOW
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(ToQColor(0x80000014));  // COLOR_BTNHIGHLIGHT
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  } else if (owner_->HasPlainBorder()) {
    painter.setPen(ToQColor(0x80000006));  // COLOR_WINDOWFRAME
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(w->rect().adjusted(0, 0, -1, -1));
  }
}

bool ControlImpl::IsKeyTarget(QEvent* event) const {
  // Keys go to the focused control; one that a child passed up is not ours.
  static const QEvent* last_event = nullptr;
  static const ControlImpl* last_target = nullptr;
  if (QWidget* focus = QApplication::focusWidget()) {
    return Nearest(focus) == this;
  }
  if (event == last_event && last_target != this) return false;
  last_event = event;
  last_target = this;
  return true;
}

bool ControlImpl::HandleTab(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
    return false;
  }
  WindowControl* top = owner_;
  while (top->Parent() != nullptr) top = top->Parent();
  if (!top->TabNavigation()) return false;
  if (event->type() == QEvent::KeyPress) {
    const bool backward =
        key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    const std::vector<WindowControl*> sequence = top->TabSequence();
    const int n = static_cast<int>(sequence.size());
    int current = -1;
    if (QWidget* focus = top->Impl()->widget()->focusWidget()) {
      ControlImpl* impl = Nearest(focus);
      for (int i = 0; i < n && impl != nullptr; ++i) {
        if (sequence[i] == impl->owner()) current = i;
      }
    }
    for (int step = 1; step <= n; ++step) {
      int index;
      if (backward) {
        index = ((current < 0 ? 0 : current) - step) % n;
        if (index < 0) index += n;
      } else {
        index = (current + step) % n;
      }
      if (sequence[index]->IsTabStop()) {
        sequence[index]->SetFocus();
        break;
      }
    }
  }
  return true;
}

bool ControlImpl::HandleKey(QKeyEvent* event) {
  if (HandleTab(event)) return true;
  const int32_t vk = VirtualKeyOf(event);
  if (event->type() == QEvent::KeyRelease) {
    Message up;
    up.kind = MessageKind::kKeyUp;
    up.wparam = vk;
    if (owner_->SendMessage(up) || up.wparam == 0) return true;
    if (up.wparam == vk) return false;
    if (!widget_) return true;  // the handler destroyed the window
    const int qt_key = QtKeyOf(up.wparam);
    QKeyEvent again(QEvent::KeyRelease, qt_key ? qt_key : event->key(),
                    event->modifiers(), event->text(), event->isAutoRepeat());
    resending_ = true;
    QCoreApplication::sendEvent(widget_, &again);
    resending_ = false;
    return true;
  }
  Message down;
  down.kind = MessageKind::kKeyDown;
  down.wparam = vk;
  if (owner_->SendMessage(down) || down.wparam == 0) return true;
  if (!widget_) return true;
  bool changed = down.wparam != vk;
  QString chars;
  for (char32_t ch : event->text().toUcs4()) {
    Message m;
    m.kind = MessageKind::kChar;
    m.wparam = static_cast<int32_t>(ch);
    if (owner_->SendMessage(m) || m.wparam == 0) {
      changed = true;
      continue;
    }
    if (static_cast<char32_t>(m.wparam) != ch) changed = true;
    const char32_t out = static_cast<char32_t>(m.wparam);
    chars += QString::fromUcs4(&out, 1);
  }
  if (!changed) return false;
  if (!widget_) return true;
  const int qt_key = QtKeyOf(down.wparam);
  QKeyEvent again(QEvent::KeyPress, qt_key ? qt_key : event->key(),
                  event->modifiers(), chars, event->isAutoRepeat());
  resending_ = true;
  QCoreApplication::sendEvent(widget_, &again);
  resending_ = false;
  return true;
}

bool ControlImpl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_.data() || resending_) return false;
  bool consumed = false;
  Guarded([&] {
    WindowControl* control = owner_;
    Message m;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (IsKeyTarget(event)) {
          consumed = HandleKey(static_cast<QKeyEvent*>(event));
        }
        return;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        m.kind = MouseKind(event->type());
        m.button =
            event->type() == QEvent::MouseMove ? 0 : ButtonNumber(e->button());
        m.wparam =
            static_cast<int32_t>(MouseKeys(e->buttons(), e->modifiers()));
        m.lparam = PackPosition(e->position());
        m.x = static_cast<int32_t>(e->position().x());
        m.y = static_cast<int32_t>(e->position().y());
        consumed = control->SendMessage(m);
        return;
      }
      case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        const int delta = e->angleDelta().y();
        m.kind = MessageKind::kMouseWheel;
        m.wparam =
            static_cast<int32_t>((static_cast<uint32_t>(delta) << 16) |
                                 MouseKeys(e->buttons(), e->modifiers()));
        m.lparam = PackPosition(e->position());
        m.x = static_cast<int32_t>(e->position().x());
        m.y = static_cast<int32_t>(e->position().y());
        consumed = control->SendMessage(m);
        return;
      }
      case QEvent::Enter:
        m.kind = MessageKind::kMouseEnter;
        break;
      case QEvent::Leave:
        m.kind = MessageKind::kMouseLeave;
        break;
      case QEvent::FocusIn:
        m.kind = MessageKind::kFocusIn;
        break;
      case QEvent::FocusOut:
        m.kind = MessageKind::kFocusOut;
        break;
      case QEvent::Move:
        m.kind = MessageKind::kMove;
        if (control->IsTopLevel()) control->FitOuterSize();
        break;
      case QEvent::Resize:
        m.kind = MessageKind::kResize;
        break;
      case QEvent::Show:
        m.kind = MessageKind::kShow;
        if (control->IsTopLevel()) {
          control->FitOuterSize();
          // The window manager reports the frame some time after the map.
          for (int ms : {0, 20, 50, 100, 200, 400, 800}) {
            QPointer<QWidget> w = widget_;
            QTimer::singleShot(ms, this, [this, w] {
              if (w) Guarded([this] { owner_->FitOuterSize(); });
            });
          }
        }
        break;
      case QEvent::Hide:
        m.kind = MessageKind::kHide;
        break;
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        if (!control->IsTopLevel()) return;
        m.kind = MessageKind::kActivate;
        m.wparam = event->type() == QEvent::WindowActivate ? 1 : 0;
        break;
      case QEvent::Close:
        m.kind = MessageKind::kClose;
        m.lparam = close_from_program ? 1 : 0;
        close_from_program = false;
        if (control->SendMessage(m)) {
          event->ignore();
          consumed = true;
        }
        return;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        if (control->AcceptFiles() && !DroppedFiles(e->mimeData()).empty()) {
          e->acceptProposedAction();
        } else {
          e->ignore();
        }
        consumed = true;
        return;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        consumed = true;
        std::vector<std::string> files = DroppedFiles(e->mimeData());
        if (!control->AcceptFiles() || files.empty()) {
          e->ignore();
          return;
        }
        // The drag ends now; the names are handled from the loop, so the
        // program they came from is not kept waiting by our save dialogs.
        e->acceptProposedAction();
        PostDropNotice(control, std::move(files));
        return;
      }
      default:
        return;
    }
    consumed = control->SendMessage(m);
  });
  return consumed;
}

std::unique_ptr<WindowControl> WrapWidget(WindowControl* parent,
                                          QWidget* widget,
                                          const ControlKindTraits& traits) {
  std::unique_ptr<WindowControl> control = ControlImpl::NewControl(parent);
  ControlImpl::Attach(control.get(), widget, traits);
  return control;
}

QWidget* ParentWidgetOf(WindowControl* parent) {
  return parent != nullptr && parent->Impl() != nullptr
             ? parent->Impl()->widget()
             : nullptr;
}

// ---------------------------------------------------------------------------
// WindowControl

uint8_t FontState::Style() const {
  uint8_t style = 0;
  if (weight >= 700) style |= kFontBold;
  if (italic) style |= kFontItalic;
  if (underline) style |= kFontUnderline;
  if (strike_out) style |= kFontStrikeOut;
  return style;
}

WindowControl::WindowControl(WindowControl* parent) : parent_(parent) {
  if (parent_ != nullptr) {
    parent_->children_.push_back(this);
    parent_->tab_order_.push_back(this);
  }
  handler_ = [this](Message& m) { return DefaultHandling(m); };
}

WindowControl::~WindowControl() {
  OnKeyDown = nullptr;
  OnKeyUp = nullptr;
  OnChar = nullptr;
  OnMouseDown = OnMouseMove = OnMouseUp = OnMouseWheel = OnDblClick = nullptr;
  OnResize = OnShow = OnPaint = OnClick = nullptr;
  OnMouseEnter = OnMouseLeave = OnDestroy = nullptr;
  handler_ = [](Message&) { return false; };
  if (MainWindow() == this) SetMainWindow(nullptr);
  for (WindowControl* child : children_) child->parent_ = nullptr;
  if (parent_ != nullptr) {
    std::erase(parent_->children_, this);
    std::erase(parent_->tab_order_, this);
  }
  std::erase(Forms(), this);
  impl_.reset();
}

std::unique_ptr<WindowControl> WindowControl::CreateForm(
    const std::string& title) {
  EnsureWindowSystem();
  auto control = ControlImpl::NewControl(nullptr);
  auto* widget = new FormWidget;
  widget->setWindowTitle(ToQ(title));
  widget->setAutoFillBackground(true);
  // Activated, the window itself takes the focus, not its first control:
  // the first Tab goes to the first tab stop.
  widget->setFocus();
  ControlImpl::Attach(control.get(), widget, ControlKindTraits{});
  return control;
}

std::unique_ptr<WindowControl> WindowControl::CreateStatic(
    WindowControl* parent) {
  EnsureWindowSystem();
  auto control = ControlImpl::NewControl(parent);
  auto* widget = new StaticWidget(ParentWidgetOf(parent));
  ControlKindTraits traits;
  traits.draws_border = true;
  ControlImpl::Attach(control.get(), widget, traits);
  widget->show();  // children start visible, as the kinds make them
  return control;
}

std::unique_ptr<WindowControl> WindowControl::CreatePanel(
    WindowControl* parent) {
  EnsureWindowSystem();
  auto control = ControlImpl::NewControl(parent);
  auto* widget = new PanelWidget(ParentWidgetOf(parent));
  ControlKindTraits traits;
  traits.draws_border = true;
  ControlImpl::Attach(control.get(), widget, traits);
  if (parent != nullptr) widget->show();
  return control;
}

bool WindowControl::Exists() const {
  return impl_ != nullptr && impl_->widget() != nullptr;
}

int64_t WindowControl::Handle() const {
  if (!Exists()) return 0;
  return static_cast<int64_t>(impl_->widget()->winId());
}

void WindowControl::SetPosition(int32_t left, int32_t top) {
  if (!Exists()) return;
  impl_->widget()->move(left, top);
}

void WindowControl::SetSize(int32_t width, int32_t height) {
  if (!Exists()) return;
  if (IsTopLevel()) {
    outer_width_ = width;
    outer_height_ = height;
    fitted_ = false;
    FitOuterSize();
  } else {
    impl_->widget()->resize(width, height);
  }
}

int32_t WindowControl::Left() const {
  return Exists() ? impl_->widget()->x() : 0;
}
int32_t WindowControl::Top() const {
  return Exists() ? impl_->widget()->y() : 0;
}
// A top-level window's outer size is the one asked for, unless the smallest
// client area makes it larger; the frame may not be known yet.
int32_t WindowControl::Width() const {
  if (!Exists()) return 0;
  if (!IsTopLevel()) return impl_->widget()->width();
  if (outer_width_ <= 0) return impl_->widget()->frameGeometry().width();
  const Margins m = FrameMargins();
  return std::max(outer_width_, min_client_width_ + m.left + m.right);
}
int32_t WindowControl::Height() const {
  if (!Exists()) return 0;
  if (!IsTopLevel()) return impl_->widget()->height();
  if (outer_height_ <= 0) return impl_->widget()->frameGeometry().height();
  const Margins m = FrameMargins();
  return std::max(outer_height_, min_client_height_ + m.top + m.bottom);
}

void WindowControl::SetClientSize(int32_t width, int32_t height) {
  if (!Exists()) return;
  if (IsTopLevel()) {
    const Margins m = FrameMargins();
    SetSize(width + m.left + m.right, height + m.top + m.bottom);
  } else {
    impl_->widget()->resize(width, height);
  }
}

int32_t WindowControl::ClientWidth() const {
  return Exists() ? impl_->widget()->width() : 0;
}
int32_t WindowControl::ClientHeight() const {
  return Exists() ? impl_->widget()->height() : 0;
}

Margins WindowControl::FrameMargins() const {
  if (!Exists() || !IsTopLevel()) return {};
  QWindow* window = impl_->widget()->windowHandle();
  if (window == nullptr) return {};
  const QMargins m = window->frameMargins();
  return {m.left(), m.top(), m.right(), m.bottom()};
}

void WindowControl::SetMinimumClientSize(int32_t width, int32_t height) {
  min_client_width_ = width;
  min_client_height_ = height;
  fitted_ = false;
  FitOuterSize();
}

void WindowControl::FitOuterSize() {
  if (!Exists() || !IsTopLevel() || outer_width_ <= 0) return;
  const Margins m = FrameMargins();
  if (fitted_ && m.left == fitted_margins_.left &&
      m.top == fitted_margins_.top && m.right == fitted_margins_.right &&
      m.bottom == fitted_margins_.bottom) {
    return;
  }
  fitted_ = true;
  fitted_margins_ = m;
  const int w =
      std::max({outer_width_ - m.left - m.right, min_client_width_, 1});
  const int h =
      std::max({outer_height_ - m.top - m.bottom, min_client_height_, 1});
  QWidget* widget = impl_->widget();
  if (frame_.sizeable) {
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->resize(w, h);
  } else {
    widget->setFixedSize(w, h);
  }
}

void WindowControl::SetColor(uint32_t color) {
  color_ = color;
  ApplyPalette();
}

void WindowControl::ApplyPalette() {
  if (!Exists()) return;
  QWidget* widget = impl_->widget();
  QPalette palette = widget->palette();
  const QColor background = ToQColor(color_);
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::Base, background);
  const QColor text = ToQColor(font_.color);
  for (auto role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(IsTopLevel() || !transparent_);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (plain_border_) {
      edit->setStyleSheet(
          QString("QLineEdit { border: 1px solid %1; background: %2; "
                  "color: %3; padding: 0px; }")
              .arg(ToQColor(0x80000006).name(), background.name(),
                   text.name()));
    } else {
      edit->setStyleSheet(QString());
    }
  }
  widget->update();
}

void WindowControl::SetCtl3D(bool on) {
  if (on == ctl3d_) return;
  ctl3d_ = on;
  client_edge_ = on;
  plain_border_ = !on;
  ApplyBorder();
}

void WindowControl::ApplyBorder() {
  if (!Exists()) return;
  QWidget* widget = impl_->widget();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setFrame(client_edge_);
    ApplyPalette();
  } else if (auto* frame = qobject_cast<QFrame*>(widget)) {
    if (client_edge_) {
      frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    } else if (plain_border_) {
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      frame->setLineWidth(1);
    } else {
      frame->setFrameStyle(QFrame::NoFrame);
    }
  }
  widget->update();
}

void WindowControl::SetTransparent(bool on) {
  transparent_ = on;
  ApplyPalette();
}

void WindowControl::SetEnabled(bool on) {
  if (Exists()) impl_->widget()->setEnabled(on);
}

bool WindowControl::Enabled() const {
  return Exists() && !impl_->widget()->testAttribute(Qt::WA_ForceDisabled);
}

void WindowControl::SetVisible(bool on) {
  if (!Exists()) return;
  if (IsTopLevel() && on) FitOuterSize();
  impl_->widget()->setVisible(on);
}

bool WindowControl::Visible() const {
  return Exists() && !impl_->widget()->isHidden();
}

void WindowControl::SetCursor(uint32_t cursor) {
  cursor_ = cursor;
  if (!Exists()) return;
  if (cursor == 0) {
    impl_->widget()->unsetCursor();
  } else {
    impl_->widget()->setCursor(CursorShapeFor(cursor));
  }
}

void WindowControl::SetFlat(bool on) {
  flat_ = on;
  if (!Exists()) return;
  if (auto* button = qobject_cast<QPushButton*>(impl_->widget())) {
    button->setFlat(on);
  }
  impl_->widget()->update();
}

void WindowControl::SetFontColor(uint32_t color) {
  font_.color = color;
  ApplyPalette();
}

void WindowControl::SetFontStyle(uint8_t style) {
  if (style == font_.Style()) return;
  if (style & kFontBold) {
    if (font_.weight < 700) font_.weight = 700;
  } else if (font_.weight >= 700) {
    font_.weight = 0;
  }
  font_.italic = (style & kFontItalic) != 0;
  font_.underline = (style & kFontUnderline) != 0;
  font_.strike_out = (style & kFontStrikeOut) != 0;
  ApplyFont();
}

void WindowControl::SetFontName(const std::string& name) {
  font_.name = name;
  ApplyFont();
}

void WindowControl::SetFontHeight(int32_t height) {
  font_.height = height;
  ApplyFont();
}

void WindowControl::SetFontCharSet(uint8_t char_set) {
  font_.char_set = char_set;
}

void WindowControl::SetFont(const FontState& font) {
  font_ = font;
  ApplyFont();
  ApplyPalette();
}

void WindowControl::ApplyFont() {
  if (!Exists()) return;
  QFont font = QApplication::font();
  if (!font_.name.empty()) {
    font.setFamilies({ToQ(ResolveFontFamily(font_.name))});
  }
  if (font_.height != 0) {
    font.setPixelSize(std::max(1, std::abs(font_.height)));
  }
  font.setWeight(font_.weight == 0 ? QFont::Normal
                                   : static_cast<QFont::Weight>(
                                         std::clamp(font_.weight, 1, 1000)));
  font.setItalic(font_.italic);
  font.setUnderline(font_.underline);
  font.setStrikeOut(font_.strike_out);
  impl_->widget()->setFont(font);
  impl_->widget()->update();
}

void WindowControl::SetTabStopStyle(bool on) { tab_stop_style_ = on; }
void WindowControl::SetTabStopFlag(bool on) { tab_stop_flag_ = on; }

void WindowControl::SetTabPlace(int place) {
  if (parent_ == nullptr) return;
  auto& order = parent_->tab_order_;
  std::erase(order, this);
  place = std::clamp(place, 0, static_cast<int>(order.size()));
  order.insert(order.begin() + place, this);
}

int WindowControl::TabPlace() const {
  if (parent_ == nullptr) return 0;
  const auto& order = parent_->tab_order_;
  return static_cast<int>(std::find(order.begin(), order.end(), this) -
                          order.begin());
}

bool WindowControl::IsTabStop() const {
  return tab_stop_style_ && tab_stop_flag_ && Exists() &&
         impl_->widget()->isEnabled() && impl_->widget()->isVisible();
}

void WindowControl::SetTabNavigation(bool on) { tab_navigation_ = on; }

std::vector<WindowControl*> WindowControl::TabSequence() const {
  std::vector<WindowControl*> sequence;
  for (WindowControl* child : tab_order_) {
    sequence.push_back(child);
    for (WindowControl* nested : child->TabSequence()) {
      sequence.push_back(nested);
    }
  }
  return sequence;
}

void WindowControl::SendToBack() {
  if (Exists()) impl_->widget()->lower();
}

void WindowControl::BringToFront() {
  if (Exists()) impl_->widget()->raise();
}

int WindowControl::StackIndex() const {
  if (!Exists() || parent_ == nullptr || !parent_->Exists()) return 0;
  int index = 0;
  for (QObject* child : parent_->impl_->widget()->children()) {
    if (child == impl_->widget()) return index;
    if (child->isWidgetType()) ++index;
  }
  return index;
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

void WindowControl::SetToolTip(const std::string& text) {
  if (Exists()) impl_->widget()->setToolTip(ToQ(text));
}

std::string WindowControl::ToolTip() const {
  return Exists() ? impl_->widget()->toolTip().toStdString() : std::string();
}

void WindowControl::SetFocus() {
  if (Exists()) impl_->widget()->setFocus(Qt::TabFocusReason);
}

bool WindowControl::HasFocus() const {
  if (!Exists()) return false;
  QWidget* focus = impl_->widget()->window()->focusWidget();
  return focus != nullptr && ControlImpl::Nearest(focus) == impl_.get();
}

void WindowControl::CaptureMouse() {
  if (Exists()) impl_->widget()->grabMouse();
}

void WindowControl::ReleaseMouse() {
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

void WindowControl::SetCaption(const std::string& caption) {
  if (Exists()) impl_->widget()->setWindowTitle(ToQ(caption));
}

std::string WindowControl::Caption() const {
  return Exists() ? impl_->widget()->windowTitle().toStdString()
                  : std::string();
}

void WindowControl::SetFrame(const FrameSpec& frame) {
  frame_ = frame;
  if (!Exists() || !IsTopLevel()) return;
  QWidget* widget = impl_->widget();
  const bool was_visible = widget->isVisible();
  Qt::WindowFlags flags = Qt::Window;
  if (!frame.caption && !frame.sizeable && !frame.dialog_frame) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::CustomizeWindowHint;
    if (frame.caption) flags |= Qt::WindowTitleHint;
    if (frame.caption && frame.system_menu) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (frame.caption && frame.minimize_box) {
      flags |= Qt::WindowMinimizeButtonHint;
    }
    if (frame.caption && frame.maximize_box) {
      flags |= Qt::WindowMaximizeButtonHint;
    }
  }
  if (!taskbar_entry_) flags |= Qt::Tool;
  widget->setWindowFlags(flags);
  fitted_ = false;
  FitOuterSize();
  if (was_visible) widget->show();
}

void WindowControl::SetIcon(const IconImage& icon) {
  if (!Exists()) return;
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.bgra.size() < static_cast<size_t>(icon.width) *
                             static_cast<size_t>(icon.height) * 4) {
    impl_->widget()->setWindowIcon(QIcon());
    return;
  }
  // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
  QImage image(icon.bgra.data(), icon.width, icon.height, icon.width * 4,
               QImage::Format_ARGB32);
  impl_->widget()->setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
}

bool WindowControl::HasIcon() const {
  return Exists() && !impl_->widget()->windowIcon().isNull();
}

void WindowControl::SetOpacity(uint8_t alpha) {
  opacity_ = alpha;
  if (Exists()) impl_->widget()->setWindowOpacity(alpha / 255.0);
}

void WindowControl::SetTaskbarEntry(bool on) {
  if (on == taskbar_entry_) return;
  taskbar_entry_ = on;
  SetFrame(frame_);
}

void WindowControl::MakeMainWindow() {
  main_window_ = true;
  SetMainWindow(this);
}

void WindowControl::Close(bool from_program) {
  if (!Exists()) return;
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
  if (QWindow* window = impl_->widget()->window()->windowHandle()) {
    window->startSystemMove();
  }
}

void WindowControl::SetAcceptFiles(bool on) {
  accept_files_ = on;
  if (Exists()) impl_->widget()->setAcceptDrops(on);
}

void WindowControl::Destroy() {
  if (!Exists()) return;
  // Children before their parent, the last created first.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    (*it)->Destroy();
  }
  if (Exists()) delete impl_->widget();
}

void WindowControl::SetText(const std::string& text) {
  if (!Exists()) return;
  impl_->text = text;
  impl_->widget()->update();
}

std::string WindowControl::Text() const { return impl_ ? impl_->text : ""; }

void WindowControl::SetTextAlign(TextAlign align) {
  text_align_ = align;
  if (Exists()) impl_->widget()->update();
}

// Called by RunLoop once the loop has ended.
void DestroyTopLevelWindows() {
  std::vector<WindowControl*> forms = Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) (*it)->Destroy();
}

}  // namespace vistamorph::window
