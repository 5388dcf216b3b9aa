/*
 * Exercises the link layer end to end: firing, handing on, the fallback readers, the conversions,
 * comparison, the hub, the if-else and the start handlers. Small recording structs are wired in
 * through MakeLink as targets; they log what reaches them, and ExpectSame checks those records
 * against the expected values. Firing and reading through a link depend on the process-wide
 * dispatch switch, so those tests use a fixture that turns it on and off again, while conversions,
 * comparison and start handlers do without it. The reader tests are tables that check the returned
 * value and also what is left of the event afterwards. Links keep bare pointers to their targets,
 * so a target has to outlive the firing.
 */
#include "links/links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vistamorph {
namespace {

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Bitmaps are only referred to here, never touched, so any address will do.
int bitmap_storage[2];
// Two distinct addresses let a test tell which of two bitmaps came through, for instance when the
// answer holds one and the event the other.
Bitmap* const kBitmapA = reinterpret_cast<Bitmap*>(&bitmap_storage[0]);
Bitmap* const kBitmapB = reinterpret_cast<Bitmap*>(&bitmap_storage[1]);

// Makes a value that carries nothing but its kind, for kinds such as Break and Color that have no
// factory function in TData.
TData Kind(DataKind kind) {
  TData data;
  data.Kind = static_cast<uint8_t>(kind);
  return data;
}

// Stores the pointer without copying the part, so the variable behind next must outlive the
// returned value and its copies.
TData WithNext(TData data, TData* next) {
  data.Next = next;
  return data;
}

// Compares the fields that a value carries; HandOnLink is checked separately.
void ExpectSame(const TData& actual, const TData& expected) {
  // The raw byte is compared rather than Type(), so a hand-on mark left set would fail the check.
  EXPECT_EQ(actual.Kind, expected.Kind);
  EXPECT_EQ(actual.IntValue, expected.IntValue);
  EXPECT_EQ(actual.StrValue, expected.StrValue);
  EXPECT_EQ(actual.BitmapValue, expected.BitmapValue);
  // Next is compared by address: an equal part stored elsewhere does not count as the same.
  EXPECT_EQ(actual.Next, expected.Next);
  // NaN is unequal even to itself, so an expected NaN needs a test of its own.
  if (std::isnan(expected.RealValue)) {
    EXPECT_TRUE(std::isnan(actual.RealValue));
  } else {
    EXPECT_EQ(actual.RealValue, expected.RealValue);
  }
}

// An action that records every value and index it is fired with.
struct Sink {
  // Stores copies, so later changes to the event do not alter the record. It leaves the data
  // unmarked, which makes the firing loop return after this call.
  void Take(TData& data, uint16_t index) {
    seen.push_back(data);
    indices.push_back(index);
  }
  std::vector<TData> seen;
  std::vector<uint16_t> indices;
};

// A plain function in the LinkMethod shape, for the MakeLink overload that takes index, method and
// target separately instead of building a thunk.
void TakeFree(void* target, TData& data, uint16_t index) {
  static_cast<Sink*>(target)->Take(data, index);
}

// A data output: answers `value`, or leaves the reader's value alone.
struct Output {
  // With fills off the reader's own Null value stays as it was. That is not a Break, so the reader
  // takes it as an answer and tries no fallback.
  void Answer(TData& data, uint16_t) {
    ++calls;
    if (fills) data = value;
  }
  bool fills = true;
  TData value;
  int calls = 0;
};

// The situations a reader can meet at its input: no link at all, a link that answers, one that is
// called but writes nothing, and one that answers Break, which sends the reader on to its
// fallbacks.
enum class Input { Unconnected, Answers, Silent, Breaks };

// Wires `input` to `output` as the case asks.
EventLink Wire(Input input, Output& output, const TData& answer) {
  // Both fields are set on each call, before the early return, so the output matches the requested
  // case whatever it held before.
  output.fills = input != Input::Silent;
  output.value = input == Input::Breaks ? Kind(DataKind::Break) : answer;
  if (input == Input::Unconnected) return EventLink{};
  // The link holds the address of output, so the caller's Output must stay alive while the link is
  // in use.
  return MakeLink<&Output::Answer>(output);
}

// The switch is shared by the whole process and starts off. Turning it on before each test and off
// after it keeps one test's setting from leaking into the next, even when a test such as the
// dispatch-off one changes it midway.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEventDispatch(true); }
  void TearDown() override { SetEventDispatch(false); }
};

