#include "road/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph {
namespace {

constexpr Filter kFilters[] = {Filter::kBox, Filter::kTriangle, Filter::kCatrom,
                               Filter::kLanczos3};

std::string NameOf(Filter f) {
  constexpr const char* kNames[] = {"nearest", "box", "triangle", "catrom",
                                    "lanczos3"};
  return kNames[static_cast<int>(f)];
}

// 24-bit pictures whose bytes are known from their place alone.
using Paint = uint8_t (*)(int x, int y, int c);
std::unique_ptr<Bitmap> Picture(int w, int h, Paint paint) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) row[3 * x + c] = paint(x, y, c);
    }
  }
  return b;
}

Geometry Whole(int w, int h) {
  Geometry g;
  g.width = w;
  g.height = h;
  return g;
}

std::unique_ptr<Bitmap> Resized(Bitmap& picture, const Geometry& g, Filter f) {
  Geometry planned = g;
  if (planned.crop_width == 0) {
    planned.crop_width = picture.Width();
    planned.crop_height = picture.Height();
  }
  auto result =
      Resample(picture, 1, picture.Width(), picture.Height(), planned, f);
  EXPECT_TRUE(result.ok()) << NameOf(f);
  return result.ok() ? std::move(result.value()) : nullptr;
}

// The exact area average, written out: each output pixel is the mean of
// the source over its footprint, each source pixel weighed by the area it
// shares with it.
double AreaAverage(Bitmap& source, const Geometry& g, int tx, int ty, int c) {
  const double sx = double(g.crop_width) / g.width;
  const double sy = double(g.crop_height) / g.height;
  const double x0 = g.crop_x + tx * sx, x1 = x0 + sx;
  const double y0 = g.crop_y + ty * sy, y1 = y0 + sy;
  double sum = 0;
  for (int y = 0; y < source.Height(); ++y) {
    const double hy = std::min<double>(y1, y + 1) - std::max<double>(y0, y);
    if (hy <= 0) continue;
    for (int x = 0; x < source.Width(); ++x) {
      const double hx = std::min<double>(x1, x + 1) - std::max<double>(x0, x);
      if (hx > 0) sum += hx * hy * source.ScanLine(y)[3 * x + c];
    }
  }
  return sum / (sx * sy);
}

TEST(ResampleTest, BoxIsTheExactAreaAverage) {
  auto source = Picture(17, 11, [](int x, int y, int c) {
    return static_cast<uint8_t>((x * 37 + y * 91 + c * 53 + x * y * 7) % 256);
  });
  struct Case {
    int w, h, crop_x, crop_y, crop_w, crop_h;
  };
  const Case cases[] = {
      {7, 5, 0, 0, 17, 11},    // fractional footprints on both axes
      {40, 3, 0, 0, 17, 11},   // enlarged across, shrunk down
      {1, 1, 0, 0, 17, 11},    // the mean of the whole
      {6, 6, 3, 0, 11, 11},    // a cut part, as fill cuts it
      {17, 11, 0, 0, 17, 11},  // the picture itself
  };
  for (const Case& k : cases) {
    Geometry g{k.w, k.h, k.crop_x, k.crop_y, k.crop_w, k.crop_h};
    auto out = Resized(*source, g, Filter::kBox);
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < k.h; ++y) {
      for (int x = 0; x < k.w; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(out->ScanLine(y)[3 * x + c],
                      AreaAverage(*source, g, x, y, c), 0.5 + 1e-3)
              << k.w << "x" << k.h << " at " << x << "," << y;
        }
      }
    }
  }
}

