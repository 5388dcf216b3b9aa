// Controls that their component paints: an owner-drawn push button and a
// plain child painted by its component. Each paint hands the component a
// drawing context over the control's client area, a 32-bit device surface
// that our own raster code draws into, and the window system shows the
// result when the handler returns.
#ifndef VISTAMORPH_PLATFORM_WINDOW_OWNER_DRAW_H_
#define VISTAMORPH_PLATFORM_WINDOW_OWNER_DRAW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/draw.h"
#include "platform/window/window_control.h"

namespace vistamorph::window {

// What an owner-drawn button is to look like, worked out for every paint.
enum class ButtonDrawState : uint8_t {
  kNormal = 0,
  kPressed = 1,
  kDisabled = 2,
  kFocused = 3,
  kHot = 4,
};

class OwnerPaint {
 public:
  virtual ~OwnerPaint() = default;
  // Coordinates are the client area's, (0, 0) its top-left corner.
  virtual gfx::DrawContext& Context() = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The current style's push-button frame and face over `rect`, pushed in
  // or not, never with a focus or hover look; answers the area inside the
  // frame.
  virtual gfx::Rect DrawButtonFrame(const gfx::Rect& rect, bool pushed) = 0;
};

using ButtonPaintHandler =
    std::function<void(OwnerPaint& paint, ButtonDrawState state)>;
using PaintHandler = std::function<void(OwnerPaint& paint)>;

// A push button whose every paint is asked of its component; clicks (the
// mouse, or Space while it has the focus) reach OnClick. It keeps a hot flag
// while the mouse is over its client area and repaints when that changes.
std::unique_ptr<WindowControl> CreateOwnerDrawButton(
    WindowControl* parent, const std::string& caption);
void SetButtonPaintHandler(WindowControl& button, ButtonPaintHandler handler);
bool ButtonHot(const WindowControl& button);
ButtonDrawState CurrentDrawState(const WindowControl& button);

// A plain child, painted by its component only: without a handler it shows
// its colour.
std::unique_ptr<WindowControl> CreatePaintBox(WindowControl* parent);
void SetPaintHandler(WindowControl& box, PaintHandler handler);

// Asks for a repaint, the background erased first.
void Invalidate(WindowControl& control);

// Paints `control` now, as the window system would, into 32-bit pixels
// (blue, green, red, unused; rows top first): what it shows, for tests and
// for looking at a hidden control.
std::vector<uint32_t> RenderControl(WindowControl& control);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_OWNER_DRAW_H_
