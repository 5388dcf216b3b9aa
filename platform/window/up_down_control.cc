/*
 * Draws two arrows and turns presses on them into steps of a bounded position. A mouse press steps
 * at once and starts a timer that drives Repeat; Step clamps the position and reports through
 * Notify. Release, hiding and disabling end the press through Cancel, but of these only release
 * sends kSbEndScroll. UpDownAccessible offers the arrows to screen readers and presses them with
 * Click. The free getters and setters reach the widget through UpDownOf.
 */
#include "platform/window/up_down_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>

#include "platform/window/control_kinds.h"
#include "platform/window/internal/accessible.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

class UpDownWidget : public QWidget {
 public:
  enum class Part : uint8_t { kNone, kUp, kDown };

  UpDownWidget(QWidget* parent, bool vertical)
      : QWidget(parent), vertical_(vertical) {
    setFocusPolicy(Qt::NoFocus);
    connect(&repeat_, &QTimer::timeout, this,
            [this] { Guarded([this] { Repeat(); }); });
  }

  bool vertical() const { return vertical_; }

  // A click on `part` as a reader's press gives it: one step and the end.
  void Click(Part part) {
    // Refused while the mouse holds an arrow, so the notices of two presses cannot mix. Neither
    // pressed_ nor the timer is touched, so nothing is drawn sunken or repeats.
    if (!isEnabled() || pressed_ != Part::kNone) return;
    Guarded([this, part] {
      Step(part);
      Notify(kSbEndScroll);
    });
  }

  // On the screen.
  QRect ScreenRect(Part part) const {
    const QRect r = PartRect(part);
    return QRect(mapToGlobal(r.topLeft()), r.size());
  }

