// The values the window layer and its users exchange: messages, frames and
// icons; a font is a gfx::Font. No Qt, and no behaviour beyond the values
// themselves.
#ifndef VISTAMORPH_PLATFORM_WINDOW_CONTROL_TYPES_H_
#define VISTAMORPH_PLATFORM_WINDOW_CONTROL_TYPES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vistamorph::window {

enum class MessageKind : uint8_t {
  kOther = 0,
  kFocusIn,
  kFocusOut,
  kMove,
  kResize,
  kActivate,  // wparam: 1 active, 0 inactive
  kClose,     // lparam: 0 asked by the user, 1 by the program
  kShow,
  kHide,
  kKeyDown,  // wparam: virtual key code
  kKeyUp,
  kChar,  // wparam: the character's code point
  kMouseDown,
  kMouseMove,
  kMouseUp,
  kMouseWheel,
  kDblClick,
  kMouseEnter,
  kMouseLeave,
  kDropFiles,  // files: the dropped paths in the drop's order
};

// Mouse key flags in the low half of a mouse message's wparam.
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;

// Virtual key codes the program itself looks at.
inline constexpr int32_t kVkTab = 9;
inline constexpr int32_t kVkReturn = 13;
inline constexpr int32_t kVkShift = 16;
inline constexpr int32_t kVkControl = 17;
inline constexpr int32_t kVkMenu = 18;
inline constexpr int32_t kVkEscape = 27;
inline constexpr int32_t kVkSpace = 32;
inline constexpr int32_t kVkPrior = 33;  // Page Up
inline constexpr int32_t kVkNext = 34;   // Page Down
inline constexpr int32_t kVkUp = 38;
inline constexpr int32_t kVkDown = 40;

struct Message {
  MessageKind kind = MessageKind::kOther;
  // Keys: the key code or character. Mouse: key flags in the low half, the
  // wheel delta (multiples of 120) in the high half.
  int32_t wparam = 0;
  // Mouse: y in the high half, x in the low half. Close: 1 when the program
  // asked for it.
  int32_t lparam = 0;
  int32_t button = 0;  // mouse: 1 left, 2 right, 3 middle
  int32_t x = 0;
  int32_t y = 0;
  std::vector<std::string> files;
};

// Returns true when the message is consumed: the window system then skips its
// own handling (a close does not happen, a key does not reach the control).
using MessageHandler = std::function<bool(Message&)>;

struct MouseInput {
  int32_t button = 0;  // 1 left, 2 right, 3 middle; 0 for moves
  int32_t wparam = 0;  // as in Message
  int32_t lparam = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The frame of a top-level window.
struct FrameSpec {
  bool caption = true;
  bool sizeable = true;
  bool minimize_box = true;
  bool maximize_box = true;
  bool system_menu = true;
  bool tool = false;
  bool dialog_frame = false;
  bool operator==(const FrameSpec&) const = default;
};

// Straight 32-bit pixels, blue, green, red, alpha, rows top first.
struct IconImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
};

// How a static text lays out its lines.
enum class TextAlign : uint8_t { kLeftNoWrap, kLeft, kRight, kCenter };

struct Margins {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_CONTROL_TYPES_H_
