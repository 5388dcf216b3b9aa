#include "links/links.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace vistamorph {

namespace {

// Nothing else is ordered around the switch, so relaxed access suffices.
std::atomic<bool> event_dispatch{false};

std::vector<std::pair<StartHandler, void*>>& StartHandlers() {
  static std::vector<std::pair<StartHandler, void*>> handlers;
  return handlers;
}

// The event data moves on to its next part, or becomes "NULL" when it has none.
void Consume(TData& data) {
  if (data.Next != nullptr) {
    data = TData(*data.Next);
  } else {
    data = TData::Null();
  }
}

// Rounds halves to the even neighbour whatever the FPU rounding mode is, and
// saturates at the int32 bounds (NaN gives 0) so that no value is undefined.
int32_t RealToInteger(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  if (value >= kMax) return std::numeric_limits<int32_t>::max();
  if (value <= kMin) return std::numeric_limits<int32_t>::min();
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);  // exact for every finite value
  double step = value < 0 ? -1.0 : 1.0;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
    whole += step;
  }
  if (whole >= kMax) return std::numeric_limits<int32_t>::max();
  if (whole <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(whole);
}

// The longest decimal number at the front of the text (an optional sign,
// digits, a point, an exponent); no number, or one outside double's range,
// gives 0.
double TextToReal(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
    // from_chars takes its own minus sign; a second sign is not a number.
    if (first != last && (*first == '+' || *first == '-')) return 0.0;
  }
  double value = 0.0;
  auto [end, error] =
      std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end == first) return 0.0;
  return negative ? -value : value;
}

}  // namespace

TData TData::Null() { return TData{}; }

TData TData::Integer(int32_t value) {
  TData data;
  data.Kind = static_cast<uint8_t>(DataKind::Integer);
  data.IntValue = value;
  return data;
}

TData TData::String(std::string value) {
  TData data;
  data.Kind = static_cast<uint8_t>(DataKind::String);
  data.StrValue = std::move(value);
  return data;
}

TData TData::Real(double value) {
  TData data;
  data.Kind = static_cast<uint8_t>(DataKind::Real);
  data.RealValue = value;
  return data;
}

TData TData::FromBitmap(Bitmap* value) {
  TData data;
  data.Kind = static_cast<uint8_t>(DataKind::Bitmap);
  data.BitmapValue = value;
  return data;
}

int32_t StrToInt(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps modulo 2^32 by definition.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);  // modular since C++20
}

int32_t ToInteger(const TData& data) {
  switch (data.Type()) {
    case DataKind::Integer:
      return data.IntValue;
    case DataKind::String:
      return StrToInt(data.StrValue);
    case DataKind::Real:
      return RealToInteger(data.RealValue);
    default:
      return 0;
  }
}

std::string ToText(const TData& data) {
  switch (data.Type()) {
    case DataKind::Integer:
      return std::to_string(data.IntValue);
    case DataKind::String:
      return data.StrValue;
    case DataKind::Real: {
      // The shortest text that reads back as the same number, in the "C"
      // locale whatever the process locale is.
      char buffer[32];
      auto [end, error] =
          std::to_chars(buffer, buffer + sizeof(buffer), data.RealValue);
      if (error != std::errc()) return "";
      return std::string(buffer, end);
    }
    default:
      return "";
  }
}

double ToReal(const TData& data) {
  switch (data.Type()) {
    case DataKind::Integer:
      return data.IntValue;
    case DataKind::String:
      return TextToReal(data.StrValue);
    case DataKind::Real:
      return data.RealValue;
    default:
      return 0.0;
  }
}

bool EventDispatch() { return event_dispatch.load(std::memory_order_relaxed); }

void SetEventDispatch(bool on) {
  event_dispatch.store(on, std::memory_order_relaxed);
}

void FireEvent(const EventLink& link, TData& data) {
  // A loop, not recursion: a chain of hand-ons runs at constant stack depth.
  // The link is copied because an action may hand on to any link at all.
  EventLink current = link;
  while (current.Connected() && EventDispatch()) {
    current.method(current.target, data, current.index);
    if ((data.Kind & kHandOnMark) == 0) return;
    data.Kind &= static_cast<uint8_t>(~kHandOnMark);
    if (data.HandOnLink == nullptr) return;
    current = *data.HandOnLink;
  }
}

void FireEvent(const EventLink& link) {
  TData data = TData::Null();
  FireEvent(link, data);
}

void FireEvent(const EventLink& link, int32_t value) {
  TData data = TData::Integer(value);
  FireEvent(link, data);
}

void FireEvent(const EventLink& link, const std::string& value) {
  TData data = TData::String(value);
  FireEvent(link, data);
}

void FireEvent(const EventLink& link, Bitmap* value) {
  TData data = TData::FromBitmap(value);
  FireEvent(link, data);
}

void FireCopy(const EventLink& link, const TData& data) {
  TData copy = data;
  FireEvent(link, copy);
}

