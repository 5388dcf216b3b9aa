/*
 * Turns the Qt events of one widget into Messages for the WindowControl that owns it. Events come
 * in at eventFilter, Translate picks the handler, and the answer of SendMessage mostly decides
 * whether Qt still gets the event. Keys go further: a handler may rewrite the message, and then a
 * new key event is sent to the widget in place of the old one. State outlives a single event in
 * three places: the drag decision in drag_takes_, and the resending and close_from_program flags
 * of the ControlImpl.
 */
#include "platform/window/internal/control_events.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window/drop_notice.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/window_control.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// HandleMouse takes wheel events out before calling this, so the default case stands for
// MouseMove.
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

// The events that become a message with nothing but its kind.
std::optional<MessageKind> PlainKind(QEvent::Type type) {
  switch (type) {
    case QEvent::Enter:
      return MessageKind::kMouseEnter;
    case QEvent::Leave:
      return MessageKind::kMouseLeave;
    case QEvent::FocusIn:
      return MessageKind::kFocusIn;
    case QEvent::FocusOut:
      return MessageKind::kFocusOut;
    case QEvent::Move:
      return MessageKind::kMove;
    case QEvent::Resize:
      return MessageKind::kResize;
    case QEvent::Show:
      return MessageKind::kShow;
    case QEvent::Hide:
      return MessageKind::kHide;
    default:
      return std::nullopt;
  }
}

}  // namespace

WindowControl* EventTranslator::Owner() const { return impl_->owner(); }

// While resending is set the widget's events pass untouched; otherwise the rewritten key would be
// translated a second time. `consumed` stays false unless Translate returns, and the event then
// goes on to Qt.
bool EventTranslator::eventFilter(QObject* watched, QEvent* event) {
  if (watched != impl_->widget() || impl_->resending) return false;
  bool consumed = false;
  Guarded([&] { consumed = Translate(event); });
  return consumed;
}

bool EventTranslator::Translate(QEvent* event) {
  WindowControl* control = Owner();
  const QEvent::Type type = event->type();
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return IsKeyTarget(event) && HandleKey(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return HandleMouse(event);
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
      // Qt sends activation changes to the children of a window too; the test keeps the message to
      // the window itself.
      if (!control->IsTopLevel()) return false;
      Message m;
      m.kind = MessageKind::kActivate;
      m.wparam = type == QEvent::WindowActivate ? 1 : 0;
      return control->SendMessage(m);
    }
    case QEvent::Close:
      return HandleClose(event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
      return HandleDrag(static_cast<QDropEvent*>(event));
    case QEvent::DragLeave:
      drag_takes_.reset();
      return false;
    case QEvent::Drop:
      return HandleDrop(static_cast<QDropEvent*>(event));
    default:
      break;
  }
  const std::optional<MessageKind> kind = PlainKind(type);
  if (!kind) return false;
  if (control->IsTopLevel()) {
    // The size is fitted before the message goes out, so a kMove or kShow handler runs after the
    // first fit.
    if (type == QEvent::Move) control->FitOuterSize();
    if (type == QEvent::Show) FitWhileFrameSettles();
  }
  Message m;
  m.kind = *kind;
  return control->SendMessage(m);
}

// Fits at once and again at growing delays up to 800 ms, because the frame's real size may come at
// any point in between. The timers have this object as context and die with it; the QPointer
// covers a widget that went first.
void EventTranslator::FitWhileFrameSettles() {
  Owner()->FitOuterSize();
  for (int ms : {0, 20, 50, 100, 200, 400, 800}) {
    QPointer<QWidget> w = impl_->widget();
    QTimer::singleShot(ms, this, [this, w] {
      if (w) Guarded([this] { Owner()->FitOuterSize(); });
    });
  }
}

