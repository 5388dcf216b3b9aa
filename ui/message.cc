#include "ui/message.h"

#include "platform/window/dialogs.h"
#include "platform/window/window_system.h"
#include "resources/resources.h"
#include "ui/win.h"

namespace vistamorph {
namespace {

// Windows-1251 from 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F. The one
// unassigned byte, 0x98, keeps its own value.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

std::string LoadTextResource(const std::string& name) {
  std::string text;
  for (uint8_t byte : resources::FindResource(resources::kTextType, name)) {
    if (byte == 0) break;
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else if (byte < 0xC0) {
      text += CharacterText(kCp1251High[byte - 0x80]);
    } else {
      text += CharacterText(0x0410 + (byte - 0xC0));
    }
  }
  return text;
}

void TMessage::ShowMessage(TData& data, uint16_t) {
  const std::string text = ReadString(data, Message, MessageSetting);
  const std::string caption = ReadString(data, Caption, CaptionSetting);
  const int code = window::ShowMessageBox(window::MainWindow(), text, caption,
                                          Buttons, MessageIcon);
  FireEvent(OnResult, code);
  const EventLink* const kByCode[] = {
      nullptr,        &OnOkButton,     &OnCancelButton, &OnAbortButton,
      &OnRetryButton, &OnIgnoreButton, &OnYesButton,    &OnNoButton};
  if (code >= 1 && code <= 7) HandOn(data, *kByCode[code]);
}

}  // namespace vistamorph
