/*
 * Runs a text field that can be limited to whole numbers between MinValue and MaxValue. Each
 * change notice passes through Convert and, if the text is acceptable, fires OnChanged. Text
 * written by PutText or Show is muted through change_delivery_, so it does not come back as a
 * user's change. last_number_ holds the last settled number in range; FillIn and StepBase fall
 * back on it when the field is empty or out of range.
 */
#include "ui/edit.h"

#include <algorithm>
#include <iterator>

#include "platform/window/edit_control.h"

namespace vistamorph {

using window::EditAlign;
using window::WindowControl;

// Accepts digits only, with no sign or spaces; an empty text gives no number. The sum is unsigned,
// so long inputs wrap instead of overflowing: "4294967297" gives 1.
std::optional<int32_t> DigitsToInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(value);
}

TEdit::TEdit(WindowControl* parent) : TWin(parent) {}

void TEdit::Init() {
  SetControl(window::CreateEdit(ParentControl(), {Password, ReadOnly}));
  static constexpr EditAlign kAligns[] = {EditAlign::kLeft, EditAlign::kRight,
                                          EditAlign::kCenter};
  // Alignment indexes the table, 1 being right and 2 centre; a value beyond it falls back to left.
  window::SetEditAlign(*control_, Alignment < std::size(kAligns)
                                      ? kAligns[Alignment]
                                      : EditAlign::kLeft);
  TWin::Init();
  window::SetEditChangeHandler(*control_, [this] { ChangeNotification(); });
  // Set only for the digits converter. Empty text must pass, or the field could not be cleared for
  // retyping.
  if (TextConverter == &TEdit::DigitsCheck) {
    window::SetEditInputCheck(*control_, [](const std::string& text) {
      return text.empty() || DigitsToInteger(text).has_value();
    });
  }
  // Its notice finds change delivery off: the first text is not checked.
  window::SetEditText(*control_, InitialText);
  if (const std::optional<int32_t> first = DigitsToInteger(InitialText)) {
    if (HasRange() && *first >= MinValue && *first <= MaxValue) {
      last_number_ = *first;
    }
  }
}

bool TEdit::Convert(TData& value) {
  if (TextConverter == nullptr) {
    value = TData::String(window::EditText(*control_));
    return true;
  }
  return (this->*TextConverter)(value);
}

// Remembers each good text and caret so that a bad edit can be undone. The appended "0" tells
// empty from wrong: "" becomes "0" and stays, "1a" becomes "1a0" and is put back.
bool TEdit::DigitsCheck(TData& value) {
  const std::string text = window::EditText(*control_);
  const int32_t caret = window::EditCaret(*control_);
  if (const std::optional<int32_t> number = DigitsToInteger(text)) {
    last_good_text_ = text;
    last_good_caret_ = caret;
    value = TData::Integer(*number);
    return true;
  }
  // An empty text may stay; anything else that is not digits goes back.
  if (!DigitsToInteger(text + "0")) {
    PutText(last_good_text_);
    window::SetEditCaret(*control_, last_good_caret_);
  }
  return false;
}

void TEdit::PutText(const std::string& text) {
  change_delivery_ = false;
  window::SetEditText(*control_, text);
}

void TEdit::Show(int32_t value) {
  const std::string text = std::to_string(value);
  PutText(text);
  window::SetEditCaret(*control_, static_cast<int32_t>(text.size()));
  // Switched on by hand, so the mute ends with this call even if no notice came to lift it.
  change_delivery_ = true;
  if (HasRange() && value >= MinValue && value <= MaxValue) {
    last_number_ = value;
  }
}

// Replaces an empty or too low number and returns true only if it did; callers then report
// last_number_, which Show has just updated. With 10 to 100 and 25 settled, leaving the field at
// "3" brings back 25.
bool TEdit::FillIn() {
  if (!HasRange() || control_ == nullptr) return false;
  TData value;
  if (Convert(value) && ToInteger(value) >= MinValue) return false;
  // Text that is present but did not convert is left as it is.
  if (!window::EditText(*control_).empty() && value.IsNull()) return false;
  // A field emptied to type a number in was not asked for the worst one.
  Show(last_number_ >= MinValue ? last_number_ : MinValue);
  return true;
}

