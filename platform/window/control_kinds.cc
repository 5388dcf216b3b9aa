/*
 * Builds forms, panels and static texts as QWidgets tied to a WindowControl, and does the painting
 * and click reporting they share. The Create functions call EnsureKinds first, make a bare control
 * and its widget, then hand both to ControlKinds::Attach, which creates the ControlImpl, installs
 * the event filter, connects the signals and applies palette, font and border. At paint time a
 * widget finds its ControlImpl with ControlImpl::Of, draws, and ends in AfterPaint, which runs the
 * control's OnPaint. WrapWidget takes the same route through Attach for widgets made elsewhere.
 */
#include "platform/window/control_kinds.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/window/fonts.h"
#include "platform/window/internal/accessible.h"
#include "platform/window/internal/control_events.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/startup_probe.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// Our own kinds: they paint their border and text and report the paint.
class FormWidget : public QWidget {
 public:
  FormWidget() : QWidget(nullptr, Qt::Window) {}

 protected:
  // Opens no painter: a form draws no frame of its own, and Qt fills its background before this
  // runs, since auto fill is on.
  void paintEvent(QPaintEvent*) override {
    if (auto* impl = ControlImpl::Of(this)) AfterPaint(*impl);
  }
};

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (auto* impl = ControlImpl::Of(this)) {
      QPainter painter(this);
      PaintFrame(*impl, painter);
      // A widget takes one active painter at a time, so this one must end before AfterPaint runs
      // OnPaint, which may paint on the same widget.
      painter.end();
      AfterPaint(*impl);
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
    PaintFrame(*impl, painter);
    WindowControl* control = impl->owner();
    const gfx::Font& font = control->Font();
    painter.setFont(this->font());
    // ApplyPalette leaves the Disabled colour group alone, so a disabled text takes its colour
    // from there instead of from the font.
    painter.setPen(isEnabled() ? ToQColor(font.color)
                               : palette().color(QPalette::Disabled,
                                                 QPalette::WindowText));
    const int width = this->width();
    std::vector<std::string> lines;
    if (control->GetTextAlign() == TextAlign::kLeftNoWrap) {
      // The limit of 1073741824 is wider than real text, so lines are not wrapped for width.
      lines = WrapText(font, impl->text, 1 << 30);
    } else {
      lines = WrapText(font, impl->text, width);
    }
    const int spacing = LineSpacing(font);
    int y = 0;
    for (const std::string& line : lines) {
      // A line that starts inside the widget is drawn even if its foot is cut off: with height 30
      // and spacing 13, lines at 0, 13 and 26 are drawn and the one at 39 ends the loop.
      if (y >= height()) break;
      // Trailing spaces would count in the measured width and push centred and right-aligned lines
      // to the left.
      std::string shown = line;
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      const int line_width = TextWidth(font, shown);
      int x = 0;
      if (control->GetTextAlign() == TextAlign::kCenter) {
        // In a width of 100, a line of 40 starts at 30 when centred and at 60 when right-aligned;
        // a line wider than the widget gets a negative x and overhangs.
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
    AfterPaint(*impl);
  }
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // the position is checked: dragging off before letting go cancels the click.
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

// A form is a frame to a reader, named by its title; a static text a label
// with its text, the spaces that lay it out aside.
QAccessibleInterface* KindsAccessible(const QString&, QObject* object) {
  // These classes have no Q_OBJECT macro, so qobject_cast could not tell them apart. The null
  // returned at the end leaves other objects to other factories.
  if (auto* form = dynamic_cast<FormWidget*>(object)) {
    return new ControlAccessible(form, QAccessible::Window);
  }
  if (auto* panel = dynamic_cast<PanelWidget*>(object)) {
    return new ControlAccessible(panel, QAccessible::Client);
  }
  if (auto* label = dynamic_cast<StaticWidget*>(object)) {
    // The text is read when the lambda runs, so a later SetText shows up. simplified() trims the
    // ends and joins runs of spaces: "  Size:   10 " becomes "Size: 10".
    return new ControlAccessible(label, QAccessible::StaticText, [label] {
      const ControlImpl* impl = ControlImpl::Of(label);
      return impl != nullptr ? ToQ(impl->text).simplified() : QString();
    });
  }
  return nullptr;
}

void EnsureKinds() {
  EnsureWindowSystem();
  InstallAccessibleFactory(&KindsAccessible);
}

}  // namespace

std::unique_ptr<WindowControl> ControlKinds::NewControl(WindowControl* parent) {
  return std::unique_ptr<WindowControl>(new WindowControl(parent));
}

void ControlKinds::Attach(WindowControl* control, QWidget* widget,
                          const ControlKindTraits& traits) {
  // impl_ is set first because the Apply calls at the end reach the widget through it.
  control->impl_ = std::make_unique<ControlImpl>(control, widget);
  ControlImpl* impl = control->impl_.get();
  impl->SetEventFilter(std::make_unique<EventTranslator>(impl));
  // With impl as the connection's context, Qt drops the link once impl is gone, so OnDestroy runs
  // when the widget dies while its ControlImpl still lives.
  QObject::connect(widget, &QObject::destroyed, impl, [control] {
    Guarded([control] {
      if (control->OnDestroy) control->OnDestroy();
    });
  });
  // clicked covers mouse and keyboard presses of a button; other kinds must call OnClick
  // themselves, as StaticWidget does.
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, impl, [control] {
      Guarded([control] {
        if (control->OnClick) control->OnClick();
      });
    });
  }
  // The traits go in before ApplyBorder below, which reads client_edge_ to choose the border.
  control->ctl3d_ = traits.ctl3d;
  control->client_edge_ = traits.ctl3d;
  control->has_border_kind_ = traits.draws_border;
  control->tab_stop_style_ = traits.tab_stop_style;
  if (control->parent_ == nullptr) control->RegisterTopLevel();
  control->ApplyPalette();
  control->ApplyFont();
  control->ApplyBorder();
}

