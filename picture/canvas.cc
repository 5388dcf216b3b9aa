/*
 * Paints rectangles and text on the bound context, creating brush, pen and font when first asked
 * for. Painting goes through Handle, which has the owner bind again or falls back to idle_. The
 * stretch mode is stored here and handed on at each SetHandle.
 */
#include "picture/canvas.h"

#include <algorithm>

#include "platform/gfx/text.h"

namespace vistamorph {

Canvas::Canvas(gfx::DrawContext* context) : context_(context) {
  if (context_ != nullptr) context_->SetStretchMode(stretch_mode_);
}

Canvas::~Canvas() = default;

gfx::DrawContext& Canvas::Handle() {
  // rebind_ has to set context_ itself; the next test catches the case where it could not. An
  // owner_ without a rebind_ would call a null pointer.
  if (context_ == nullptr && owner_ != nullptr) rebind_(owner_);
  if (context_ == nullptr) return idle_;
  return *context_;
}

void Canvas::SetHandle(gfx::DrawContext* context) {
  context_ = context;
  if (context_ != nullptr) context_->SetStretchMode(stretch_mode_);
}

void Canvas::SetStretchMode(gfx::StretchMode mode) {
  stretch_mode_ = mode;
  if (context_ != nullptr) context_->SetStretchMode(mode);
}

Brush& Canvas::GetBrush() {
  if (brush_ == nullptr) {
    brush_ = std::make_unique<Brush>();
    // Starting from the default colour keeps FillRect painting the same after the brush appears;
    // later default colours no longer reach it.
    brush_->color = default_color_;
  }
  return *brush_;
}

Pen& Canvas::GetPen() {
  if (pen_ == nullptr) pen_ = std::make_unique<Pen>();
  return *pen_;
}

Font& Canvas::GetFont() {
  if (font_ == nullptr) font_ = std::make_unique<Font>(gfx::CanvasFont());
  return *font_;
}

void Canvas::FillRect(const Rect& rect) {
  Color color = default_color_;
  if (brush_ != nullptr) {
    if (brush_->style == BrushStyle::Clear) return;
    color = brush_->color;
  }
  gfx::FillRect(Handle(), rect.left, rect.top, rect.right, rect.bottom,
                ColorToRgb(color) & 0xFFFFFF);
}

void Canvas::Rectangle(const Rect& rect) {
  gfx::DrawContext& context = Handle();
  const Pen& pen = GetPen();
  // Widths below 1 count as 1; a Null pen gives 0, so the fill covers the whole rectangle.
  int32_t w = pen.style == PenStyle::Null ? 0 : std::max(pen.width, 1);
  Brush& brush = GetBrush();
  if (brush.style != BrushStyle::Clear) {
    gfx::FillRect(context, rect.left + w, rect.top + w, rect.right - w,
                  rect.bottom - w, ColorToRgb(brush.color) & 0xFFFFFF);
  }
  if (w == 0) return;
  gfx::ColorRef line = ColorToRgb(pen.color) & 0xFFFFFF;
  // Top and bottom strips span the full width and the sides fit between them: for 0 to 10 with w
  // 2, the sides run from 2 to 8.
  gfx::FillRect(context, rect.left, rect.top, rect.right, rect.top + w, line);
  gfx::FillRect(context, rect.left, rect.bottom - w, rect.right, rect.bottom,
                line);
  gfx::FillRect(context, rect.left, rect.top + w, rect.left + w,
                rect.bottom - w, line);
  gfx::FillRect(context, rect.right - w, rect.top + w, rect.right,
                rect.bottom - w, line);
}

int Canvas::DrawText(const std::string& text, Rect& rect, uint32_t format) {
  gfx::TextRenderer* renderer = gfx::GetTextRenderer();
  if (renderer == nullptr) return 0;
  // Looks at brush_ directly, since GetBrush would create a solid brush and turn the text opaque.
  bool opaque = brush_ != nullptr && brush_->style != BrushStyle::Clear;
  gfx::ColorRef back =
      ColorToRgb(opaque ? brush_->color : default_color_) & 0xFFFFFF;
  return renderer->Draw(Handle(), GetFont(), text, rect, format, opaque, back);
}

TextSize Canvas::TextExtent(const std::string& text) {
  gfx::TextRenderer* renderer = gfx::GetTextRenderer();
  if (renderer == nullptr) return {};
  gfx::TextExtentResult size = renderer->Measure(GetFont(), text);
  return {size.width, size.height};
}

}  // namespace vistamorph
