// Text is the window layer's business: it installs a renderer here, and
// canvases draw and measure through it. Without one, text measures 0 x 0 and
// draws nothing.
#ifndef VISTAMORPH_PLATFORM_GFX_TEXT_H_
#define VISTAMORPH_PLATFORM_GFX_TEXT_H_

#include <cstdint>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"

namespace vistamorph::gfx {

// A canvas's font. height < 0: the character height in pixels; > 0: a size
// in points; 0: the default.
struct Font {
  std::string face = "MS Sans Serif";
  int32_t height = 8;
  uint8_t style = 0;  // bold 1, italic 2, underline 4, strike-out 8
  Color color = 0;    // system colours resolved when drawn
  uint8_t charset = 1;
};

struct TextExtentResult {
  int32_t width = 0;
  int32_t height = 0;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  virtual TextExtentResult Measure(const Font& font,
                                   const std::string& text) = 0;
  // Draws `text` (UTF-8) into `rect` of the context with Windows DrawText
  // format flags; `opaque` fills the text's background with `background`.
  // Answers the height of the text drawn.
  virtual int Draw(DrawContext& context, const Font& font,
                   const std::string& text, Rect& rect, uint32_t format,
                   bool opaque, ColorRef background) = 0;
};

// Not owned; none uninstalls.
void SetTextRenderer(TextRenderer* renderer);
TextRenderer* GetTextRenderer();

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_TEXT_H_
