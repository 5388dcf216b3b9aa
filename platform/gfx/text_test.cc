/*
 * Checks the conversion from points to pixel height at 96 and 120 dpi, including size 0 and 255,
 * the largest uint8_t.
 */
#include "platform/gfx/text.h"

#include <gtest/gtest.h>

namespace vistamorph::gfx {
namespace {

TEST(TextTest, FontHeightFromPoints) {
  struct Case {
    uint8_t size;
    int32_t dpi;
    int32_t height;
  };
  for (const Case& c :
       {Case{8, 96, -11}, Case{9, 96, -12}, Case{10, 96, -13}, Case{0, 96, 0},
        Case{8, 120, -13}, Case{255, 96, -340}}) {
    EXPECT_EQ(FontHeightForSize(c.size, c.dpi), c.height) << int{c.size};
  }
}

}  // namespace
}  // namespace vistamorph::gfx