int32_t TEdit::StepBase() {
  TData value;
  if (Convert(value)) {
    const int32_t shown = ToInteger(value);
    if (shown >= MinValue && shown <= MaxValue) return shown;
  }
  return last_number_ >= MinValue ? last_number_ : MinValue;
}

void TEdit::ChangeNotification() {
  if (change_delivery_) {
    TData value;
    if (Convert(value)) {
      // Only the upper limit acts during typing. With 10 to 100, "5" may still become "50", so low
      // numbers wait for FillIn.
      if (HasRange() && ToInteger(value) > MaxValue) {
        Show(MaxValue);
        // Read again so that the event carries the limit now shown, not the number typed.
        Convert(value);
      }
      FireEvent(OnChanged, value);
    }
  }
  // A mute covers one notice; the next one is delivered again.
  change_delivery_ = true;
}

void TEdit::Settle() {
  if (!HasRange() || control_ == nullptr) return;
  // Read without the converter: looking is not a check.
  const std::optional<int32_t> shown =
      DigitsToInteger(window::EditText(*control_));
  if (shown && *shown >= MinValue && *shown <= MaxValue) last_number_ = *shown;
}

bool TEdit::DoMessage(window::Message& message) {
  // The number found on entry becomes the one to fall back on if the field is left empty.
  if (message.kind == window::MessageKind::kFocusIn) Settle();
  if (message.kind == window::MessageKind::kFocusOut) {
    if (FillIn()) {
      FireEvent(OnChanged, last_number_);
    } else {
      Settle();
    }
  }
  return TWin::DoMessage(message);
}

void TEdit::SetText(TData& data, uint16_t) {
  if (control_ == nullptr) return;
  // Tells a DoKeyDown that is still inside its OnEnter event not to empty the field.
  clear_after_enter_ = false;
  const int32_t caret = window::EditCaret(*control_);
  const std::string text = ReadString(data, NewText, std::string());
  window::SetEditText(*control_, text);
  window::SetEditCaret(*control_, caret);
  Settle();
}

void TEdit::Text(TData& data, uint16_t) {
  if (control_ == nullptr) return;
  // The value used is the one shown.
  if (FillIn()) FireEvent(OnChanged, last_number_);
  TData value;
  data = Convert(value) ? value : TData::Null();
  Settle();
}

void TEdit::DoKeyDown(int32_t& key) {
  int32_t step = 0;
  switch (key) {
    case window::kVkUp:
      step = 1;
      break;
    case window::kVkDown:
      step = -1;
      break;
    case window::kVkPrior:
      step = 10;
      break;
    case window::kVkNext:
      step = -10;
      break;
    default:
      break;
  }
  if (step != 0 && HasRange() && control_ != nullptr && !ReadOnly) {
    // The keys step as the arrows beside the field do.
    const int32_t base = StepBase();
    // With 0 to 100 and 95 shown, Page Up gives 100, not 105. At a limit the event still fires,
    // with the same number.
    const int32_t next = std::clamp(base + step, MinValue, MaxValue);
    Show(next);
    FireEvent(OnChanged, next);
    key = 0;
    return;
  }
  if (!OnEnter.Connected() || key != window::kVkReturn) {
    TWin::DoKeyDown(key);
    return;
  }
  TData value;
  if (control_ != nullptr && Convert(value)) {
    // Set before the event, since a handler may call SetText, which resets it.
    clear_after_enter_ = true;
    FireEvent(OnEnter, value);
    // A SetText meanwhile keeps its text.
    if (clear_after_enter_) PutText("");
  }
  key = 0;
}

}  // namespace vistamorph
