/*
 * Converts colours, fonts, mouse input and key codes between the program's numbers and Qt's types.
 * Most functions stand alone; ToQFont goes through ResolveFontFamily, which remembers its answers
 * for the life of the process. VirtualKeyOf and QtKeyOf share the table kKeys, and a code of 0 has
 * a meaning of its own: no such key from QtKeyOf, a swallowed key in the messages.
 */
#include "platform/window/internal/qt_convert.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/window/system_colors.h"

namespace vistamorph::window {
namespace {

// Faces for the program's two fonts where they are not installed. Each holds
// the Cyrillic letters itself (a face that borrows them from another one
// makes the captions too wide), and each keeps every caption on the lines it
// has: "Размер картинки" on one line of 100 pixels in bold 12 px, the drop
// hint on three lines of 99 in bold 13 px.
struct Substitute {
  const char* name;
  const char* face;
};
constexpr Substitute kSubstitutes[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"Comic Sans MS", "PT Sans"},
};

}  // namespace

// Red is the lowest byte: a resolved 0x000080FF gives red 255, green 128, blue 0.
QColor ToQColor(uint32_t color) {
  const uint32_t rgb = ResolveColor(color);
  return QColor(static_cast<int>(rgb & 0xFF),
                static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

// Lists the installed families just for a name not met before, so a font installed later goes
// unnoticed for names already asked. Names compare without case, but the substitute's face must be
// listed exactly: "comic sans ms" becomes "PT Sans" if the first is missing and the second is
// there.
std::string ResolveFontFamily(const std::string& name) {
  static auto* cache = new std::map<std::string, std::string>;
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  const QStringList families = QFontDatabase::families();
  std::string face = name;
  if (!families.contains(QString::fromStdString(name), Qt::CaseInsensitive)) {
    for (const Substitute& s : kSubstitutes) {
      if (QString::fromUtf8(s.name).compare(QString::fromStdString(name),
                                            Qt::CaseInsensitive) == 0 &&
          families.contains(QString::fromUtf8(s.face))) {
        face = s.face;
      }
    }
  }
  cache->emplace(name, face);
  return face;
}

QFont ToQFont(const gfx::Font& font, int32_t dpi) {
  QFont f = QApplication::font();
  if (!font.name.empty()) {
    f.setFamilies({QString::fromStdString(ResolveFontFamily(font.name))});
  }
  // A positive height is a size that dpi turns into pixels, a negative one is already pixels (-13
  // gives 13), and 0 keeps the size of the application font. The cap at 255 keeps the cast to
  // uint8_t from wrapping: 256 would become 0.
  const int32_t pixels =
      font.height > 0
          ? gfx::FontHeightForSize(
                static_cast<uint8_t>(std::min(font.height, 255)), dpi)
          : font.height;
  if (pixels != 0) f.setPixelSize(std::max(1, std::abs(pixels)));
  f.setWeight(font.weight == 0 ? QFont::Normal
                               : static_cast<QFont::Weight>(
                                     std::clamp(font.weight, 1, 1000)));
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  f.setStrikeOut(font.strike_out);
  return f;
}

int32_t PackPosition(const QPointF& pos) {
  // x is masked so that a negative one does not overwrite y: x = -1, y = 2 gives 0x0002FFFF.
  const int32_t x = static_cast<int32_t>(pos.x());
  const int32_t y = static_cast<int32_t>(pos.y());
  return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                              (static_cast<uint32_t>(x) & 0xFFFF));
}

uint32_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= kMkLButton;
  if (buttons & Qt::RightButton) keys |= kMkRButton;
  if (buttons & Qt::MiddleButton) keys |= kMkMButton;
  if (mods & Qt::ShiftModifier) keys |= kMkShift;
  if (mods & Qt::ControlModifier) keys |= kMkControl;
  return keys;
}

int32_t ButtonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 3;
    default:
      return 0;
  }
}

Qt::CursorShape CursorShapeFor(uint32_t cursor) {
  switch (cursor) {
    case 19:  // the quality edit's
    case 32513:
      return Qt::IBeamCursor;
    case 45:  // the About button's
    case 32649:
      return Qt::PointingHandCursor;
    case 32514:
      return Qt::WaitCursor;
    case 32515:
      return Qt::CrossCursor;
    case 32516:
      return Qt::UpArrowCursor;
    case 32640:
    case 32646:
      return Qt::SizeAllCursor;
    case 32642:
      return Qt::SizeFDiagCursor;
    case 32643:
      return Qt::SizeBDiagCursor;
    case 32644:
      return Qt::SizeHorCursor;
    case 32645:
      return Qt::SizeVerCursor;
    case 32648:
      return Qt::ForbiddenCursor;
    case 32650:
      return Qt::BusyCursor;
    case 32651:
      return Qt::WhatsThisCursor;
    default:
      return Qt::ArrowCursor;
  }
}

namespace {

struct KeyPair {
  int qt;
  int32_t vk;
};

// Both directions take the first match, so order matters where a code repeats: 9 goes back to
// Key_Tab and not Key_Backtab, 13 to Key_Return and not Key_Enter.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Meta, 91},
    {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD},
    {Qt::Key_Period, 0xBE},
    {Qt::Key_Slash, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},
};

// Letter keys of other layouts, by their X11 key code on a standard keyboard.
int32_t VirtualKeyOfScanCode(quint32 code) {
  // Each string lists a row of keys from left to right, and kFirst holds the key code of its first
  // key. Code 26 is 2 past 24 in the second row: 'E'. A code outside the rows gives 0.
  static const char kRows[][14] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL",
                                   "ZXCVBNM"};
  static const quint32 kFirst[] = {10, 24, 38, 52};
  for (int row = 0; row < 4; ++row) {
    const quint32 n = static_cast<quint32>(std::strlen(kRows[row]));
    if (code >= kFirst[row] && code < kFirst[row] + n) {
      return kRows[row][code - kFirst[row]];
    }
  }
  return 0;
}

}  // namespace

// Qt's values for A to Z and 0 to 9 are the character codes and pass as they are; keypad digits
// get their own range, so keypad 5 is 0x65.
int32_t VirtualKeyOf(const QKeyEvent* event) {
  const int key = event->key();
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    return keypad ? 0x60 + (key - Qt::Key_0) : key;
  }
  // Must come before the table, which knows some of these keys only by their main keyboard codes:
  // minus is 0x6D on the keypad, 0xBD otherwise.
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk:
        return 0x6A;
      case Qt::Key_Plus:
        return 0x6B;
      case Qt::Key_Minus:
        return 0x6D;
      case Qt::Key_Period:
        return 0x6E;
      case Qt::Key_Slash:
        return 0x6F;
      default:
        break;
    }
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  for (const KeyPair& pair : kKeys) {
    if (pair.qt == key) return pair.vk;
  }
  // A letter of another alphabet has a Qt key outside A to Z, so its place on the keyboard
  // decides: key code 38 gives 'A' whatever letter it types.
  if (int32_t vk = VirtualKeyOfScanCode(event->nativeScanCode())) return vk;
  // A key with no code of its own must not read as a swallowed one (0).
  return 0xFF;
}

// Not a full inverse of VirtualKeyOf: keypad codes and 0xFF give 0, and the key handler then keeps
// the key it had.
int QtKeyOf(int32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= 112 && vk < 112 + 24) return Qt::Key_F1 + (vk - 112);
  for (const KeyPair& pair : kKeys) {
    if (pair.vk == vk) return pair.qt;
  }
  return 0;
}

}  // namespace vistamorph::window