// A flat picture stays flat through every filter at every size: taps past
// an edge never read black, however few pixels or long the sides.
TEST(ResampleTest, EdgesNeverDarken) {
  struct Case {
    int sw, sh, w, h;
  };
  const Case cases[] = {{1, 1, 1, 1},      {1, 1, 5, 3},    {3, 3, 1024, 768},
                        {1000, 1, 10, 1},  {1, 1000, 1, 7}, {2, 2000, 300, 3},
                        {4000, 3, 7, 500}, {5, 7, 2, 2}};
  for (const Case& k : cases) {
    auto flat = Picture(k.sw, k.sh, [](int, int, int c) {
      return static_cast<uint8_t>(c == 0 ? 200 : c == 1 ? 17 : 255);
    });
    for (Filter f : kFilters) {
      auto out = Resized(*flat, Whole(k.w, k.h), f);
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(out->Width(), k.w);
      ASSERT_EQ(out->Height(), k.h);
      for (int y = 0; y < k.h; ++y) {
        const uint8_t* row = out->ScanLine(y);
        for (int x = 0; x < k.w; ++x) {
          ASSERT_EQ(row[3 * x], 200)
              << NameOf(f) << " " << k.sw << "x" << k.sh << " -> " << k.w << "x"
              << k.h << " at " << x << "," << y;
          ASSERT_EQ(row[3 * x + 1], 17);
          ASSERT_EQ(row[3 * x + 2], 255);
        }
      }
    }
  }
}

// The lobes of catrom and lanczos3 overshoot at a step from black to white:
// clamped, never wrapped round to the other end.
TEST(ResampleTest, RingingIsClampedNotWrapped) {
  auto step = Picture(64, 4, [](int x, int, int) {
    return static_cast<uint8_t>(x < 32 ? 0 : 255);
  });
  for (Filter f : kFilters) {
    for (int w : {13, 64, 200}) {
      auto out = Resized(*step, Whole(w, 4), f);
      ASSERT_NE(out, nullptr);
      // Past one output pixel from the step each side keeps its half.
      const double reach = std::max(1.0, 64.0 / w);
      for (int x = 0; x < w; ++x) {
        const double centre = (x + 0.5) * 64 / w;
        const uint8_t v = out->ScanLine(2)[3 * x];
        if (centre < 32 - reach) {
          EXPECT_LT(v, 128) << NameOf(f) << " " << x;
        }
        if (centre > 32 + reach) {
          EXPECT_GE(v, 128) << NameOf(f) << " " << x;
        }
      }
      EXPECT_EQ(out->ScanLine(0)[0], 0) << NameOf(f);
      EXPECT_EQ(out->ScanLine(0)[3 * (w - 1)], 255) << NameOf(f);
    }
  }
}

// A shrink by a factor so large that Lanczos3's lines could never fit the
// memory limit beside the picture takes the exact area average instead of
// failing; with room, the same shrink is Lanczos3's.
TEST(ResampleTest, AFilterTheLimitCannotHoldGivesWayToTheAreaAverage) {
  auto picture = Picture(3000, 3000, [](int x, int y, int c) {
    return static_cast<uint8_t>((x * 7 + y * 13 + c * 50) % 256);
  });
  const Geometry g = Whole(4, 3);
  auto box = Resized(*picture, g, Filter::kBox);
  auto lanczos = Resized(*picture, g, Filter::kLanczos3);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(lanczos, nullptr);
  auto Bytes = [](Bitmap& b) {
    std::vector<uint8_t> all;
    for (int y = 0; y < b.Height(); ++y) {
      all.insert(all.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    }
    return all;
  };
  ASSERT_NE(Bytes(*box), Bytes(*lanczos));
  // Room for the picture and its output, not for 3000 lines of it again.
  gfx::SetMemoryBudget(uint64_t{3000} * 9000 + (8u << 20));
  auto tight = Resized(*picture, g, Filter::kLanczos3);
  gfx::SetMemoryBudget(0);
  ASSERT_NE(tight, nullptr);
  EXPECT_EQ(Bytes(*tight), Bytes(*box));
}

TEST(ResampleTest, FilterNames) {
  Filter f = Filter::kNearest;
  for (Filter named : {Filter::kNearest, Filter::kBox, Filter::kTriangle,
                       Filter::kCatrom, Filter::kLanczos3}) {
    ASSERT_TRUE(FilterOfName(NameOf(named), &f));
    EXPECT_EQ(f, named);
  }
  EXPECT_FALSE(FilterOfName("Lanczos3", &f));
  EXPECT_FALSE(FilterOfName("lanczos", &f));
  EXPECT_FALSE(FilterOfName("", &f));
}

}  // namespace
}  // namespace vistamorph
