// The one font record, canvases' and controls' alike. Text is the window
// layer's business: it installs a renderer here, and canvases draw and
// measure through it. Without one, text measures 0 x 0 and draws nothing.
#ifndef VISTAMORPH_PLATFORM_GFX_TEXT_H_
#define VISTAMORPH_PLATFORM_GFX_TEXT_H_

#include <cstdint>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"

namespace vistamorph::gfx {

// Style bits of a font: bold, italic, underline, strike-out.
inline constexpr uint8_t kFontBold = 1;
inline constexpr uint8_t kFontItalic = 2;
inline constexpr uint8_t kFontUnderline = 4;
inline constexpr uint8_t kFontStrikeOut = 8;

// The pixel height for a size in points: -((size x dpi + 36) div 72); 0 for
// 0.
int32_t FontHeightForSize(uint8_t size, int32_t dpi);

// A font of a canvas or a control. height < 0: the character height in
// pixels; > 0: a size in points; 0: the default height. An empty name is the
// default face.
struct Font {
  std::string name;
  int32_t height = 0;
  int32_t weight = 0;  // 0 default, 700 bold; a heavier weight is kept
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  uint8_t char_set = 1;
  Color color = 0;  // system colours resolved when drawn

  uint8_t Style() const;
  // Bold keeps a weight of 700 or more and raises a lighter one to 700; not
  // bold drops a bold weight to the default.
  void SetStyle(uint8_t style);
  bool operator==(const Font&) const = default;
};

// What a canvas draws with until told otherwise.
Font CanvasFont();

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
