// Colours as the drawing calls take them, pixel words as surfaces hold them,
// and the system colours.
#ifndef VISTAMORPH_PLATFORM_GFX_COLOR_H_
#define VISTAMORPH_PLATFORM_GFX_COLOR_H_

#include <bit>
#include <cstdint>
#include <functional>

namespace vistamorph::gfx {

static_assert(std::endian::native == std::endian::little,
              "pixel words are read as little-endian");

// 0x00BBGGRR (red in the low byte).
using ColorRef = uint32_t;
// A colour as components are given it: a ColorRef, or with the top bit set a
// system colour named by its low byte.
using Color = uint32_t;
inline constexpr Color kSystemColorFlag = 0x80000000u;
// The system colours the program names, in the one spelling.
inline constexpr Color kColorWindow = kSystemColorFlag | 5;
inline constexpr Color kColorWindowFrame = kSystemColorFlag | 6;
inline constexpr Color kColorBtnFace = kSystemColorFlag | 15;
inline constexpr Color kColorBtnShadow = kSystemColorFlag | 16;
inline constexpr Color kColorBtnHighlight = kSystemColorFlag | 20;
// What a pixel query answers outside the picture.
inline constexpr ColorRef kInvalidColor = 0xFFFFFFFF;

// A pixel word: the bytes blue, green, red, unused of a 32-bit pixel read
// as one little-endian word, i.e. 0x00RRGGBB.
inline constexpr uint32_t PixelOf(ColorRef color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}
inline constexpr ColorRef ColorOf(uint32_t pixel) {
  return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

// System colours by index (COLOR_WINDOW = 5, COLOR_BTNFACE = 15, ...). The
// window layer installs a provider with the desktop's values; until then the
// usual Windows defaults answer, and unknown indices give 0.
using SysColorProvider = std::function<ColorRef(int index)>;
void SetSysColorProvider(SysColorProvider provider);
ColorRef SysColor(int index);
ColorRef DefaultSysColor(int index);
// Resolves a system colour to its current value; other values pass unchanged.
Color ColorToRgb(Color color);

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_COLOR_H_
