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
  // text but an empty one is replaced by the last good text and caret. A
  // keystroke or paste that would give such a text is refused outright.
  bool DigitsCheck(TData& value);

  // Leaving the field puts the range's limit in for a number below it or
  // for an empty text; then OnChanged fires with what is shown.
  bool DoMessage(window::Message& message) override;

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
  // With MaxValue above MinValue the value is kept within them, and the text
  // shows the value used: a number typed past MaxValue shows MaxValue at
  // once; an empty text or one below MinValue shows MinValue when the field
  // is left, or when the value is read.
  int32_t MinValue = 0;
  int32_t MaxValue = 0;
  EventLink NewText;  // data input
  EventLink OnEnter;
  EventLink OnChanged;

 private:
  bool Convert(TData& value);
  void ChangeNotification();
  // Sets the text with change delivery off, so its notice is swallowed.
  void PutText(const std::string& text);
  bool HasRange() const { return MaxValue > MinValue; }
  // Shows `value` in place of the text, caret at its end, silently.
  void Show(int32_t value);
  // An empty text or a number below the range becomes MinValue; returns
  // whether the text changed.
  bool RaiseToMin();

  std::string last_good_text_;
  int32_t last_good_caret_ = 0;
  bool change_delivery_ = false;
  bool clear_after_enter_ = false;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_EDIT_H_