  // The limits may stand in either order; Step and SetUpDownPosition sort them. Changing one can
  // leave position outside the range until the next step: at 50 with limits of 0 and 20, an up
  // step of 1 computes 51 and clamps to 20.
  int32_t min = 0;
  int32_t max = 100;
  int32_t position = 0;
  int32_t increment = 1;
  std::function<void(int32_t)> handler;
  QString up_name;
  QString down_name;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    ControlImpl* impl = ControlImpl::Of(this);
    if (impl != nullptr) PaintFrame(*impl, painter);
    for (Part part : {Part::kUp, Part::kDown}) PaintPart(painter, part);
    // Ended here so that no painter is active on the widget when AfterPaint runs.
    painter.end();
    if (impl != nullptr) AfterPaint(*impl);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || pressed_ != Part::kNone) return;
    const Part part = PartAt(event->position().toPoint());
    if (part == Part::kNone) return;
    pressed_ = part;
    over_pressed_ = true;
    update();
    // The first wait is the style's threshold; Repeat then switches to its repeat rate. The timer
    // starts before the first step, so a handler that disables or hides the control during that
    // step stops it through Cancel.
    repeat_.start(style()->styleHint(
        QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, this));
    Guarded([this] { Step(pressed_); });
  }
  // A quick second click is one more press.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const Part at = PartAt(event->position().toPoint());
    if (at != hot_) {
      hot_ = at;
      update();
    }
    // Off the pressed arrow the repeats pause and the arrow shows raised.
    const bool over = pressed_ != Part::kNone && at == pressed_;
    if (over != over_pressed_) {
      over_pressed_ = over;
      update();
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || pressed_ == Part::kNone) return;
    // A release off the arrow ends the press as well. Cancel comes before the notice, so the
    // handler finds the control already at rest.
    Cancel();
    Guarded([this] { Notify(kSbEndScroll); });
  }
  void leaveEvent(QEvent*) override {
    if (hot_ == Part::kNone) return;
    hot_ = Part::kNone;
    update();
  }
  // A control that goes away or is switched off drops its press silently.
  void hideEvent(QHideEvent*) override { Cancel(); }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) Cancel();
    QWidget::changeEvent(event);
  }

 private:
  // Must split the control as PartRect does, or clicks would hit the wrong arrow. An odd pixel
  // goes to the second half: at height 21 the up arrow has rows 0 to 9, the down arrow 10 to 20.
  Part PartAt(const QPoint& p) const {
    if (!rect().contains(p)) return Part::kNone;
    if (vertical_) return p.y() < height() / 2 ? Part::kUp : Part::kDown;
    return p.x() < width() / 2 ? Part::kDown : Part::kUp;
  }

  QRect PartRect(Part part) const {
    if (vertical_) {
      const int half = height() / 2;
      return part == Part::kUp ? QRect(0, 0, width(), half)
                               : QRect(0, half, width(), height() - half);
    }
    const int half = width() / 2;
    return part == Part::kDown ? QRect(0, 0, half, height())
                               : QRect(half, 0, width() - half, height());
  }

  void PaintPart(QPainter& painter, Part part) {
    const bool sunken = part == pressed_ && over_pressed_;
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = PartRect(part);
    // initFrom reports hover and focus for the whole widget; both are cleared, and hover is put
    // back just for the arrow under the pointer.
    button.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    button.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    if (part == hot_ && isEnabled()) button.state |= QStyle::State_MouseOver;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &painter,
                           this);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.state = button.state;
    arrow.rect = button.rect.adjusted(1, 1, -1, -1);
    if (sunken) arrow.rect.translate(1, 1);
    QStyle::PrimitiveElement element;
    if (vertical_) {
      element = part == Part::kUp ? QStyle::PE_IndicatorArrowUp
                                  : QStyle::PE_IndicatorArrowDown;
    } else {
      element = part == Part::kUp ? QStyle::PE_IndicatorArrowRight
                                  : QStyle::PE_IndicatorArrowLeft;
    }
    style()->drawPrimitive(element, &arrow, &painter, this);
  }

  // The up arrow heads for max even when max is below min: with min 100, max 0 and increment 5, up
  // takes 50 to 45. With 0 to 100, it takes 98 to 100, not 103. The sum is 64-bit because position
  // plus increment can overflow 32 bits. The notice goes out even if the position did not change.
  void Step(Part part) {
    const int64_t lo = std::min(min, max);
    const int64_t hi = std::max(min, max);
    int64_t delta = increment;
    if (max < min) delta = -delta;
    if (part == Part::kDown) delta = -delta;
    position = static_cast<int32_t>(
        std::clamp(static_cast<int64_t>(position) + delta, lo, hi));
    Notify(kSbThumbPosition);
  }

  // While the pointer is off the pressed arrow the timer keeps running and only the step is
  // skipped, so repeats resume when it returns.
  void Repeat() {
    if (pressed_ == Part::kNone) {
      repeat_.stop();
      return;
    }
    repeat_.setInterval(style()->styleHint(
        QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, this));
    if (over_pressed_) Step(pressed_);
  }

  // Sends no notice; mouseReleaseEvent adds its own. Without a press it just stops the timer and
  // skips the repaint.
  void Cancel() {
    repeat_.stop();
    if (pressed_ == Part::kNone) return;
    pressed_ = Part::kNone;
    over_pressed_ = false;
    update();
  }

  void Notify(int32_t code) {
    if (!handler) return;
    // The handler may replace itself while it runs: hold this one.
    const std::function<void(int32_t)> h = handler;
    h(code);
  }

  bool vertical_;
  QTimer repeat_;
  Part pressed_ = Part::kNone;
  Part hot_ = Part::kNone;
  // True while the pointer is on the arrow being held; decides both the sunken look and whether a
  // tick steps.
  bool over_pressed_ = false;
};

// To a reader the arrows are two buttons inside the control, in the order
// they stand, each pressed as a click presses it.
class UpDownAccessible : public ControlAccessible {
 public:
  explicit UpDownAccessible(UpDownWidget* widget)
      : ControlAccessible(widget, QAccessible::Grouping), widget_(widget) {}

 protected:
  std::vector<QAccessibleInterface*> Children() const override {
    using Part = UpDownWidget::Part;
    // Vertical: up above down; horizontal: down on the left.
    const Part first = widget_->vertical() ? Part::kUp : Part::kDown;
    const Part second = first == Part::kUp ? Part::kDown : Part::kUp;
    return {Arrow(first), Arrow(second)};
  }

