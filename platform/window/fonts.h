// Faces, pixel heights and the word-wrapped layout of static texts.
#ifndef VISTAMORPH_PLATFORM_WINDOW_FONTS_H_
#define VISTAMORPH_PLATFORM_WINDOW_FONTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_control.h"

namespace vistamorph::window {

// The installed face drawn for `name`: the face itself when installed, else
// the substitute chosen for it (one that holds Cyrillic and keeps the
// program's captions wrapping where they should), else `name`.
std::string ResolveFontFamily(const std::string& name);

// The font height for a size in points: -((size x dpi + 36) div 72); 0 for 0.
int32_t FontHeightForSize(uint8_t size, int32_t dpi);

// The lines a static text shows: broken at blanks (and at line breaks) so
// that each line, trailing blanks aside, fits `width` pixels; a word wider
// than the line stands alone. The blanks at a break are dropped.
std::vector<std::string> WrapText(const FontState& font,
                                  const std::string& text, int32_t width);
int32_t TextWidth(const FontState& font, const std::string& text);
int32_t LineSpacing(const FontState& font);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_FONTS_H_