std::unique_ptr<WindowControl> WrapWidget(WindowControl* parent,
                                          QWidget* widget,
                                          const ControlKindTraits& traits) {
  std::unique_ptr<WindowControl> control = ControlKinds::NewControl(parent);
  ControlKinds::Attach(control.get(), widget, traits);
  return control;
}

QWidget* ParentWidgetOf(WindowControl* parent) {
  return parent != nullptr && parent->Impl() != nullptr
             ? parent->Impl()->widget()
             : nullptr;
}

void AfterPaint(const ControlImpl& impl) {
  WindowControl* control = impl.owner();
  // Called at each paint of a top-level window, not just the first.
  if (control->IsTopLevel()) ReportFirstPaint();
  Guarded([control] {
    if (control->OnPaint) control->OnPaint();
  });
}

void PaintFrame(const ControlImpl& impl, QPainter& painter) {
  QWidget* w = impl.widget();
  if (w == nullptr) return;
  if (impl.owner()->HasClientEdge()) {
    const QRect r = w->rect();
    painter.setPen(ToQColor(gfx::kColorBtnShadow));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn last, the highlight also covers the bottom-left and top-right corner pixels.
    painter.setPen(ToQColor(gfx::kColorBtnHighlight));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  } else if (impl.owner()->HasPlainBorder()) {
    painter.setPen(ToQColor(gfx::kColorWindowFrame));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the rectangle's size each way, so a 100 by 20
    // widget is drawn as 99 by 19 to keep the right and bottom edges inside.
    painter.drawRect(w->rect().adjusted(0, 0, -1, -1));
  }
}

std::unique_ptr<WindowControl> WindowControl::CreateForm(
    const std::string& title) {
  EnsureKinds();
  auto control = ControlKinds::NewControl(nullptr);
  auto* widget = new FormWidget;
  widget->setWindowTitle(ToQ(title));
  widget->setAutoFillBackground(true);
  // Activated, the window itself takes the focus, not its first control:
  // the first Tab goes to the first tab stop.
  widget->setFocus();
  ControlKinds::Attach(control.get(), widget, ControlKindTraits{});
  return control;
}

std::unique_ptr<WindowControl> WindowControl::CreateStatic(
    WindowControl* parent) {
  EnsureKinds();
  auto control = ControlKinds::NewControl(parent);
  auto* widget = new StaticWidget(ParentWidgetOf(parent));
  ControlKindTraits traits;
  traits.draws_border = true;
  ControlKinds::Attach(control.get(), widget, traits);
  widget->show();  // children start visible, as the kinds make them
  return control;
}

std::unique_ptr<WindowControl> WindowControl::CreatePanel(
    WindowControl* parent) {
  EnsureKinds();
  auto control = ControlKinds::NewControl(parent);
  auto* widget = new PanelWidget(ParentWidgetOf(parent));
  ControlKindTraits traits;
  traits.draws_border = true;
  ControlKinds::Attach(control.get(), widget, traits);
  // Without a parent the panel is a window of its own and stays hidden until SetVisible.
  if (parent != nullptr) widget->show();
  return control;
}

}  // namespace vistamorph::window
