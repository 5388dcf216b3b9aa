// Turns a control's Qt events into its messages: keys (with Tab moving the
// focus), the mouse, focus, geometry, showing, activation, closing and file
// drop. For the window layer's own files.
#ifndef VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_EVENTS_H_
#define VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_EVENTS_H_

#include <QObject>
#include <optional>

class QDropEvent;
class QMimeData;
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
  // Whether the drag of `data` under way is taken.
  bool Takes(const QMimeData* data);
  bool IsKeyTarget(QEvent* event) const;
  // A key handler changed the key: the widget gets the changed one.
  void Resend(QKeyEvent& event);
  // The window manager reports the frame some time after the map.
  void FitWhileFrameSettles();

  WindowControl* Owner() const;

  ControlImpl* impl_;
  // Whether the drag under way is taken, decided at its DragEnter: the
  // drop filter may read every dragged file, and the moves come by the
  // hundred. Forgotten when the drag leaves or drops.
  std::optional<bool> drag_takes_;
};

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CONTROL_EVENTS_H_