// The firing loop keeps a pointer to `link`, so it must be a component's own
// field, never a temporary.
void HandOn(TData& data, const EventLink& link) {
  data.Kind = static_cast<uint8_t>(DataKind::Null) | kHandOnMark;
  data.HandOnLink = &link;
}

void HandOn(TData& data, const EventLink& link, const TData& value) {
  data = value;
  data.Kind |= kHandOnMark;
  data.HandOnLink = &link;
}

void HandOn(TData& data, const EventLink& link, const std::string& text) {
  data = TData::String(text);
  data.Kind |= kHandOnMark;
  data.HandOnLink = &link;
}

void ReadPoint(const EventLink& link, TData& data) {
  if (link.Connected() && EventDispatch()) {
    link.method(link.target, data, link.index);
  }
}

std::string ReadString(TData& data, const EventLink& input,
                       const std::string& setting) {
  if (input.Connected()) {
    TData answer = TData::Null();
    ReadPoint(input, answer);
    if (answer.Type() != DataKind::Break) return ToText(answer);
  }
  if (!setting.empty() || data.IsNull()) return setting;
  std::string text = ToText(data);
  Consume(data);
  return text;
}

int32_t ReadInteger(TData& data, const EventLink& input, int32_t setting) {
  if (input.Connected()) {
    TData answer = TData::Null();
    ReadPoint(input, answer);
    if (answer.Type() != DataKind::Break) return ToInteger(answer);
  }
  if (setting != 0 || data.IsNull()) return setting;
  int32_t value = ToInteger(data);
  Consume(data);
  return value;
}

TData ReadData(TData& data, const EventLink& input, const TData& setting) {
  if (input.Connected()) {
    TData answer = TData::Null();
    ReadPoint(input, answer);
    answer.Next = nullptr;
    if (answer.Type() != DataKind::Break) return answer;
  }
  if (!setting.IsNull()) return setting;
  TData result = data;
  result.Next = nullptr;
  // A single-part value stays in place; only a multi-part one moves on.
  if (data.IsNull()) {
    data.Next = nullptr;
  } else if (data.Next != nullptr) {
    data = TData(*data.Next);
  }
  return result;
}

Bitmap* ReadBitmap(TData& data, const EventLink& input) {
  if (input.Connected()) {
    TData answer = TData::Null();
    ReadPoint(input, answer);
    if (answer.Type() != DataKind::Break) {
      return answer.Type() == DataKind::Bitmap ? answer.BitmapValue : nullptr;
    }
  }
  if (data.Type() != DataKind::Bitmap) return nullptr;
  Bitmap* bitmap = data.BitmapValue;
  Consume(data);
  return bitmap;
}

int32_t ReadIntegerPlain(const EventLink& input) {
  TData answer = TData::Null();
  ReadPoint(input, answer);
  return ToInteger(answer);
}

bool CompareData(const TData& a, const TData& b, uint8_t compare_kind) {
  if (compare_kind > static_cast<uint8_t>(CompareKind::NotEqual)) return false;
  auto kind = static_cast<CompareKind>(compare_kind);
  auto ordered = [kind](auto x, auto y) {
    switch (kind) {
      case CompareKind::Equal:
        return x == y;
      case CompareKind::Less:
        return x < y;
      case CompareKind::Greater:
        return x > y;
      case CompareKind::LessOrEqual:
        return x <= y;
      case CompareKind::GreaterOrEqual:
        return x >= y;
      case CompareKind::NotEqual:
        return x != y;
    }
    return false;
  };
  switch (a.Type()) {
    case DataKind::Integer:
      return ordered(a.IntValue, ToInteger(b));
    case DataKind::Real:
      return ordered(a.RealValue, ToReal(b));
    case DataKind::String: {
      std::string other = ToText(b);
      // Texts are equal byte for byte but ordered by their lengths alone.
      if (kind == CompareKind::Equal) return a.StrValue == other;
      if (kind == CompareKind::NotEqual) return a.StrValue != other;
      return ordered(a.StrValue.size(), other.size());
    }
    default:
      return false;
  }
}

void THub::SetCount(uint8_t count) { Outputs.assign(count, EventLink{}); }

void THub::Fire(TData& data, uint16_t /*index*/) {
  const TData arrived = data;
  for (size_t i = 0; i < Outputs.size(); ++i) FireCopy(Outputs[i], arrived);
}

void TIf_else::Compare(TData& data, uint16_t /*index*/) {
  const TData arrived = data;
  TData a = ReadData(data, Operand1, Operand1Setting);
  TData b = ReadData(data, Operand2, Operand2Setting);
  HandOn(data, CompareData(a, b, CompareKind) ? OnTrue : OnFalse, arrived);
}

void AddStartHandler(StartHandler handler, void* object) {
  StartHandlers().emplace_back(handler, object);
}

void RunStartHandlers() {
  // By index, with each entry copied out: a handler may register another,
  // which then runs in its turn before the list is emptied.
  auto& handlers = StartHandlers();
  for (size_t i = 0; i < handlers.size(); ++i) {
    auto [handler, object] = handlers[i];
    if (handler != nullptr) handler(object);
  }
  handlers.clear();
}

}  // namespace vistamorph
