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

  // Leaving the field puts the number that stood before back in for a
  // number below the range or for an empty text; then OnChanged fires.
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
  // once; an empty text or one below MinValue shows again the number that
  // stood in the field before it was edited (MinValue if none) when the
  // field is left, or when the value is read. Up and Down step it by 1, Page Up
  // and Page Down by 10, within the range, and OnChanged tells the new number.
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
  // An empty text or a number below the range becomes the last number
  // shown; returns whether the text changed.
  bool FillIn();
  // The number shown, when within the range, becomes the one an emptied
  // field goes back to: on entering and leaving the field, on a read and
  // when the program sets the text; keystrokes on the way do not count.
  void Settle();
  // The number the step keys start from: the one shown, or the last one.
  int32_t StepBase();

  std::string last_good_text_;
  int32_t last_good_caret_ = 0;
  bool change_delivery_ = false;
  bool clear_after_enter_ = false;
  // The number within the range that last stood in the field; 0 before any.
  int32_t last_number_ = 0;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_EDIT_H_