// Alternates a member link with index 3 and a free-function link with index 1 on the same sink, so
// the recorded order 3, 1, 3, 1, 3 proves that the index travels with the link. Each FireEvent
// overload must wrap its argument in the matching kind.
TEST_F(LinksTest, FiringReachesTheTargetWithItsIndex) {
  Sink sink;
  EventLink member = MakeLink<&Sink::Take>(sink, 3);
  EventLink plain = MakeLink(1, &TakeFree, &sink);
  FireEvent(member);
  FireEvent(plain, 5);
  FireEvent(member, std::string("text"));
  FireEvent(plain, kBitmapA);
  TData own = TData::Real(2.5);
  FireEvent(member, own);

  ASSERT_EQ(sink.seen.size(), 5u);
  ExpectSame(sink.seen[0], TData::Null());
  ExpectSame(sink.seen[1], TData::Integer(5));
  ExpectSame(sink.seen[2], TData::String("text"));
  ExpectSame(sink.seen[3], TData::FromBitmap(kBitmapA));
  ExpectSame(sink.seen[4], TData::Real(2.5));
  EXPECT_EQ(sink.indices, (std::vector<uint16_t>{3, 1, 3, 1, 3}));
}

// Covers the two conditions the firing loop and ReadPoint test before a call: a connected link and
// the switch being on. Failing either one must leave the data as it was and call no target.
TEST_F(LinksTest, UnconnectedOrDispatchOffCallsNothing) {
  TData data = TData::Integer(1);
  FireEvent(EventLink{}, data);  // must simply return
  FireCopy(EventLink{}, data);
  ExpectSame(data, TData::Integer(1));

  Sink sink;
  Output output;
  output.value = TData::Integer(9);
  EventLink fire = MakeLink<&Sink::Take>(sink);
  EventLink read = MakeLink<&Output::Answer>(output);
  SetEventDispatch(false);
  EXPECT_FALSE(EventDispatch());
  FireEvent(fire);
  FireEvent(fire, data);
  FireEvent(fire, 1);
  FireEvent(fire, std::string("x"));
  FireEvent(fire, kBitmapA);
  FireCopy(fire, data);
  TData point;
  // ReadPoint returns without calling the output, so the value stays Null rather than becoming the
  // 9 that the output holds.
  ReadPoint(read, point);
  EXPECT_TRUE(sink.seen.empty());
  EXPECT_TRUE(point.IsNull());

  // A connected input reads empty and the fallbacks are not tried, so the
  // event data is not consumed either.
  TData event = TData::FromBitmap(kBitmapA);
  // The readers check Connected() apart from the switch. ReadPoint then leaves the answer Null,
  // which is not Break, so the result is the empty text and not "setting".
  EXPECT_EQ(ReadString(event, read, "setting"), "");
  EXPECT_EQ(ReadInteger(event, read, 7), 0);
  EXPECT_TRUE(ReadData(event, read, TData::Integer(7)).IsNull());
  EXPECT_EQ(ReadBitmap(event, read), nullptr);
  EXPECT_EQ(ReadIntegerPlain(read), 0);
  EXPECT_EQ(output.calls, 0);
  ExpectSame(event, TData::FromBitmap(kBitmapA));
}

// Overwrites whatever it is fired with.
struct Scribbler {
  // Records the value before overwriting it, so the test can see both what arrived and whether the
  // overwrite got back to the caller.
  void Scribble(TData& data, uint16_t) {
    seen.push_back(data);
    data = TData::String("scribbled");
  }
  std::vector<TData> seen;
};

TEST_F(LinksTest, FireCopyKeepsTheCallersValueFireEventDoesNot) {
  Scribbler scribbler;
  EventLink link = MakeLink<&Scribbler::Scribble>(scribbler);
  TData next = TData::Integer(2);
  TData data = WithNext(TData::Integer(1), &next);
  FireCopy(link, data);
  ExpectSame(data, WithNext(TData::Integer(1), &next));
  // The copy is shallow in Next: the fired copy points at the same next part as the caller's
  // value.
  ExpectSame(scribbler.seen.at(0), WithNext(TData::Integer(1), &next));
  FireEvent(link, data);
  ExpectSame(data, TData::String("scribbled"));
}

// Hands its event on to `next` in the form the test asks for.
struct Relay {
  enum Form { kNoValue, kValue, kText };
  // HandOn comes last in each branch because it rewrites data for the next target. The firing loop
  // follows the pointer to the next field after this method has returned, so the relay must still
  // exist then.
  void Pass(TData& data, uint16_t) {
    switch (form) {
      case kNoValue:
        HandOn(data, next);
        break;
      case kValue:
        HandOn(data, next, value);
        break;
      case kText:
        HandOn(data, next, std::string("handed"));
        break;
    }
  }
  Form form = kNoValue;
  TData value;
  EventLink next;
};

