// The Qt side of a WindowControl, for the window layer's own files only: a
// further kind of control is a QWidget wrapped with WrapWidget, and the
// event filter turns its Qt events into the control's messages.
#ifndef VISTAMORPH_PLATFORM_WINDOW_CONTROL_IMPL_H_
#define VISTAMORPH_PLATFORM_WINDOW_CONTROL_IMPL_H_

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/window/window_control.h"

class QKeyEvent;
class QPainter;

namespace vistamorph::window {

struct ControlKindTraits {
  bool ctl3d = false;         // the kind's initial three-dimensional state
  bool draws_border = false;  // our own kinds paint a plain border
  bool tab_stop_style = false;
};

class ControlImpl : public QObject {
 public:
  ControlImpl(WindowControl* owner, QWidget* widget);
  ~ControlImpl() override;

  QWidget* widget() const { return widget_; }
  WindowControl* owner() const { return owner_; }
  // The control a widget belongs to (the widget or its nearest ancestor).
  static ControlImpl* Of(const QWidget* widget);
  static ControlImpl* Nearest(const QWidget* widget);

  // A new, empty control under `parent`, for the kinds' factories.
  static std::unique_ptr<WindowControl> NewControl(WindowControl* parent);
  // Gives `control` its widget and the kind's initial state.
  static void Attach(WindowControl* control, QWidget* widget,
                     const ControlKindTraits& traits);

  bool eventFilter(QObject* watched, QEvent* event) override;
  // Our own kinds call this at the end of their paint.
  void AfterPaint();
  // Paints what our kinds share: the border and a transparent background.
  void PaintFrame(QPainter& painter);

  bool close_from_program = false;
  std::string text;  // static texts

 private:
  bool HandleKey(QKeyEvent* event);
  bool HandleTab(QKeyEvent* event);
  bool IsKeyTarget(QEvent* event) const;

  WindowControl* owner_;
  QPointer<QWidget> widget_;
  bool resending_ = false;
};

// Makes a control of a further kind around `widget` (a child of `parent`'s
// widget, or a top-level one when `parent` is none); the control owns it.
std::unique_ptr<WindowControl> WrapWidget(WindowControl* parent,
                                          QWidget* widget,
                                          const ControlKindTraits& traits);

// The parent widget for a new child of `parent` (none: top level).
QWidget* ParentWidgetOf(WindowControl* parent);

// Destroys every top-level window, the last created first.
void DestroyTopLevelWindows();

QColor ToQColor(uint32_t color);  // 0x00BBGGRR, system colours resolved
Qt::CursorShape CursorShapeFor(uint32_t cursor);
int32_t VirtualKeyOf(const QKeyEvent* event);
int QtKeyOf(int32_t virtual_key);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_CONTROL_IMPL_H_