 private:
  QAccessibleInterface* Arrow(UpDownWidget::Part part) const {
    // The closures below hold the widget, not this accessible object. They read the name and
    // rectangle when called, so later renaming or resizing shows through.
    UpDownWidget* widget = widget_;
    const bool up = part == UpDownWidget::Part::kUp;
    return OwnedPart(
        up ? QStringLiteral("up") : QStringLiteral("down"), [widget, part, up] {
          PartAccessible::Traits traits;
          traits.role = QAccessible::Button;
          traits.name = [widget, up] {
            return up ? widget->up_name : widget->down_name;
          };
          traits.rect = [widget, part] { return widget->ScreenRect(part); };
          traits.press = [widget, part] { widget->Click(part); };
          return new PartAccessible(widget, std::move(traits));
        });
  }

  UpDownWidget* widget_;
};

// UpDownWidget has no Q_OBJECT, so its meta-object carries QWidget's class name; the cast
// identifies it instead. Other objects get null.
QAccessibleInterface* UpDownAccessibleOf(const QString&, QObject* object) {
  auto* widget = dynamic_cast<UpDownWidget*>(object);
  return widget != nullptr ? new UpDownAccessible(widget) : nullptr;
}

// Null once the window is destroyed or when the control is of another kind. Setters then do
// nothing, and getters return 0, false or an empty string.
UpDownWidget* UpDownOf(const WindowControl& control) {
  if (!control.Exists()) return nullptr;
  return dynamic_cast<UpDownWidget*>(control.Impl()->widget());
}

}  // namespace

std::unique_ptr<WindowControl> CreateUpDown(WindowControl* parent,
                                            bool vertical) {
  EnsureWindowSystem();
  InstallAccessibleFactory(&UpDownAccessibleOf);
  auto* widget = new UpDownWidget(ParentWidgetOf(parent), vertical);
  std::unique_ptr<WindowControl> control =
      WrapWidget(parent, widget, ControlKindTraits{});
  // Qt does not by itself show a child added to a visible parent. A control without a parent stays
  // hidden.
  if (parent != nullptr) widget->show();
  return control;
}

bool UpDownVertical(const WindowControl& control) {
  const UpDownWidget* w = UpDownOf(control);
  return w != nullptr && w->vertical();
}

void SetUpDownMax(WindowControl& control, int32_t max) {
  if (UpDownWidget* w = UpDownOf(control)) w->max = max;
}

void SetUpDownMin(WindowControl& control, int32_t min) {
  if (UpDownWidget* w = UpDownOf(control)) w->min = min;
}

int32_t UpDownMax(const WindowControl& control) {
  const UpDownWidget* w = UpDownOf(control);
  return w != nullptr ? w->max : 0;
}

int32_t UpDownMin(const WindowControl& control) {
  const UpDownWidget* w = UpDownOf(control);
  return w != nullptr ? w->min : 0;
}

void SetUpDownPosition(WindowControl& control, int32_t position) {
  UpDownWidget* w = UpDownOf(control);
  if (w == nullptr) return;
  // std::clamp needs its lower bound first, hence the sorting: with min 100 and max 0, position
  // 150 becomes 100. Unlike a step, this sends no notice.
  w->position =
      std::clamp(position, std::min(w->min, w->max), std::max(w->min, w->max));
}

int32_t UpDownPosition(const WindowControl& control) {
  const UpDownWidget* w = UpDownOf(control);
  return w != nullptr ? w->position : 0;
}

void SetUpDownIncrement(WindowControl& control, int32_t increment) {
  // A negative increment swaps the arrows' directions; with zero, steps are still reported.
  if (UpDownWidget* w = UpDownOf(control)) w->increment = increment;
}

int32_t UpDownIncrement(const WindowControl& control) {
  const UpDownWidget* w = UpDownOf(control);
  return w != nullptr ? w->increment : 0;
}

void SetUpDownArrowNames(WindowControl& control, const std::string& up,
                         const std::string& down) {
  if (UpDownWidget* w = UpDownOf(control)) {
    w->up_name = ToQ(up);
    w->down_name = ToQ(down);
  }
}

std::string UpDownArrowName(const WindowControl& control, bool up) {
  const UpDownWidget* w = UpDownOf(control);
  if (w == nullptr) return {};
  return (up ? w->up_name : w->down_name).toStdString();
}

void SetUpDownScrollHandler(WindowControl& control,
                            std::function<void(int32_t code)> handler) {
  // An empty handler turns the notices off. One replaced while it runs finishes its call, and the
  // new one gets the next notice.
  if (UpDownWidget* w = UpDownOf(control)) w->handler = std::move(handler);
}

}  // namespace vistamorph::window