// Checks what each HandOn form leaves in the event. The value form brings its own Next along, the
// text form starts from a fresh String value with no Next, and the form without a value rewrites
// just the kind and the link.
TEST_F(LinksTest, HandOnFormsReachTheNextLink) {
  TData tail = TData::Integer(8);
  TData value = WithNext(TData::Integer(7), &tail);
  TData incoming_next = TData::Integer(1);
  const TData incoming = WithNext(TData::String("incoming"), &incoming_next);
  // The text "incoming" and its Next therefore survive in an event that now reads as Null, because
  // HandOn without a value does not reset those fields.
  TData no_value = incoming;  // only Kind changes
  no_value.Kind = static_cast<uint8_t>(DataKind::Null);
  struct Case {
    Relay::Form form;
    TData expected;
  } cases[] = {
      {Relay::kNoValue, no_value},
      {Relay::kValue, value},
      {Relay::kText, TData::String("handed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    Sink sink;
    Relay relay{c.form, value, MakeLink<&Sink::Take>(sink)};
    TData data = incoming;
    FireEvent(MakeLink<&Relay::Pass>(relay), data);
    ASSERT_EQ(sink.seen.size(), 1u);
    ExpectSame(sink.seen[0], c.expected);  // the mark is cleared on arrival
    // The loop clears the mark but not the pointer. Its being the address of relay.next shows that
    // HandOn refers to the component's field and not to a copy.
    EXPECT_EQ(sink.seen[0].HandOnLink, &relay.next);
    ExpectSame(data, c.expected);

    // Handed on to nothing: the loop stops and the handed value stays.
    Relay dead_end{c.form, value, EventLink{}};
    // The first firing rewrote data, so it is set back. The loop clears the mark before it finds
    // the next link unconnected, and for that reason the same expected value holds here.
    data = incoming;
    FireEvent(MakeLink<&Relay::Pass>(dead_end), data);
    ExpectSame(data, c.expected);
  }
}

// One link of a long chain: counts, notes how deep the stack is, hands on.
struct ChainLink {
  // The address of a local variable stands for the stack depth of this call. The shared lowest and
  // highest bounds widen if a later link runs deeper than an earlier one.
  void Pass(TData& data, uint16_t) {
    char here;
    auto address = reinterpret_cast<uintptr_t>(&here);
    if (address < *lowest) *lowest = address;
    if (address > *highest) *highest = address;
    // The argument is built from the old IntValue before HandOn overwrites data, so the count
    // rises by one per link.
    HandOn(data, next, TData::Integer(data.IntValue + 1));
  }
  EventLink next;
  uintptr_t* lowest;
  uintptr_t* highest;
};

TEST_F(LinksTest, LongHandOnChainRunsAtConstantStackDepth) {
  constexpr int kLength = 100000;
  uintptr_t lowest = UINTPTR_MAX;
  uintptr_t highest = 0;
  // The vector gets its full size at once, so elements do not move. The links made below hold
  // their addresses, and growing the vector afterwards would invalidate them.
  std::vector<ChainLink> chain(kLength, ChainLink{{}, &lowest, &highest});
  // Stops one short, leaving the last element's next unconnected; that is what ends the firing
  // loop.
  for (int i = 0; i + 1 < kLength; ++i) {
    chain[i].next = MakeLink<&ChainLink::Pass>(chain[i + 1]);
  }
  TData data = TData::Integer(0);
  FireEvent(MakeLink<&ChainLink::Pass>(chain[0]), data);
  // The last link also hands on, to nothing, so the count starts at 0 and reaches the full 100000
  // with the mark cleared.
  ExpectSame(data, TData::Integer(kLength));
  // Nested calls would spread over megabytes; a loop stays in one frame.
  EXPECT_LT(highest - lowest, 256u);
}

// The order is a connected input's answer, then a non-zero setting, then the event. A setting of 0
// counts as absent: with event 3 the result is 3 and the event is used up, while a setting of 7
// leaves the 3 in place. Real -2.5 reads as -2 since halves go to the even neighbour.
TEST_F(LinksTest, ReadIntegerFallsBackInOrder) {
  struct Case {
    const char* name;
    Input input;
    TData answer;
    int32_t setting;
    TData event;
    int32_t expected;
    TData event_after;
  } cases[] = {
      {"setting wins over event",
       Input::Unconnected,
       {},
       7,
       TData::Integer(3),
       7,
       TData::Integer(3)},
      {"event used and consumed",
       Input::Unconnected,
       {},
       0,
       TData::Integer(3),
       3,
       TData::Null()},
      {"null event gives zero",
       Input::Unconnected,
       {},
       0,
       TData::Null(),
       0,
       TData::Null()},
      {"string event",
       Input::Unconnected,
       {},
       0,
       TData::String("42abc"),
       42,
       TData::Null()},
      {"real event",
       Input::Unconnected,
       {},
       0,
       TData::Real(-2.5),
       -2,
       TData::Null()},
      {"bitmap event",
       Input::Unconnected,
       {},
       0,
       TData::FromBitmap(kBitmapA),
       0,
       TData::Null()},
      {"answer wins", Input::Answers, TData::Integer(5), 7, TData::Integer(3),
       5, TData::Integer(3)},
      {"string answer", Input::Answers, TData::String("12"), 0,
       TData::Integer(3), 12, TData::Integer(3)},
      {"unfilled answer reads zero",
       Input::Silent,
       {},
       7,
       TData::Integer(3),
       0,
       TData::Integer(3)},
      {"break falls to setting",
       Input::Breaks,
       {},
       7,
       TData::Integer(3),
       7,
       TData::Integer(3)},
      {"break falls to event",
       Input::Breaks,
       {},
       0,
       TData::Integer(3),
       3,
       TData::Null()},
  };
  // Not const, because the reader may consume the event stored in the case, which is then compared
  // with event_after.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output output;
    EventLink input = Wire(c.input, output, c.answer);
    EXPECT_EQ(ReadInteger(c.event, input, c.setting), c.expected);
    ExpectSame(c.event, c.event_after);
  }
}

// Here an empty setting counts as absent. A bitmap event has no text and gives an empty result,
// yet it is consumed all the same; an event is left alone when the setting or an answer supplies
// the text.
TEST_F(LinksTest, ReadStringFallsBackInOrder) {
  struct Case {
    const char* name;
    Input input;
    TData answer;
    std::string setting;
    TData event;
    std::string expected;
    TData event_after;
  } cases[] = {
      {"setting wins over event",
       Input::Unconnected,
       {},
       "set",
       TData::String("ev"),
       "set",
       TData::String("ev")},
      {"event used and consumed",
       Input::Unconnected,
       {},
       "",
       TData::String("ev"),
       "ev",
       TData::Null()},
      {"integer event",
       Input::Unconnected,
       {},
       "",
       TData::Integer(-12),
       "-12",
       TData::Null()},
      {"bitmap event reads empty",
       Input::Unconnected,
       {},
       "",
       TData::FromBitmap(kBitmapA),
       "",
       TData::Null()},
      {"null event",
       Input::Unconnected,
       {},
       "",
       TData::Null(),
       "",
       TData::Null()},
      {"integer answer", Input::Answers, TData::Integer(5), "set",
       TData::String("ev"), "5", TData::String("ev")},
      {"unfilled answer reads empty",
       Input::Silent,
       {},
       "set",
       TData::String("ev"),
       "",
       TData::String("ev")},
      {"break falls to setting",
       Input::Breaks,
       {},
       "set",
       TData::String("ev"),
       "set",
       TData::String("ev")},
      {"break falls to event",
       Input::Breaks,
       {},
       "",
       TData::String("ev"),
       "ev",
       TData::Null()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output output;
    EventLink input = Wire(c.input, output, c.answer);
    EXPECT_EQ(ReadString(c.event, input, c.setting), c.expected);
    ExpectSame(c.event, c.event_after);
  }
}

// Consuming copies the next part over the event, so successive reads give 5, then "7", then 9, and
// afterwards the event is Null. The readers may be mixed, since each converts whatever part is in
// front.
TEST_F(LinksTest, ReadersConsumeMultiPartValuesOnePartAtATime) {
  TData third = TData::Integer(9);
  TData second = WithNext(TData::String("7"), &third);
  TData event = WithNext(TData::Integer(5), &second);
  EXPECT_EQ(ReadInteger(event, EventLink{}, 0), 5);
  // Equality includes Next, so this also shows that the copied part still points on to the third.
  ExpectSame(event, second);
  EXPECT_EQ(ReadString(event, EventLink{}, ""), "7");
  ExpectSame(event, third);
  EXPECT_EQ(ReadInteger(event, EventLink{}, 0), 9);
  ExpectSame(event, TData::Null());
  EXPECT_EQ(ReadInteger(event, EventLink{}, 0), 0);

  TData last = TData::FromBitmap(kBitmapB);
  TData bitmaps = WithNext(TData::FromBitmap(kBitmapA), &last);
  EXPECT_EQ(ReadBitmap(bitmaps, EventLink{}), kBitmapA);
  EXPECT_EQ(ReadBitmap(bitmaps, EventLink{}), kBitmapB);
  // A Null event is not a bitmap, so the read gives nullptr without consuming.
  EXPECT_EQ(ReadBitmap(bitmaps, EventLink{}), nullptr);
  ExpectSame(bitmaps, TData::Null());
}

// Differs from the other readers in two ways: the setting is skipped when it is Null rather than
// zero or empty, and a single-part event stays readable afterwards. With parts 3 and 4 the result
// is 3 and the event becomes 4. Results come back without a Next, whichever source they came from.
TEST_F(LinksTest, ReadDataFallsBackAndLeavesSinglePartsInPlace) {
  TData other = TData::Integer(4);
  struct Case {
    const char* name;
    Input input;
    TData answer;
    TData setting;
    TData event;
    TData expected;
    TData event_after;
  } cases[] = {
      {"answer loses its next", Input::Answers,
       WithNext(TData::Integer(5), &other), TData::Integer(9),
       TData::Integer(3), TData::Integer(5), TData::Integer(3)},
      {"unfilled answer reads null",
       Input::Silent,
       {},
       TData::Integer(9),
       TData::Integer(3),
       TData::Null(),
       TData::Integer(3)},
      {"break falls to setting",
       Input::Breaks,
       {},
       TData::Integer(9),
       TData::Integer(3),
       TData::Integer(9),
       TData::Integer(3)},
      {"setting wins over event",
       Input::Unconnected,
       {},
       TData::String("s"),
       TData::Integer(3),
       TData::String("s"),
       TData::Integer(3)},
      {"single part stays",
       Input::Unconnected,
       {},
       TData::Null(),
       TData::Integer(3),
       TData::Integer(3),
       TData::Integer(3)},
      {"break falls to event",
       Input::Breaks,
       {},
       TData::Null(),
       TData::FromBitmap(kBitmapA),
       TData::FromBitmap(kBitmapA),
       TData::FromBitmap(kBitmapA)},
      {"multi part moves on",
       Input::Unconnected,
       {},
       TData::Null(),
       WithNext(TData::Integer(3), &other),
       TData::Integer(3),
       other},
      {"null event loses its next",
       Input::Unconnected,
       {},
       TData::Null(),
       WithNext(TData::Null(), &other),
       TData::Null(),
       TData::Null()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output output;
    EventLink input = Wire(c.input, output, c.answer);
    ExpectSame(ReadData(c.event, input, c.setting), c.expected);
    ExpectSame(c.event, c.event_after);
  }
}

// There is no setting to fall back on. An answer of another kind gives nullptr without trying the
// event, and an event of another kind stays unconsumed, unlike in ReadInteger, which would convert
// it to 0 and use it up.
TEST_F(LinksTest, ReadBitmapTakesOnlyBitmaps) {
  struct Case {
    const char* name;
    Input input;
    TData answer;
    TData event;
    Bitmap* expected;
    TData event_after;
  } cases[] = {
      {"answer", Input::Answers, TData::FromBitmap(kBitmapA),
       TData::FromBitmap(kBitmapB), kBitmapA, TData::FromBitmap(kBitmapB)},
      {"non-bitmap answer", Input::Answers, TData::Integer(1),
       TData::FromBitmap(kBitmapB), nullptr, TData::FromBitmap(kBitmapB)},
      {"unfilled answer",
       Input::Silent,
       {},
       TData::FromBitmap(kBitmapB),
       nullptr,
       TData::FromBitmap(kBitmapB)},
      {"break falls to event",
       Input::Breaks,
       {},
       TData::FromBitmap(kBitmapB),
       kBitmapB,
       TData::Null()},
      {"event consumed",
       Input::Unconnected,
       {},
       TData::FromBitmap(kBitmapA),
       kBitmapA,
       TData::Null()},
      {"other event left alone",
       Input::Unconnected,
       {},
       TData::Integer(3),
       nullptr,
       TData::Integer(3)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output output;
    EventLink input = Wire(c.input, output, c.answer);
    EXPECT_EQ(ReadBitmap(c.event, input), c.expected);
    ExpectSame(c.event, c.event_after);
  }
}

// Break has no special meaning here: it converts to 0 like other kinds without a number, so the
// caller cannot tell it from an unconnected input or a real zero.
TEST_F(LinksTest, ReadIntegerPlainHasNoFallback) {
  Output output;
  EXPECT_EQ(ReadIntegerPlain(Wire(Input::Unconnected, output, {})), 0);
  EXPECT_EQ(ReadIntegerPlain(Wire(Input::Answers, output, TData::String("12"))),
            12);
  EXPECT_EQ(ReadIntegerPlain(Wire(Input::Silent, output, {})), 0);
  EXPECT_EQ(ReadIntegerPlain(Wire(Input::Breaks, output, {})), 0);
}

// Leading spaces are not skipped and a second sign ends the number before it starts, so both give
// 0. Wrapping is applied before the sign: 4294967297 leaves 1 modulo 2^32, which negated gives -1.
// The \xff literal is split in two because a hex escape would otherwise swallow the 5 that
// follows.
TEST(StrToIntTest, SignDigitsAndWrap) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"12ab", 12},
      {" 5", 0},
      {"5 ", 5},
      {"-5", -5},
      {"+5", 5},
      {"007", 7},
      {"--5", 0},
      {"+-5", 0},
      {"5-3", 5},
      {"\xff"
       "5",
       0},
      {"2147483647", kIntMax},
      {"2147483648", kIntMin},
      {"-2147483648", kIntMin},
      {"4294967295", -1},
      {"4294967296", 0},
      {"-4294967297", -1},
      {"99999999999999999999", 1661992959},  // mod 2^32, worked out apart
  };
  for (const Case& c : cases) {
    // The quotes in the failure message make leading and trailing spaces visible.
    EXPECT_EQ(StrToInt(c.text), c.expected) << '"' << c.text << '"';
  }
}

// RealToInteger is private to its source file, so it is reached through ToInteger. For 2.5 the
// whole part 2 is even and stays; for -3.5 the whole part -3 is odd and steps away from zero to
// -4. Values at or beyond the int32 bounds are clamped, and NaN gives 0.
TEST(ConversionTest, RealToIntegerRoundsHalvesToEvenAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int32_t expected;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-2.5, -2},
      {-3.5, -4},
      {2.4999999, 2},
      {2.5000001, 3},
      {-2.6, -3},
      {-1e-300, 0},
      {2147483646.5, 2147483646},
      {2147483647.5, kIntMax},
      {-2147483648.5, kIntMin},
      {1e10, kIntMax},
      {-1e10, kIntMin},
      {inf, kIntMax},
      {-inf, kIntMin},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToInteger(TData::Real(c.value)), c.expected) << c.value;
  }
}

