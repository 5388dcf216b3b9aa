// The Qt side of a WindowControl, for the window layer's own files: the
// widget, the control it belongs to, and the little state the Qt side keeps.
// It knows the control only by name; the kinds (control_kinds.h) wire the
// two together.
#ifndef VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_IMPL_H_
#define VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_IMPL_H_

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

namespace vistamorph::window {

class WindowControl;

class ControlImpl : public QObject {
 public:
  ControlImpl(WindowControl* owner, QWidget* widget);
  ~ControlImpl() override;

  QWidget* widget() const { return widget_; }
  WindowControl* owner() const { return owner_; }
  // The control a widget belongs to (the widget or its nearest ancestor).
  static ControlImpl* Of(const QWidget* widget);
  static ControlImpl* Nearest(const QWidget* widget);

  // The object that turns the widget's Qt events into the control's
  // messages; owned here, and taken off the widget before it goes.
  void SetEventFilter(std::unique_ptr<QObject> filter);

  bool close_from_program = false;
  // Set while a key changed by a handler is sent to the widget again.
  bool resending = false;
  std::string text;  // static texts

 private:
  WindowControl* owner_;
  QPointer<QWidget> widget_;
  std::unique_ptr<QObject> filter_;
};

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_IMPL_H_
