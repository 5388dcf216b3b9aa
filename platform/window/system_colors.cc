/*
 * Answers system colour indices from a Qt palette. ResolveColor tells plain colours from flagged
 * indices; SystemColor picks a palette role for an index and packs its colour. One flag switches
 * SystemColor from the application's palette to the style's standard one. The palette is read
 * afresh on each call, so a colour fetched earlier does not follow a later change.
 */
#include "platform/window/system_colors.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace vistamorph::window {
namespace {

// Set by KeepLightPalette and never cleared, so the switch lasts for the rest of the run.
bool light_palette_kept = false;

}  // namespace

void KeepLightPalette() { light_palette_kept = true; }

bool LightPaletteKept() { return light_palette_kept; }

QPalette LightPalette() {
  const QPalette standard = QApplication::style()->standardPalette();
  QPalette palette;
  for (int g = 0; g < QPalette::NColorGroups; ++g) {
    const auto group = static_cast<QPalette::ColorGroup>(g);
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto role = static_cast<QPalette::ColorRole>(r);
      // Setting a brush also marks the role as explicitly set, so a widget given this palette does
      // not inherit that role from its parent or the application.
      palette.setBrush(group, role, standard.brush(group, role));
    }
  }
  return palette;
}

uint32_t SystemColor(int index) {
  const QPalette palette =
      light_palette_kept ? LightPalette() : QApplication::palette();
  auto get = [&palette](QPalette::ColorRole role,
                        QPalette::ColorGroup group = QPalette::Active) {
    return palette.color(group, role);
  };
  QColor c;
  switch (index) {
    // QPalette has no caption or scroll bar roles, so several indices share one role.
    case 0:   // COLOR_SCROLLBAR
    case 12:  // COLOR_APPWORKSPACE
    case 28:  // COLOR_GRADIENTINACTIVECAPTION
    case 3:   // COLOR_INACTIVECAPTION
      c = get(QPalette::Mid);
      break;
    case 1:   // COLOR_BACKGROUND
    case 2:   // COLOR_ACTIVECAPTION
    case 13:  // COLOR_HIGHLIGHT
    case 27:  // COLOR_GRADIENTACTIVECAPTION
    case 29:  // COLOR_MENUHILIGHT
      c = get(QPalette::Highlight);
      break;
    case 4:   // COLOR_MENU
    case 10:  // COLOR_ACTIVEBORDER
    case 11:  // COLOR_INACTIVEBORDER
    case 30:  // COLOR_MENUBAR
      c = get(QPalette::Window);
      break;
    case 5:  // COLOR_WINDOW
      c = get(QPalette::Base);
      break;
    case 6:  // COLOR_WINDOWFRAME
      c = get(QPalette::Shadow);
      break;
    case 7:  // COLOR_MENUTEXT
    case 8:  // COLOR_WINDOWTEXT
      c = get(QPalette::WindowText);
      break;
    case 9:   // COLOR_CAPTIONTEXT
    case 14:  // COLOR_HIGHLIGHTTEXT
      c = get(QPalette::HighlightedText);
      break;
    case 15:  // COLOR_BTNFACE
      c = get(QPalette::Button);
      break;
    case 16:  // COLOR_BTNSHADOW
      c = get(QPalette::Dark);
      break;
    case 17:  // COLOR_GRAYTEXT
      c = get(QPalette::Text, QPalette::Disabled);
      break;
    case 18:  // COLOR_BTNTEXT
      c = get(QPalette::ButtonText);
      break;
    case 19:  // COLOR_INACTIVECAPTIONTEXT
      c = get(QPalette::WindowText, QPalette::Disabled);
      break;
    case 20:  // COLOR_BTNHIGHLIGHT
      c = get(QPalette::Light);
      break;
    case 21:  // COLOR_3DDKSHADOW
      c = get(QPalette::Shadow);
      break;
    case 22:  // COLOR_3DLIGHT
      c = get(QPalette::Midlight);
      break;
    case 23:  // COLOR_INFOTEXT
      c = get(QPalette::ToolTipText);
      break;
    case 24:  // COLOR_INFOBK
      c = get(QPalette::ToolTipBase);
      break;
    case 26:  // COLOR_HOTLIGHT
      c = get(QPalette::Link);
      break;
    default:
      // Indices without a case, such as 25 or a negative one, come out as black.
      return 0;
  }
  // Red goes in the low byte: red 0x12, green 0x34 and blue 0x56 give 0x00563412.
  return static_cast<uint32_t>(c.red()) |
         (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

uint32_t ResolveColor(uint32_t color) {
  // 0x80000005 becomes SystemColor(5), the Base role; 0x80000105 gives the same, as bits 8 to 30
  // are ignored. A plain colour loses its top byte, so 0x02123456 becomes 0x00123456.
  if (color & kSystemColorFlag)
    return SystemColor(static_cast<int>(color & 0xFF));
  return color & 0x00FFFFFFu;
}

}  // namespace vistamorph::window