TEST(ConversionTest, KindsAndTexts) {
  EXPECT_EQ(ToText(TData::Integer(-12)), "-12");
  EXPECT_EQ(ToText(TData::Integer(kIntMin)), "-2147483648");
  EXPECT_EQ(ToText(TData::Real(2.5)), "2.5");
  EXPECT_EQ(ToText(TData::Real(-0.125)), "-0.125");
  // The text written for a double must read back as exactly the same double, so plain equality is
  // right here even for 0.1 and 1/3.
  for (double value : {0.1, 1.0 / 3.0, -1e300, 6.02e23}) {
    EXPECT_EQ(ToReal(TData::String(ToText(TData::Real(value)))), value);
  }
  EXPECT_EQ(ToReal(TData::String("2.5")), 2.5);
  EXPECT_EQ(ToReal(TData::String("-1e3")), -1000.0);
  // from_chars accepts no plus sign, so this passes because TextToReal strips the sign first. That
  // stripping is also why "+-4" further down has to be refused separately.
  EXPECT_EQ(ToReal(TData::String("+4")), 4.0);
  EXPECT_EQ(ToReal(TData::String("3.5xyz")), 3.5);
  EXPECT_EQ(ToReal(TData::String("abc")), 0.0);
  EXPECT_EQ(ToReal(TData::String("")), 0.0);
  EXPECT_EQ(ToReal(TData::String("+-4")), 0.0);
  EXPECT_EQ(ToReal(TData::Integer(-7)), -7.0);

  // These kinds have no number or text, so they take the default branch of each conversion.
  for (const TData& other : {TData::Null(), TData::FromBitmap(kBitmapA),
                             Kind(DataKind::Break), Kind(DataKind::Color)}) {
    EXPECT_EQ(ToInteger(other), 0);
    EXPECT_EQ(ToText(other), "");
    EXPECT_EQ(ToReal(other), 0.0);
  }
  // Type() masks the mark out, so a value that is being handed on still converts by its real kind.
  TData marked = TData::Integer(4);
  marked.Kind |= kHandOnMark;
  EXPECT_EQ(marked.Type(), DataKind::Integer);
  EXPECT_EQ(ToInteger(marked), 4);
}

