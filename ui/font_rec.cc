/*
 * Plain copies from arguments to record to platform font; the point size alone is worked out, into
 * a pixel height for the given dpi, and SetStyle takes the style bits as one byte.
 */
#include "ui/font_rec.h"

#include <utility>

namespace vistamorph {

TFontRec MakeFontRec(std::string name, uint8_t size, uint8_t style,
                     gfx::Color color, uint8_t char_set) {
  TFontRec font;
  font.Name = std::move(name);
  font.Size = size;
  font.Style = style;
  font.Color = color;
  font.CharSet = char_set;
  return font;
}

gfx::Font ToFont(const TFontRec& font, int32_t dpi) {
  gfx::Font out;
  out.name = font.Name;
  out.height = gfx::FontHeightForSize(font.Size, dpi);
  out.SetStyle(font.Style);
  out.char_set = font.CharSet;
  out.color = font.Color;
  return out;
}

}  // namespace vistamorph
