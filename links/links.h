// The link model every component talks through: the value record TData, wired
// connections (EventLink), firing with hand-on, the fallback readers, and the
// two small logic components THub and TIf_else.
#ifndef VISTAMORPH_LINKS_LINKS_H_
#define VISTAMORPH_LINKS_LINKS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vistamorph {

class Bitmap;

// A scoped name shadows nothing, but gcc's -Wshadow takes Color here for a
// shadow of the picture colour type when picture/bitmap.h comes first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class DataKind : uint8_t {
  Null = 0,
  Integer = 1,
  String = 2,
  Data = 3,
  Combo = 4,
  StrList = 5,
  Icon = 6,
  Real = 7,
  Color = 8,
  Script = 9,
  Stream = 10,
  Bitmap = 11,
  Wave = 12,
  Array = 13,
  ComboEx = 14,
  Font = 15,
  Matrix = 16,
  Jpeg = 17,
  Menu = 18,
  Code = 19,
  Object = 20,
  Break = 21,
};
#pragma GCC diagnostic pop

// Bit 7 of TData::kind: the firing loop is to fire hand_on_link next.
inline constexpr uint8_t kHandOnMark = 0x80;

struct EventLink;

// A plain value: copying copies the text and only refers to the bitmap and
// Next. Field names follow the record's own.
struct TData {
  uint8_t Kind =
      static_cast<uint8_t>(DataKind::Null);  // DataKind | kHandOnMark
  int32_t IntValue = 0;
  std::string StrValue;
  double RealValue = 0.0;
  const EventLink* HandOnLink = nullptr;
  TData* Next = nullptr;
  // A 32-bit field cannot hold a pointer here, so a "Bitmap" value keeps its
  // reference in a field of its own.
  Bitmap* BitmapValue = nullptr;

  // The kind without the hand-on mark.
  DataKind Type() const { return static_cast<DataKind>(Kind & ~kHandOnMark); }
  bool IsNull() const { return Type() == DataKind::Null; }

  static TData Null();
  static TData Integer(int32_t value);
  static TData String(std::string value);
  static TData Real(double value);
  static TData FromBitmap(Bitmap* value);
};

int32_t ToInteger(const TData& data);
std::string ToText(const TData& data);
double ToReal(const TData& data);

// Optional sign, then digits up to the first non-digit; wraps modulo 2^32.
int32_t StrToInt(const std::string& text);

// Every action and data output has this shape.
using LinkMethod = void (*)(void* target, TData& data, uint16_t index);

struct EventLink {
  LinkMethod method = nullptr;
  void* target = nullptr;
  uint16_t index = 0;

  bool Connected() const { return method != nullptr; }
};

inline EventLink MakeLink(uint16_t index, LinkMethod method, void* target) {
  return EventLink{method, target, index};
}

// MakeLink<&TResize::Resize>(resize600) builds the thunk for a member action
// `void T::Action(TData&, uint16_t)`, so the wiring stays type-checked.
template <auto Member, typename T>
EventLink MakeLink(T& target, uint16_t index = 0) {
  return EventLink{[](void* t, TData& data, uint16_t i) {
                     (static_cast<T*>(t)->*Member)(data, i);
                   },
                   &target, index};
}

// The one process-wide switch; an atomic so that worker threads may read it.
bool EventDispatch();
void SetEventDispatch(bool on);

void FireEvent(const EventLink& link, TData& data);
void FireEvent(const EventLink& link);  // with "NULL"
void FireEvent(const EventLink& link, int32_t value);
void FireEvent(const EventLink& link, const std::string& value);
void FireEvent(const EventLink& link, Bitmap* value);
// Fires with a private copy; the caller's value never changes.
void FireCopy(const EventLink& link, const TData& data);

// The last step of an action that passes its event on to `link`. The firing
// loop keeps the address of `link`, so it must be a component's own field.
void HandOn(TData& data, const EventLink& link);
void HandOn(TData& data, const EventLink& link, const TData& value);
void HandOn(TData& data, const EventLink& link, const std::string& text);

void ReadPoint(const EventLink& link, TData& data);
std::string ReadString(TData& data, const EventLink& input,
                       const std::string& setting);
int32_t ReadInteger(TData& data, const EventLink& input, int32_t setting);
TData ReadData(TData& data, const EventLink& input, const TData& setting);
Bitmap* ReadBitmap(TData& data, const EventLink& input);
int32_t ReadIntegerPlain(const EventLink& input);

enum class CompareKind : uint8_t {
  Equal = 0,
  Less = 1,
  Greater = 2,
  LessOrEqual = 3,
  GreaterOrEqual = 4,
  NotEqual = 5,
};

bool CompareData(const TData& a, const TData& b, uint8_t compare_kind);

// Fans one event out to its outputs, first to last, each with its own copy.
class THub {
 public:
  void SetCount(uint8_t count);
  void Fire(TData& data, uint16_t index);

  std::vector<EventLink> Outputs;
};

// Steers an event to OnTrue or OnFalse by comparing two operands.
class TIf_else {
 public:
  void Compare(TData& data, uint16_t index);

  uint8_t CompareKind = 0;  // a vistamorph::CompareKind value
  TData Operand1Setting;
  TData Operand2Setting;
  EventLink Operand2;
  EventLink Operand1;
  EventLink OnTrue;
  EventLink OnFalse;
};

// Procedures that Start runs once, in the order of registration.
using StartHandler = void (*)(void* object);
void AddStartHandler(StartHandler handler, void* object);
// Runs every registered handler in order, then empties the list.
void RunStartHandlers();

}  // namespace vistamorph

#endif  // VISTAMORPH_LINKS_LINKS_H_