bool EventTranslator::HandleMouse(QEvent* event) {
  Message m;
  QPointF position;
  if (event->type() == QEvent::Wheel) {
    auto* e = static_cast<QWheelEvent*>(event);
    const int delta = e->angleDelta().y();
    m.kind = MessageKind::kMouseWheel;
    // The wheel delta sits in the high half and the key flags in the low half: 120 becomes
    // 0x00780000, -120 becomes 0xFF880000. The cast to unsigned comes first so that a negative
    // delta shifts cleanly.
    m.wparam = static_cast<int32_t>((static_cast<uint32_t>(delta) << 16) |
                                    MouseKeys(e->buttons(), e->modifiers()));
    position = e->position();
  } else {
    auto* e = static_cast<QMouseEvent*>(event);
    m.kind = MouseKind(event->type());
    m.button =
        event->type() == QEvent::MouseMove ? 0 : ButtonNumber(e->button());
    m.wparam = static_cast<int32_t>(MouseKeys(e->buttons(), e->modifiers()));
    position = e->position();
  }
  // lparam keeps just 16 bits of each coordinate; x and y carry the whole values, cut toward zero.
  m.lparam = PackPosition(position);
  m.x = static_cast<int32_t>(position.x());
  m.y = static_cast<int32_t>(position.y());
  return Owner()->SendMessage(m);
}

bool EventTranslator::HandleClose(QEvent* event) {
  Message m;
  m.kind = MessageKind::kClose;
  m.lparam = impl_->close_from_program ? 1 : 0;
  // Cleared before the message is sent, so the mark counts for one close and a close started by
  // the handler does not inherit it.
  impl_->close_from_program = false;
  if (!Owner()->SendMessage(m)) return false;
  // Qt looks at the accepted flag after the event, and a close event starts out accepted: without
  // ignore() the window would close although the control consumed the request.
  event->ignore();
  return true;
}

// TakesDrop is asked once per drag and counts as no if it does not return. AcceptFiles is asked at
// each call, so a control that stops accepting files in mid-drag refuses from then on.
bool EventTranslator::Takes(const QMimeData* data) {
  WindowControl* control = Owner();
  if (!drag_takes_) {
    bool takes = false;
    Guarded([&] { takes = control->TakesDrop(DroppedFiles(data)); });
    drag_takes_ = takes;
  }
  return *drag_takes_ && control->AcceptFiles();
}

bool EventTranslator::HandleDrag(QDropEvent* event) {
  if (event->type() == QEvent::DragEnter) drag_takes_.reset();
  if (Takes(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    // The cursor says no, and the source gets Qt::IgnoreAction.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
  }
  return true;
}

bool EventTranslator::HandleDrop(QDropEvent* event) {
  const bool takes = Takes(event->mimeData());
  // Forgotten after Takes has used it, so that the next drag is decided anew.
  drag_takes_.reset();
  if (!takes) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return true;
  }
  // The drag ends now; the names are handled from the loop, so the program
  // they came from is not kept waiting by our save dialogs.
  event->acceptProposedAction();
  PostDropNotice(Owner(), DroppedFiles(event->mimeData()));
  return true;
}

bool EventTranslator::IsKeyTarget(QEvent* event) const {
  // Keys go to the focused control; one that a child passed up is not ours.
  static const QEvent* last_event = nullptr;
  static const ControlImpl* last_target = nullptr;
  if (QWidget* focus = QApplication::focusWidget()) {
    // The focus may be in an inner widget with no ControlImpl of its own; Nearest climbs to the
    // control around it.
    return ControlImpl::Nearest(focus) == impl_;
  }
  if (event == last_event && last_target != impl_) return false;
  last_event = event;
  last_target = impl_;
  return true;
}

