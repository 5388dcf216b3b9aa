// The measures and the word-wrapped layout of static texts. Measuring needs
// the application object.
#ifndef VISTAMORPH_PLATFORM_WINDOW_FONTS_H_
#define VISTAMORPH_PLATFORM_WINDOW_FONTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/text.h"

namespace vistamorph::window {

// The lines a static text shows: broken at blanks (and at line breaks) so
// that each line, trailing blanks aside, fits `width` pixels; a word wider
// than the line stands alone. The blanks at a break are dropped.
std::vector<std::string> WrapText(const gfx::Font& font,
                                  const std::string& text, int32_t width);
int32_t TextWidth(const gfx::Font& font, const std::string& text);
int32_t LineSpacing(const gfx::Font& font);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_FONTS_H_
