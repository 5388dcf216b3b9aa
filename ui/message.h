// TMessage shows a modal message box and reports which button closed it;
// LoadTextResource gives the program's own texts.
#ifndef VISTAMORPH_UI_MESSAGE_H_
#define VISTAMORPH_UI_MESSAGE_H_

#include <cstdint>
#include <string>

#include "links/links.h"

namespace vistamorph {

class TMessage {
 public:
  // Shows the box over the main window and waits for it to close; fires
  // OnResult with the button's code, then hands on to that button's event.
  void ShowMessage(TData& data, uint16_t index);

  // Settings.
  std::string MessageSetting;
  std::string CaptionSetting;
  // 0 OK, 1 OK Cancel, 2 Yes No, 3 Yes No Cancel, 4 Retry Cancel, 5 Abort
  // Retry Ignore; any other OK.
  uint8_t Buttons = 0;
  // 1 stop, 2 question mark, 3 exclamation mark, 4 information; any other
  // none.
  uint8_t MessageIcon = 0;
  // Data inputs.
  EventLink Message;
  EventLink Caption;
  // Events.
  EventLink OnResult;
  EventLink OnOkButton;
  EventLink OnCancelButton;
  EventLink OnAbortButton;
  EventLink OnRetryButton;
  EventLink OnIgnoreButton;
  EventLink OnYesButton;
  EventLink OnNoButton;
};

// The program's text resource called `name` (matched regardless of case),
// up to its first zero byte, turned from Windows-1251 into UTF-8; "" when
// there is none.
std::string LoadTextResource(const std::string& name);

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_MESSAGE_H_