// The first operand decides how the second is converted, so swapping them can change the result.
// Integer 2 equals Real 2.5, which rounds to 2, while Real 2.5 is less than Integer 3 because both
// are compared as reals. Texts are ordered by length: "b" is less than "aa", and "5" is less than
// 10 because "10" is longer. Kinds above NotEqual give false even for equal operands.
TEST(CompareDataTest, ConvertsTheSecondToTheKindOfTheFirst) {
  using K = CompareKind;
  struct Case {
    TData a;
    TData b;
    K kind;
    bool expected;
  } cases[] = {
      {TData::Integer(1), TData::Real(1.0), K::Equal, true},
      {TData::Integer(0), TData::Real(1.0), K::Equal, false},
      {TData::Integer(3), TData::Real(2.5), K::Equal, false},
      {TData::Integer(2), TData::Real(2.5), K::Equal, true},
      {TData::Integer(2), TData::String("2x"), K::Equal, true},
      {TData::Integer(0), TData::Null(), K::Equal, true},
      {TData::Integer(1), TData::Integer(2), K::Less, true},
      {TData::Integer(1), TData::Integer(2), K::Greater, false},
      {TData::Integer(1), TData::Integer(2), K::LessOrEqual, true},
      {TData::Integer(1), TData::Integer(2), K::GreaterOrEqual, false},
      {TData::Integer(1), TData::Integer(2), K::NotEqual, true},
      {TData::Integer(2), TData::Integer(2), K::GreaterOrEqual, true},
      {TData::Integer(-1), TData::Integer(0), K::Less, true},
      {TData::String("abc"), TData::String("xyz"), K::Less, false},
      {TData::String("abc"), TData::String("xyz"), K::LessOrEqual, true},
      {TData::String("abc"), TData::String("xyz"), K::GreaterOrEqual, true},
      {TData::String("abc"), TData::String("xyz"), K::Equal, false},
      {TData::String("abc"), TData::String("xyz"), K::NotEqual, true},
      {TData::String("b"), TData::String("aa"), K::Less, true},
      {TData::String("zz"), TData::String("a"), K::Greater, true},
      {TData::String("Abc"), TData::String("abc"), K::Equal, false},
      {TData::String("abc"), TData::String("abc"), K::Equal, true},
      {TData::String("5"), TData::Integer(5), K::Equal, true},
      {TData::String("5"), TData::Integer(10), K::Less, true},
      {TData::String(""), TData::Null(), K::Equal, true},
      {TData::Real(2.5), TData::String("2.5"), K::Equal, true},
      {TData::Real(2.5), TData::Integer(3), K::Less, true},
      {TData::Real(2.5), TData::Integer(2), K::GreaterOrEqual, true},
      {TData::Integer(1), TData::Integer(1), static_cast<K>(6), false},
      {TData::String("a"), TData::String("a"), static_cast<K>(255), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ToText(c.a) << " vs " << ToText(c.b)
                                    << " kind " << static_cast<int>(c.kind));
    EXPECT_EQ(CompareData(c.a, c.b, static_cast<uint8_t>(c.kind)), c.expected);
  }
}

