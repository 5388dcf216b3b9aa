// The desktop's system colours, read from the application's palette. Both
// need the application object.
#ifndef VISTAMORPH_PLATFORM_WINDOW_SYSTEM_COLORS_H_
#define VISTAMORPH_PLATFORM_WINDOW_SYSTEM_COLORS_H_

#include <cstdint>

class QPalette;

namespace vistamorph::window {

// The top bit marks a system colour; its low byte is the index.
inline constexpr uint32_t kSystemColorFlag = 0x80000000u;

// System colour `index` (COLOR_WINDOW = 5, COLOR_BTNFACE = 15, ...) from the
// current palette, as 0x00BBGGRR.
uint32_t SystemColor(int index);
// A colour with the top bit set names a system colour by its low byte.
uint32_t ResolveColor(uint32_t color);

// For a program whose window is designed on a light palette (white areas,
// blue text on the system window colour): from now on its controls and the
// system colours come from LightPalette, whatever the desktop's palette;
// dialogs and message boxes keep the desktop's.
void KeepLightPalette();
bool LightPaletteKept();
// The style's standard palette, every role of every group set.
QPalette LightPalette();

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_SYSTEM_COLORS_H_
