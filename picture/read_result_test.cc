// The readers' shared wording: grouped numbers and the common reasons.
#include "picture/read_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vistamorph {
namespace {

// The cases sit where the grouping changes: 999 takes no comma and 1000 the first, 123456 must not
// begin with one, and the lowest int64_t has no positive counterpart to negate into.
TEST(ReadResultTest, NumbersAreGroupedByThousands) {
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

TEST(ReadResultTest, ReasonsNameTheirField) {
  EXPECT_TRUE(ReadResult().ok());
  EXPECT_EQ(ReadResult().reason(), "");
  // A failure passed on without words stays a failure.
  EXPECT_FALSE(ReadResult::Fail("").ok());
  // An empty text is replaced with "unreadable", so whoever shows the reason has something to
  // show.
  EXPECT_NE(ReadResult::Fail("").reason(), "");
  ReadResult cut = ReadResult::CutOff("BMP pixels", 1234, 5000);
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.reason(), "BMP pixels cut off after 1,234 of 5,000 bytes");
  // Pixel sizes go through std::to_string, so 40000 gets no comma, unlike the byte counts above.
  EXPECT_EQ(ReadResult::TooBig(40000, 40000).reason(),
            "40000 x 40000 is larger than the memory limit");
  EXPECT_EQ(ReadResult::Unsupported("BMP compression", 4).reason(),
            "BMP compression 4 is not supported");
}

}  // namespace
}  // namespace vistamorph
