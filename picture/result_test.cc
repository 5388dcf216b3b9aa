// The one result of readers and writers: its wording, its partial values and
// failures passed between value types.
#include "picture/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace vistamorph {
namespace {

TEST(ResultTest, NumbersAreGroupedByThousands) {
  struct Case {
    int64_t n;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupedNumber(c.n), c.text);
}

TEST(ResultTest, ReasonsNameTheirField) {
  EXPECT_TRUE(Result<>().ok());
  EXPECT_EQ(Result<>().reason(), "");
  Result<> cut = Result<>::CutOff("BMP pixels", 1234, 5000);
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.reason(), "BMP pixels cut off after 1,234 of 5,000 bytes");
  EXPECT_EQ(Result<>::TooBig(40000, 40000).reason(),
            "40000 x 40000 is larger than the memory limit");
  EXPECT_EQ(Result<>::Unsupported("BMP compression", 4).reason(),
            "BMP compression 4 is not supported");
}

// A failure passed on without words stays a failure, and says so.
TEST(ResultTest, AFailureWithoutWordsIsStillAFailure) {
  for (const Result<int>& r : {Result<int>::Fail(""), Result<int>(Failure{}),
                               Result<int>::Fail("", 5)}) {
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.partial());
    EXPECT_EQ(r.reason(), "unreadable");
  }
}

TEST(ResultTest, APartialValueIsThereWithItsReason) {
  Result<std::unique_ptr<int>> r = Result<std::unique_ptr<int>>::Partial(
      std::make_unique<int>(7), "cut off");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.partial());
  EXPECT_EQ(*r.value(), 7);
  EXPECT_EQ(r.reason(), "cut off");
  Result<int> whole = 3;
  EXPECT_TRUE(whole.ok());
  EXPECT_FALSE(whole.partial());
  EXPECT_EQ(whole.reason(), "");
}

// A failure goes up through callers of other value types with its reason and
// the system's error number.
TEST(ResultTest, AFailureKeepsItsReasonAndErrorAcrossValueTypes) {
  Result<> refused = Result<>::Fail("cannot be read", EACCES);
  EXPECT_EQ(refused.error(), EACCES);
  Result<std::string> up = refused.failure();
  Result<std::unique_ptr<int>> further = up.failure();
  EXPECT_FALSE(further.ok());
  EXPECT_EQ(further.reason(), "cannot be read");
  EXPECT_EQ(further.error(), EACCES);
  EXPECT_EQ(Result<>::TooBig(1, 1).error(), 0);
}

}  // namespace
}  // namespace vistamorph
