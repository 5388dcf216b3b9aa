// Our values as Qt takes them and Qt's as we take them: text, colours,
// fonts, cursors, keys and mouse input. For the window layer's own files.
// Whatever reads the desktop (colours, fonts) needs the application object.
#ifndef VISTAMORPH_PLATFORM_WINDOW_INTERNAL_QT_CONVERT_H_
#define VISTAMORPH_PLATFORM_WINDOW_INTERNAL_QT_CONVERT_H_

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <string>

#include "platform/gfx/text.h"
#include "platform/window/control_types.h"

class QKeyEvent;

namespace vistamorph::window {

inline QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

QColor ToQColor(uint32_t color);  // 0x00BBGGRR, system colours resolved

// The installed face drawn for `name`: the face itself when installed, else
// the substitute chosen for it (one that holds Cyrillic and keeps the
// program's captions wrapping where they should), else `name`.
std::string ResolveFontFamily(const std::string& name);
// The one way a font of ours becomes a Qt font; `dpi` turns a size in points
// into pixels.
QFont ToQFont(const gfx::Font& font, int32_t dpi);

Qt::CursorShape CursorShapeFor(uint32_t cursor);
int32_t VirtualKeyOf(const QKeyEvent* event);
int QtKeyOf(int32_t virtual_key);

// A mouse message's lparam: y in the high half, x in the low half.
int32_t PackPosition(const QPointF& pos);
// A mouse message's key flags.
uint32_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
// 1 left, 2 right, 3 middle, 0 others.
int32_t ButtonNumber(Qt::MouseButton button);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_INTERNAL_QT_CONVERT_H_
