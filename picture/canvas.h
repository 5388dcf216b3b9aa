// A drawing surface over a Bitmap (through a memory drawing context) or over
// a context someone else owns (a window's). Tools are made on first use.
#ifndef VISTAMORPH_PICTURE_CANVAS_H_
#define VISTAMORPH_PICTURE_CANVAS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/rect.h"
#include "platform/gfx/text.h"

namespace vistamorph {

using gfx::Color;
using gfx::ColorToRgb;
using gfx::Rect;

enum class BrushStyle : uint8_t { Solid = 0, Clear = 1 };
enum class PenStyle : uint8_t { Solid = 0, Null = 5 };
enum class PenMode : uint8_t { Copy = 13, Xor = 7, Not = 6 };

struct Brush {
  Color color = 0xFFFFFF;
  BrushStyle style = BrushStyle::Solid;
};

struct Pen {
  Color color = 0;
  PenStyle style = PenStyle::Solid;
  int32_t width = 1;
  PenMode mode = PenMode::Copy;
};

using gfx::Font;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct TextSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

class Canvas {
 public:
  // A canvas over `context` (not owned), or over none yet.
  explicit Canvas(gfx::DrawContext* context = nullptr);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The drawing context. A bitmap canvas that was unbound binds itself again
  // here; with nothing to draw on, a context without a surface answers, so
  // drawing does nothing.
  gfx::DrawContext& Handle();
  bool HandleAllocated() const { return context_ != nullptr; }
  // Binds a context someone else owns; none unbinds.
  void SetHandle(gfx::DrawContext* context);

  // Kept by the canvas and given to every context it is bound to.
  gfx::StretchMode GetStretchMode() const { return stretch_mode_; }
  void SetStretchMode(gfx::StretchMode mode);

  Brush& GetBrush();
  bool HasBrush() const { return brush_ != nullptr; }
  Pen& GetPen();
  Font& GetFont();
  // What FillRect uses without a brush object (a window's colour).
  void SetDefaultColor(Color color) { default_color_ = color; }

  // Fills with the brush (or the default colour without one).
  void FillRect(const Rect& rect);
  // Outline with the pen, inside filled with the brush.
  void Rectangle(const Rect& rect);
  void MoveTo(int32_t x, int32_t y) { pen_pos_ = {x, y}; }
  Point PenPos() const { return pen_pos_; }

  // Through the window layer's text renderer; without one, text draws
  // nothing and measures 0 x 0. DrawText answers the text height.
  int DrawText(const std::string& text, Rect& rect, uint32_t format);
  TextSize TextExtent(const std::string& text);

 private:
  friend class Bitmap;

  // A bitmap canvas: asked to bind it again when it was unbound.
  void* owner_ = nullptr;
  void (*rebind_)(void* owner) = nullptr;
  gfx::DrawContext* context_ = nullptr;
  std::unique_ptr<gfx::DrawContext> own_context_;
  gfx::Surface* previous_selection_ = nullptr;
  gfx::DrawContext idle_;
  gfx::StretchMode stretch_mode_ = gfx::StretchMode::COLORONCOLOR;
  std::unique_ptr<Brush> brush_;
  std::unique_ptr<Pen> pen_;
  std::unique_ptr<Font> font_;
  Color default_color_ = 0xFFFFFF;
  Point pen_pos_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_CANVAS_H_
