// Turns a control's Qt events into its messages: keys (with Tab moving the
// focus), the mouse, focus, geometry, showing, activation, closing and file
// drop. For the window layer's own files.
#ifndef VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_EVENTS_H_
#define VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_EVENTS_H_

#include <QObject>

class QDropEvent;
class QEvent;
class QKeyEvent;

namespace vistamorph::window {

class ControlImpl;
class WindowControl;

// The event filter of one control's widget.
class EventTranslator : public QObject {
 public:
  explicit EventTranslator(ControlImpl* impl) : impl_(impl) {}

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Each answers whether the event is consumed.
  bool Translate(QEvent* event);
  bool HandleKey(QKeyEvent* event);
  bool HandleTab(QKeyEvent* event);
  bool HandleMouse(QEvent* event);
  bool HandleClose(QEvent* event);
  bool HandleDrag(QDropEvent* event);
  bool HandleDrop(QDropEvent* event);
  bool IsKeyTarget(QEvent* event) const;
  // A key handler changed the key: the widget gets the changed one.
  void Resend(QKeyEvent& event);
  // The window manager reports the frame some time after the map.
  void FitWhileFrameSettles();

  WindowControl* Owner() const;

  ControlImpl* impl_;
};

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_EVENTS_H_
