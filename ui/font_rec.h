// The font description every visual component is given.
#ifndef VISTAMORPH_UI_FONT_REC_H_
#define VISTAMORPH_UI_FONT_REC_H_

#include <cstdint>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/text.h"

namespace vistamorph {

struct TFontRec {
  std::string Name;
  uint8_t Size = 0;   // points
  uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  gfx::Color Color = 0;
  uint8_t CharSet = 0;  // 0 ANSI, 1 default, 204 Cyrillic
};

TFontRec MakeFontRec(std::string name, uint8_t size, uint8_t style,
                     gfx::Color color, uint8_t char_set);

// The platform's font for the record: the same face, style, colour and
// character set, its size in pixels at `dpi` dots per inch.
gfx::Font ToFont(const TFontRec& font, int32_t dpi);

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_FONT_REC_H_
