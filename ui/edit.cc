#include "ui/edit.h"

#include <iterator>

#include "platform/window/edit_control.h"

namespace vistamorph {

using window::EditAlign;
using window::WindowControl;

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
  window::SetEditAlign(*control_, Alignment < std::size(kAligns)
                                      ? kAligns[Alignment]
                                      : EditAlign::kLeft);
  TWin::Init();
  window::SetEditChangeHandler(*control_, [this] { ChangeNotification(); });
  if (TextConverter == &TEdit::DigitsCheck) {
    window::SetEditInputCheck(*control_, [](const std::string& text) {
      return text.empty() || DigitsToInteger(text).has_value();
    });
  }
  // Its notice finds change delivery off: the first text is not checked.
  window::SetEditText(*control_, InitialText);
}

bool TEdit::Convert(TData& value) {
  if (TextConverter == nullptr) {
    value = TData::String(window::EditText(*control_));
    return true;
  }
  return (this->*TextConverter)(value);
}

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
  change_delivery_ = true;
}

bool TEdit::RaiseToMin() {
  if (!HasRange() || control_ == nullptr) return false;
  TData value;
  if (Convert(value) && ToInteger(value) >= MinValue) return false;
  if (!window::EditText(*control_).empty() && value.IsNull()) return false;
  Show(MinValue);
  return true;
}

void TEdit::ChangeNotification() {
  if (change_delivery_) {
    TData value;
    if (Convert(value)) {
      if (HasRange() && ToInteger(value) > MaxValue) {
        Show(MaxValue);
        Convert(value);
      }
      FireEvent(OnChanged, value);
    }
  }
  change_delivery_ = true;
}

bool TEdit::DoMessage(window::Message& message) {
  if (message.kind == window::MessageKind::kFocusOut && RaiseToMin()) {
    FireEvent(OnChanged, MinValue);
  }
  return TWin::DoMessage(message);
}

void TEdit::SetText(TData& data, uint16_t) {
  if (control_ == nullptr) return;
  clear_after_enter_ = false;
  const int32_t caret = window::EditCaret(*control_);
  const std::string text = ReadString(data, NewText, std::string());
  window::SetEditText(*control_, text);
  window::SetEditCaret(*control_, caret);
}

void TEdit::Text(TData& data, uint16_t) {
  if (control_ == nullptr) return;
  // The value used is the one shown.
  if (RaiseToMin()) FireEvent(OnChanged, MinValue);
  TData value;
  data = Convert(value) ? value : TData::Null();
}

void TEdit::DoKeyDown(int32_t& key) {
  if (!OnEnter.Connected() || key != window::kVkReturn) {
    TWin::DoKeyDown(key);
    return;
  }
  TData value;
  if (control_ != nullptr && Convert(value)) {
    clear_after_enter_ = true;
    FireEvent(OnEnter, value);
    // A SetText meanwhile keeps its text.
    if (clear_after_enter_) PutText("");
  }
  key = 0;
}

}  // namespace vistamorph
