/*
 * Converts point sizes and style bits for fonts, supplies the starting canvas font, and holds the
 * one renderer pointer, null until SetTextRenderer installs something.
 */
#include "platform/gfx/text.h"

namespace vistamorph::gfx {
namespace {
TextRenderer* g_renderer = nullptr;
}  // namespace

int32_t FontHeightForSize(uint8_t size, int32_t dpi) {
  // Adding 36, half of 72, rounds to the nearest pixel: 11 points at 96 dpi give (1056 + 36) / 72
  // = 15, returned as -15.
  return -((static_cast<int32_t>(size) * dpi + 36) / 72);
}

uint8_t Font::Style() const {
  uint8_t style = 0;
  if (weight >= 700) style |= kFontBold;
  if (italic) style |= kFontItalic;
  if (underline) style |= kFontUnderline;
  if (strike_out) style |= kFontStrikeOut;
  return style;
}

void Font::SetStyle(uint8_t style) {
  if (style & kFontBold) {
    if (weight < 700) weight = 700;
  } else if (weight >= 700) {
    weight = 0;
  }
  italic = (style & kFontItalic) != 0;
  underline = (style & kFontUnderline) != 0;
  strike_out = (style & kFontStrikeOut) != 0;
}

Font CanvasFont() {
  Font font;
  font.name = "MS Sans Serif";
  font.height = 8;
  return font;
}

void SetTextRenderer(TextRenderer* renderer) { g_renderer = renderer; }
TextRenderer* GetTextRenderer() { return g_renderer; }

}  // namespace vistamorph::gfx