// Even NotEqual gives false, and so does comparing a value with itself for Equal, so a false
// result does not mean that the opposite comparison holds.
TEST(CompareDataTest, UnknownFirstOperandIsAlwaysFalse) {
  for (const TData& a :
       {TData::Null(), TData::FromBitmap(kBitmapA), Kind(DataKind::Break)}) {
    for (uint8_t kind = 0; kind <= 5; ++kind) {
      EXPECT_FALSE(CompareData(a, a, kind)) << static_cast<int>(kind);
      EXPECT_FALSE(CompareData(a, TData::Integer(0), kind));
    }
  }
}

// A hub output: logs its name, then scribbles over its own copy.
struct Recorder {
  // The name and value are stored before data is changed, so seen shows what arrived. Both
  // branches then leave 99 in the copy, and a hub that shared one value between outputs would pass
  // that 99 to the next recorder.
  void Take(TData& data, uint16_t) {
    log->push_back(name);
    seen.push_back(data);
    if (hand_on.Connected()) {
      HandOn(data, hand_on, TData::Integer(99));
    } else {
      data = TData::Integer(99);
    }
  }
  std::string name;
  std::vector<std::string>* log;
  std::vector<TData> seen;
  EventLink hand_on;
};

TEST_F(LinksTest, HubFiresOutputsInOrderEachWithItsOwnCopy) {
  std::vector<std::string> log;
  Recorder first{"first", &log}, inner{"inner", &log}, third{"third", &log},
      fourth{"fourth", &log};
  // The hand-on is followed inside the hub's firing of output 0, which is why "inner" is logged
  // ahead of "third".
  first.hand_on = MakeLink<&Recorder::Take>(inner);
  THub hub;
  // SetCount replaces all outputs with unconnected links, so wiring has to come after it; a later
  // call would drop the wiring.
  hub.SetCount(4);
  ASSERT_EQ(hub.Outputs.size(), 4u);
  for (const EventLink& output : hub.Outputs) EXPECT_FALSE(output.Connected());
  hub.Outputs[0] = MakeLink<&Recorder::Take>(first);
  hub.Outputs[2] = MakeLink<&Recorder::Take>(third);  // [1] stays unconnected
  hub.Outputs[3] = MakeLink<&Recorder::Take>(fourth);

  TData next = TData::Integer(2);
  const TData arrived = WithNext(TData::String("in"), &next);
  TData data = arrived;
  FireEvent(MakeLink<&THub::Fire>(hub), data);

  // Everything the first output set off finishes before the next one fires.
  EXPECT_EQ(log,
            (std::vector<std::string>{"first", "inner", "third", "fourth"}));
  // The inner recorder is left out because it receives the 99 handed on by the first, not the
  // value that arrived at the hub.
  for (Recorder* r : {&first, &third, &fourth}) {
    ASSERT_EQ(r->seen.size(), 1u);
    ExpectSame(r->seen[0], arrived);
  }
  ExpectSame(data, arrived);

  // With no outputs a firing does nothing, so the log keeps its four entries.
  hub.SetCount(0);
  EXPECT_TRUE(hub.Outputs.empty());
  FireEvent(MakeLink<&THub::Fire>(hub), data);
  EXPECT_EQ(log.size(), 4u);
}

