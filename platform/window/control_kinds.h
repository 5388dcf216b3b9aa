// Making controls of each kind, for the window layer's own files: a kind is
// a QWidget wrapped with WrapWidget, which gives it its control, its event
// translation and the kind's initial state.
#ifndef VISTAMORPH_PLATFORM_WINDOW_CONTROL_KINDS_H_
#define VISTAMORPH_PLATFORM_WINDOW_CONTROL_KINDS_H_

#include <memory>

#include "platform/window/window_control.h"

class QPainter;
class QWidget;

namespace vistamorph::window {

class ControlImpl;

struct ControlKindTraits {
  bool ctl3d = false;         // the kind's initial three-dimensional state
  bool draws_border = false;  // our own kinds paint a plain border
  bool tab_stop_style = false;
};

// WindowControl's friend for making controls.
class ControlKinds {
 public:
  // A new, empty control under `parent`.
  static std::unique_ptr<WindowControl> NewControl(WindowControl* parent);
  // Gives `control` its widget and the kind's initial state.
  static void Attach(WindowControl* control, QWidget* widget,
                     const ControlKindTraits& traits);
};

// Makes a control of a further kind around `widget` (a child of `parent`'s
// widget, or a top-level one when `parent` is none); the control owns it.
std::unique_ptr<WindowControl> WrapWidget(WindowControl* parent,
                                          QWidget* widget,
                                          const ControlKindTraits& traits);

// The parent widget for a new child of `parent` (none: top level).
QWidget* ParentWidgetOf(WindowControl* parent);

// Our own kinds call this at the end of their paint.
void AfterPaint(const ControlImpl& impl);
// Paints what our kinds share: the border and a transparent background.
void PaintFrame(const ControlImpl& impl, QPainter& painter);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_CONTROL_KINDS_H_
