#include "platform/gfx/sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vistamorph::gfx {
namespace {

// A 24-bit picture whose every pixel tells where it is stored, in rows
// padded past the pixels and stored either way up.
struct Picture {
  int32_t width;
  int32_t height;
  bool bottom_up;
  std::vector<uint8_t> bytes;

  static constexpr ptrdiff_t kPadding = 5;
  ptrdiff_t Line() const { return ptrdiff_t{width} * 3 + kPadding; }
  size_t At(int32_t x, int32_t y) const {
    const int32_t stored = bottom_up ? height - 1 - y : y;
    return static_cast<size_t>(stored * Line() + ptrdiff_t{x} * 3);
  }
  ptrdiff_t Stride() const { return bottom_up ? -Line() : Line(); }
};

Picture Numbered(int32_t width, int32_t height, bool bottom_up) {
  Picture p{width, height, bottom_up, {}};
  p.bytes.assign(static_cast<size_t>(p.Line() * height), 0xEE);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = p.At(x, y);
      p.bytes[at] = static_cast<uint8_t>(x);
      p.bytes[at + 1] = static_cast<uint8_t>(y);
      p.bytes[at + 2] = static_cast<uint8_t>((x >> 8) | (y >> 8) << 4);
    }
  }
  return p;
}

SourceRows RowsOf(const Picture& p) {
  return {p.bytes.data() + p.At(0, 0), p.Stride(), 3, p.width, p.height};
}

Picture Blank(int32_t width, int32_t height, bool bottom_up) {
  Picture p{width, height, bottom_up, {}};
  p.bytes.assign(static_cast<size_t>(p.Line() * height), 0xEE);
  return p;
}

TargetRows RowsOf(Picture& p) {
  return {p.bytes.data() + p.At(0, 0), p.Stride(), 3, p.width, p.height};
}

// Where the upright picture's pixel (u, v) is stored, for a stored picture of
// w x h, written out for each EXIF orientation by what it means.
void Stored(int orientation, int64_t u, int64_t v, int64_t w, int64_t h,
            int64_t* x, int64_t* y) {
  switch (orientation) {
    case 1:  // as stored
      *x = u, *y = v;
      break;
    case 2:  // mirrored left to right
      *x = w - 1 - u, *y = v;
      break;
    case 3:  // upside down
      *x = w - 1 - u, *y = h - 1 - v;
      break;
    case 4:  // mirrored top to bottom
      *x = u, *y = h - 1 - v;
      break;
    case 5:  // mirrored over the main diagonal
      *x = v, *y = u;
      break;
    case 6:  // stored a quarter turn anticlockwise: its left column is the top
      *x = v, *y = h - 1 - u;
      break;
    case 7:  // mirrored over the other diagonal
      *x = w - 1 - v, *y = h - 1 - u;
      break;
    case 8:  // stored a quarter turn clockwise: its right column is the top
      *x = w - 1 - v, *y = u;
      break;
  }
}

// Each output pixel by itself, by the centre rule written out.
Picture Reference(const Picture& source, int orientation, const Rect& part,
                  int32_t width, int32_t height, bool bottom_up) {
  Picture out = Blank(width, height, bottom_up);
  const int64_t pw = part.right - part.left;
  const int64_t ph = part.bottom - part.top;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The centre of output pixel x lies at (x + 1/2) * pw / width in the
      // part; the pixel it falls in is the floor of that.
      const int64_t u = part.left + (2 * x + 1) * pw / (2 * int64_t{width});
      const int64_t v = part.top + (2 * y + 1) * ph / (2 * int64_t{height});
      int64_t sx = 0, sy = 0;
      Stored(orientation, u, v, source.width, source.height, &sx, &sy);
      const size_t from =
          source.At(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
      const size_t to = out.At(x, y);
      for (int c = 0; c < 3; ++c) out.bytes[to + c] = source.bytes[from + c];
    }
  }
  return out;
}

TEST(SampleTest, CentreIndexIsExactForTheLargestSizes) {
  struct Case {
    int64_t t, out, part, index;
  };
  const Case cases[] = {
      {0, 1, 1, 0},
      {0, 1, 4, 2},
      {0, 1, 5, 2},
      {0, 3, 1, 0},
      {2, 3, 1, 0},
      {0, 2, 3, 0},
      {1, 2, 3, 2},
      {3, 4, 2, 1},
      {0, 4, 2, 0},
      {599, 600, 6000, 5995},
      // Past 32 bits on the way: 2t + 1 times the part.
      {65499, 65500, 2147483647, 2147467253},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentreIndex(c.t, c.out, c.part), c.index)
        << c.t << " of " << c.out << " over " << c.part;
  }
}

