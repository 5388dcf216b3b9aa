// TEdit: a one-line text field whose text passes a check on every change.
// The program's check takes digits only and puts back the last text that
// passed, with its caret, when anything else gets in.
#ifndef VISTAMORPH_UI_EDIT_H_
#define VISTAMORPH_UI_EDIT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "links/links.h"
#include "platform/window/window_control.h"
#include "ui/win.h"

namespace vistamorph {

// Digits "0" to "9" only, at least one, no sign, no blank; the value is
// built digit by digit as value x 10 + digit in wrapping 32-bit arithmetic.
std::optional<int32_t> DigitsToInteger(const std::string& text);

class TEdit : public TWin {
 public:
  explicit TEdit(window::WindowControl* parent);

  void DoKeyDown(int32_t& key) override;
  void Init() override;

  // Action: the text read from NewText (or the event) replaces the text;
  // the caret stays where it was.
  void SetText(TData& data, uint16_t index);
  // Data output: the converter's value of the text, NULL when it refuses.
  void Text(TData& data, uint16_t index);

  // The converter of this program: digits give their Integer; any other
  // text but an empty one is replaced by the last good text and caret.
  bool DigitsCheck(TData& value);

  const std::string& LastGoodText() const { return last_good_text_; }
  int32_t LastGoodCaret() const { return last_good_caret_; }
  bool ChangeDelivery() const { return change_delivery_; }

  // Turns the current text into a value, or refuses it (false). None takes
  // every text as a "String".
  bool (TEdit::*TextConverter)(TData& value) = nullptr;
  bool Password = false;
  std::string InitialText;
  bool ReadOnly = false;
  uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre
  EventLink NewText;      // data input
  EventLink OnEnter;
  EventLink OnChanged;

 private:
  bool Convert(TData& value);
  void ChangeNotification();
  // Sets the text with change delivery off, so its notice is swallowed.
  void PutText(const std::string& text);

  std::string last_good_text_;
  int32_t last_good_caret_ = 0;
  bool change_delivery_ = false;
  bool clear_after_enter_ = false;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_EDIT_H_