// Consumes Tab and Shift+Tab when the top window has tab navigation. With Ctrl or Alt, or without
// navigation, Tab goes on as an ordinary key.
bool EventTranslator::HandleTab(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
    return false;
  }
  WindowControl* top = Owner();
  while (top->Parent() != nullptr) top = top->Parent();
  if (!top->TabNavigation()) return false;
  // The release is swallowed as well, or the control would get a kKeyUp without its kKeyDown.
  if (event->type() != QEvent::KeyPress) return true;
  const bool backward =
      key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
  const std::vector<WindowControl*> sequence = top->TabSequence();
  const int n = static_cast<int>(sequence.size());
  // Stays -1 when the focus is in no control of the sequence: forward then starts at the first
  // entry, backward at the last.
  int current = -1;
  if (QWidget* focus = top->Impl()->widget()->focusWidget()) {
    ControlImpl* impl = ControlImpl::Nearest(focus);
    for (int i = 0; i < n && impl != nullptr; ++i) {
      if (sequence[i] == impl->owner()) current = i;
    }
  }
  // Tries each entry once and ends at the current one; an empty sequence never reaches the
  // division by n.
  for (int step = 1; step <= n; ++step) {
    int index;
    if (backward) {
      index = ((current < 0 ? 0 : current) - step) % n;
      // The remainder keeps the sign of its left side: with n = 4, going back from 0 gives -1,
      // which becomes 3.
      if (index < 0) index += n;
    } else {
      index = (current + step) % n;
    }
    if (sequence[index]->IsTabStop()) {
      sequence[index]->SetFocus();
      break;
    }
  }
  return true;
}

void EventTranslator::Resend(QKeyEvent& event) {
  const QPointer<QWidget> widget = impl_->widget();
  impl_->resending = true;
  QCoreApplication::sendEvent(widget, &event);
  // The key may have destroyed the widget and the impl with it, so the flag is touched only while
  // the widget lives.
  if (widget) impl_->resending = false;
}

bool EventTranslator::HandleKey(QKeyEvent* event) {
  if (HandleTab(event)) return true;
  WindowControl* control = Owner();
  // A handler may destroy the window; the impl goes with it.
  const QPointer<QWidget> widget = impl_->widget();
  const int32_t vk = VirtualKeyOf(event);
  if (event->type() == QEvent::KeyRelease) {
    Message up;
    up.kind = MessageKind::kKeyUp;
    up.wparam = vk;
    // A handler swallows the key by returning true or by setting wparam to 0; any other new value
    // replaces the key.
    if (control->SendMessage(up) || up.wparam == 0) return true;
    if (up.wparam == vk) return false;
    if (!widget) return true;  // the handler destroyed the window
    // QtKeyOf gives 0 for a code it does not know, and the original key is kept.
    const int qt_key = QtKeyOf(up.wparam);
    QKeyEvent again(QEvent::KeyRelease, qt_key ? qt_key : event->key(),
                    event->modifiers(), event->text(), event->isAutoRepeat());
    Resend(again);
    return true;
  }
  Message down;
  down.kind = MessageKind::kKeyDown;
  down.wparam = vk;
  if (control->SendMessage(down) || down.wparam == 0) return true;
  if (!widget) return true;
  bool changed = down.wparam != vk;
  QString chars;
  // Each code point is a message of its own, so a character made of two UTF-16 units arrives
  // whole. If a handler turns "," into ".", the key stays the comma but the event sent again
  // carries ".".
  for (char32_t ch : event->text().toUcs4()) {
    Message m;
    m.kind = MessageKind::kChar;
    m.wparam = static_cast<int32_t>(ch);
    if (control->SendMessage(m) || m.wparam == 0) {
      // A dropped character leaves the text, but the key itself is still sent again.
      changed = true;
      continue;
    }
    if (static_cast<char32_t>(m.wparam) != ch) changed = true;
    const char32_t out = static_cast<char32_t>(m.wparam);
    chars += QString::fromUcs4(&out, 1);
  }
  // Nothing was altered: Qt goes on with the original event.
  if (!changed) return false;
  if (!widget) return true;
  const int qt_key = QtKeyOf(down.wparam);
  QKeyEvent again(QEvent::KeyPress, qt_key ? qt_key : event->key(),
                  event->modifiers(), chars, event->isAutoRepeat());
  Resend(again);
  return true;
}

}  // namespace vistamorph::window