TEST(SampleTest, TablesFollowTheCentresFromTheOrigin) {
  EXPECT_EQ(CentreRows(4, 10, 3), (std::vector<int32_t>{10, 11, 11, 12}));
  EXPECT_EQ(CentreRows(2, 0, 7), (std::vector<int32_t>{1, 5}));
  EXPECT_TRUE(CentreRows(0, 0, 7).empty());
  EXPECT_EQ(CentreOffsets(2, 1, 7, 3), (std::vector<ptrdiff_t>{6, 18}));
  EXPECT_EQ(CentreOffsets(3, 0, 3, -100),
            (std::vector<ptrdiff_t>{0, -100, -200}));
}

TEST(SampleTest, TurnedSamplingTakesThePixelUnderEachCentre) {
  struct Case {
    const char* name;
    int32_t width, height;  // stored
    Rect part;              // upright; empty: the whole upright picture
    int32_t out_width, out_height;
  };
  const Case cases[] = {
      {"same size", 7, 5, {}, 7, 5},
      {"down", 37, 23, {}, 10, 6},
      {"up", 5, 3, {}, 17, 11},
      {"up one way, down the other", 9, 40, {}, 30, 7},
      {"one source pixel", 1, 1, {}, 4, 3},
      {"one source row", 13, 1, {}, 5, 4},
      {"one source column", 1, 13, {}, 4, 5},
      {"one output pixel", 12, 9, {}, 1, 1},
      {"one output row and column", 12, 9, {}, 12, 1},
      {"crop", 40, 30, {3, 7, 25, 19}, 11, 6},
      {"crop, stretched", 40, 30, {5, 1, 8, 4}, 13, 9},
      {"crop of one pixel", 40, 30, {29, 17, 30, 18}, 3, 2},
      {"crop at the far corner", 40, 30, {20, 10, 30, 30}, 7, 9},
      {"wide rows", 300, 4, {}, 257, 3},
  };
  for (const Case& c : cases) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      for (bool bottom_up : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", orientation " +
                     std::to_string(orientation) +
                     (bottom_up ? ", bottom up" : ", top down"));
        const bool turned = orientation >= 5;
        const int32_t upright_width = turned ? c.height : c.width;
        const int32_t upright_height = turned ? c.width : c.height;
        Rect part = c.part;
        if (part.right == 0) part = {0, 0, upright_width, upright_height};
        // A crop is given for the picture as stored wide; turned pictures
        // crop the same share of their own sides.
        if (turned && c.part.right != 0) {
          part = {c.part.top, c.part.left, c.part.bottom, c.part.right};
        }
        const Picture source = Numbered(c.width, c.height, bottom_up);
        Picture out = Blank(c.out_width, c.out_height, !bottom_up);
        ASSERT_TRUE(
            SampleTurnedRows(RowsOf(source), orientation, part, RowsOf(out)));
        const Picture expected = Reference(
            source, orientation, part, c.out_width, c.out_height, !bottom_up);
        EXPECT_EQ(out.bytes, expected.bytes);
      }
    }
  }
}

TEST(SampleTest, TurnedSamplingRefusesWhatItCannotSample) {
  const Picture source = Numbered(6, 4, false);
  struct Case {
    const char* name;
    int orientation;
    Rect part;
    int source_bytes = 3;
    int target_bytes = 3;
  };
  const Case cases[] = {
      {"orientation 0", 0, {0, 0, 6, 4}},
      {"orientation 9", 9, {0, 0, 6, 4}},
      {"part past the right", 1, {1, 0, 7, 4}},
      {"part past the bottom", 1, {0, 0, 6, 5}},
      // Turned, the picture is 4 wide and 6 high.
      {"part of the unturned shape", 6, {0, 0, 6, 4}},
      {"part before the left", 1, {-1, 0, 3, 4}},
      {"empty part", 1, {2, 2, 2, 4}},
      {"32-bit source", 1, {0, 0, 6, 4}, 4, 3},
      {"32-bit target", 1, {0, 0, 6, 4}, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture out = Blank(3, 2, false);
    const std::vector<uint8_t> untouched = out.bytes;
    SourceRows from = RowsOf(source);
    from.bytes_per_pixel = c.source_bytes;
    TargetRows to = RowsOf(out);
    to.bytes_per_pixel = c.target_bytes;
    EXPECT_FALSE(SampleTurnedRows(from, c.orientation, c.part, to));
    EXPECT_EQ(out.bytes, untouched);
  }
}

}  // namespace
}  // namespace vistamorph::gfx