// Reading the operands may consume parts of the event, but Compare saves it first and hands on
// that saved value. In the two-part case the reads take 3 and then 3, yet the chosen output still
// receives the first part with its Next. An operand that cannot be compared goes to OnFalse.
TEST_F(LinksTest, IfElseHandsOnTheValueAsItArrived) {
  TData repeat = TData::Integer(3);
  struct Case {
    const char* name;
    uint8_t kind;
    Input operand1;  // answers Integer 1 when connected
    TData setting1;
    TData setting2;
    TData event;
    bool expect_true;
  } cases[] = {
      // The scheme's use: a radio's Checked output against the setting 1.
      {"checked",
       0,
       Input::Answers,
       {},
       TData::Integer(1),
       TData::FromBitmap(kBitmapA),
       true},
      {"unchecked",
       0,
       Input::Answers,
       {},
       TData::Integer(2),
       TData::FromBitmap(kBitmapA),
       false},
      // Operand 1 is the bitmap itself: no comparison holds.
      {"bitmap operand",
       0,
       Input::Unconnected,
       {},
       TData::Integer(1),
       TData::FromBitmap(kBitmapA),
       false},
      // Both operands consume the two-part event: 3 against 3.
      {"two parts",
       0,
       Input::Unconnected,
       {},
       {},
       WithNext(TData::Integer(3), &repeat),
       true},
      {"settings", 1, Input::Unconnected, TData::Integer(1), TData::Integer(2),
       TData::String("x"), true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink on_true, on_false;
    Output output;
    TIf_else check;
    check.CompareKind = c.kind;
    // Operand2 is left unconnected in all cases, so it comes from its setting or, when that is
    // Null, from what the first read left of the event.
    check.Operand1 = Wire(c.operand1, output, TData::Integer(1));
    check.Operand1Setting = c.setting1;
    check.Operand2Setting = c.setting2;
    check.OnTrue = MakeLink<&Sink::Take>(on_true);
    check.OnFalse = MakeLink<&Sink::Take>(on_false);

    // A copy is fired so that c.event keeps the value that both the chosen sink and data must
    // match in the end.
    TData data = c.event;
    FireEvent(MakeLink<&TIf_else::Compare>(check), data);
    Sink& taken = c.expect_true ? on_true : on_false;
    Sink& idle = c.expect_true ? on_false : on_true;
    ASSERT_EQ(taken.seen.size(), 1u);
    EXPECT_TRUE(idle.seen.empty());
    ExpectSame(taken.seen[0], c.event);
    ExpectSame(data, c.event);
  }
}

// Kept outside the test because a handler is a plain function pointer and receives nothing but its
// object pointer, used here to carry the number to log.
std::vector<int> start_log;

void LogStart(void* object) { start_log.push_back(*static_cast<int*>(object)); }

void LogAndRegister(void* object) {
  // Static because the handler list keeps the address and uses it after this function has
  // returned.
  static int late = 4;
  LogStart(object);
  // Adds to the list while it is being run. The new entry may move the vector's storage, which the
  // index loop and copied entries in RunStartHandlers allow for.
  AddStartHandler(&LogStart, &late);
}

// The handlers point at local variables, so the list must be run, and thereby emptied, before this
// test ends.
TEST(StartHandlersTest, RunOnceInOrderOfRegistration) {
  int one = 1, two = 2, three = 3;
  AddStartHandler(&LogStart, &one);
  AddStartHandler(&LogAndRegister, &two);
  AddStartHandler(&LogStart, &three);
  RunStartHandlers();
  // One registered while running still runs, after those before it.
  EXPECT_EQ(start_log, (std::vector<int>{1, 2, 3, 4}));
  // The first run emptied the list, including the late entry, so a second run logs nothing more.
  RunStartHandlers();
  EXPECT_EQ(start_log.size(), 4u);
}

}  // namespace
}  // namespace vistamorph
