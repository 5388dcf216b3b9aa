#include "road/resize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "road/testing/road.h"

namespace vistamorph {
namespace {

using testing::Catcher;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Test pictures whose every pixel's colour is known from its position alone,
// so the expectation never goes through the code under test.
Rgb PaletteColor(int index) {
  return {static_cast<uint8_t>(index * 37 + 11),
          static_cast<uint8_t>(index * 91 + 3),
          static_cast<uint8_t>(index * 53 + 200)};
}
int PaletteIndex(int x, int y, int colors) {
  return (x * 5 + y * 3 + x * y) % colors;
}
Rgb DirectColor(int x, int y) {
  return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x + y * 13),
          static_cast<uint8_t>(x * y)};
}
// 16-bit pictures use only full or no intensity per channel, which every
// way of widening 5 and 6 bits keeps exact.
Rgb SixteenColor(int x, int y) {
  int bits = (x + 2 * y) % 8;
  return {static_cast<uint8_t>(bits & 1 ? 255 : 0),
          static_cast<uint8_t>(bits & 2 ? 255 : 0),
          static_cast<uint8_t>(bits & 4 ? 255 : 0)};
}

struct Source {
  std::string name;
  std::function<std::unique_ptr<Bitmap>(int w, int h)> make;
  std::function<Rgb(int x, int y)> color;
};

std::unique_ptr<Bitmap> PalettePicture(int w, int h, PixelFormat format,
                                       int bits) {
  auto b = NewDibBitmap(w, h, format);
  const int colors = 1 << bits;
  for (int i = 0; i < colors; ++i) {
    Rgb c = PaletteColor(i);
    b->SetPaletteEntry(i, (Color{c.r} << 16) | (Color{c.g} << 8) | c.b);
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      int index = PaletteIndex(x, y, colors);
      int bit = x * bits;
      int shift = 8 - bits - bit % 8;
      row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (index << shift));
    }
  }
  return b;
}

std::unique_ptr<Bitmap> SixteenPicture(int w, int h, PixelFormat format) {
  auto b = NewDibBitmap(w, h, format);
  const bool six_green = format == PixelFormat::Bits16;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      Rgb c = SixteenColor(x, y);
      uint16_t v =
          six_green
              ? static_cast<uint16_t>((c.r ? 0xF800 : 0) | (c.g ? 0x07E0 : 0) |
                                      (c.b ? 0x001F : 0))
              : static_cast<uint16_t>((c.r ? 0x7C00 : 0) | (c.g ? 0x03E0 : 0) |
                                      (c.b ? 0x001F : 0));
      std::memcpy(row + 2 * x, &v, 2);
    }
  }
  return b;
}

std::unique_ptr<Bitmap> DirectPicture(int w, int h, int bytes, bool top_down) {
  auto b = NewDibBitmap(w, h,
                        bytes == 3 ? PixelFormat::Bits24 : PixelFormat::Bits32);
  if (top_down) {
    int32_t negative = -h;
    std::memcpy(b->DibHeader() + 8, &negative, 4);
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      Rgb c = DirectColor(x, y);
      uint8_t* p = row + bytes * x;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      if (bytes == 4) p[3] = 0x5A;  // dropped
    }
  }
  return b;
}

std::unique_ptr<Bitmap> DevicePicture(int w, int h) {
  auto b = NewBitmap(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb c = DirectColor(x, y);
      b->SetPixel(x, y, (Color{c.b} << 16) | (Color{c.g} << 8) | c.r);
    }
  }
  return b;
}

std::vector<Source> Sources() {
  auto palette = [](int bits) {
    return [bits](int x, int y) {
      return PaletteColor(PaletteIndex(x, y, 1 << bits));
    };
  };
  return {
      {"Bits1",
       [](int w, int h) { return PalettePicture(w, h, PixelFormat::Bits1, 1); },
       palette(1)},
      {"Bits4",
       [](int w, int h) { return PalettePicture(w, h, PixelFormat::Bits4, 4); },
       palette(4)},
      {"Bits8",
       [](int w, int h) { return PalettePicture(w, h, PixelFormat::Bits8, 8); },
       palette(8)},
      {"Bits15",
       [](int w, int h) { return SixteenPicture(w, h, PixelFormat::Bits15); },
       SixteenColor},
      {"Bits16",
       [](int w, int h) { return SixteenPicture(w, h, PixelFormat::Bits16); },
       SixteenColor},
      {"Bits24", [](int w, int h) { return DirectPicture(w, h, 3, false); },
       DirectColor},
      {"Bits24TopDown",
       [](int w, int h) { return DirectPicture(w, h, 3, true); }, DirectColor},
      {"Bits32", [](int w, int h) { return DirectPicture(w, h, 4, false); },
       DirectColor},
      {"Device", DevicePicture, DirectColor},
  };
}

// The pixel-centre rule: target pixel t of n takes source pixel
// floor((t + 1/2) * source / n).
int SourceIndex(int t, int source, int n) {
  return static_cast<int>((2 * int64_t{t} + 1) * source / (2 * int64_t{n}));
}

struct Case {
  int source_w, source_h, target_w, target_h;
};

class ResizeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEventDispatch(true); }
  void TearDown() override { SetEventDispatch(false); }

  // Resizes `source` with a resizer of w x h and answers what it fired.
  void Run(Bitmap* source, int w, int h) {
    resize_.WidthSetting = w;
    resize_.HeightSetting = h;
    resize_.OnResized = MakeLink<&Catcher::Take>(catcher_);
    TData data = TData::FromBitmap(source);
    resize_.Resize(data, 0);
  }

  TResize resize_;
  Catcher catcher_;
};

// Every source format, shrunk and enlarged, against the point sampling
// worked out from the test pattern itself.
TEST_F(ResizeTest, EverySourceFormatIsPointSampledAtPixelCentres) {
  const Case cases[] = {
      {100, 100, 600, 400},   // each column six times, each row four times
      {1200, 800, 600, 400},  // every second pixel in each direction
      {7, 3, 600, 400},
      {13, 11, 1024, 768},
  };
  for (const Source& s : Sources()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(s.name + " " + std::to_string(c.source_w) + "x" +
                   std::to_string(c.source_h) + " to " +
                   std::to_string(c.target_w) + "x" +
                   std::to_string(c.target_h));
      auto source = s.make(c.source_w, c.source_h);
      ASSERT_FALSE(source->IsEmpty());
      Run(source.get(), c.target_w, c.target_h);
      ASSERT_EQ(catcher_.count, 1);
      catcher_.count = 0;
      Bitmap& target = *catcher_.last;
      ASSERT_EQ(target.Width(), c.target_w);
      ASSERT_EQ(target.Height(), c.target_h);
      ASSERT_EQ(target.GetPixelFormat(), PixelFormat::Bits24);
      int wrong = 0;
      std::string first;
      for (int y = 0; y < c.target_h; ++y) {
        const uint8_t* row = target.ScanLine(y);
        const int sy = SourceIndex(y, c.source_h, c.target_h);
        for (int x = 0; x < c.target_w; ++x) {
          Rgb want = s.color(SourceIndex(x, c.source_w, c.target_w), sy);
          Rgb got{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
          if (!(got == want) && wrong++ == 0) {
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
    }
  }
}

// What the resizer fires: a bottom-up 24-bit picture with padded rows, laid
// out as the BMP writer and the JPEG encoder expect it.
TEST_F(ResizeTest, TheTargetIsABottomUp24BitPicture) {
  auto source = DirectPicture(3, 2, 3, false);
  Run(source.get(), 601, 3);
  ASSERT_EQ(catcher_.count, 1);
  Bitmap& target = *catcher_.last;
  EXPECT_EQ(target.Storage(), BitmapStorage::Dib);
  EXPECT_EQ(target.ScanLineSize(), 1804);  // 3 x 601 rounded up to 4
  EXPECT_EQ(target.DibSize(), 1804 * 3);
  int32_t header_height;
  std::memcpy(&header_height, target.DibHeader() + 8, 4);
  EXPECT_EQ(header_height, 3);
  EXPECT_EQ(target.ScanLine(0), target.DibBits() + 2 * 1804);
}

TEST_F(ResizeTest, TheSourceKeepsItsPixels) {
  auto source = PalettePicture(5, 4, PixelFormat::Bits8, 8);
  std::vector<uint8_t> before(source->DibBits(),
                              source->DibBits() + source->DibSize());
  Run(source.get(), 600, 400);
  ASSERT_EQ(catcher_.count, 1);
  EXPECT_EQ(std::vector<uint8_t>(source->DibBits(),
                                 source->DibBits() + source->DibSize()),
            before);
  EXPECT_EQ(source->GetPixelFormat(), PixelFormat::Bits8);
}

// A BMP or icon that failed to load arrives empty: the target is still made
// and fired, in the colour it was made with.
TEST_F(ResizeTest, AnEmptySourceStillFiresATargetOfTheSize) {
  for (int w : {600, 800, 1024}) {
    auto empty = NewBitmap(0, 0);
    Run(empty.get(), w, w * 3 / 4);
  }
  EXPECT_EQ(catcher_.count, 3);
  Bitmap& last = *catcher_.last;
  EXPECT_EQ(last.Width(), 1024);
  EXPECT_EQ(last.Height(), 768);
  for (int y : {0, 767}) EXPECT_EQ(last.ScanLine(y)[0], 0);
}

TEST_F(ResizeTest, NoPictureOrNoSizeFiresNothing) {
  resize_.OnResized = MakeLink<&Catcher::Take>(catcher_);
  resize_.WidthSetting = 600;
  resize_.HeightSetting = 400;
  TData none = TData::Null();  // a PCX that failed to load
  resize_.Resize(none, 0);
  TData text = TData::String("picture.bmp");
  resize_.Resize(text, 0);
  auto source = DirectPicture(4, 4, 3, false);
  for (auto [w, h] : {std::pair{0, 400}, {600, 0}, {-600, 400}, {600, -1}}) {
    Run(source.get(), w, h);
  }
  EXPECT_EQ(catcher_.count, 0);
}

// The picture comes with the event and is consumed there; the sizes come
// from the settings, and connected inputs win over them.
TEST_F(ResizeTest, InputsAreReadWithTheirFallbacks) {
  struct Size {
    int32_t value;
    void Answer(TData& data, uint16_t) { data = TData::Integer(value); }
  } width{30}, height{20};
  resize_.Width = MakeLink<&Size::Answer>(width);
  resize_.Height = MakeLink<&Size::Answer>(height);
  auto source = DirectPicture(4, 4, 3, false);
  Run(source.get(), 600, 400);
  ASSERT_EQ(catcher_.count, 1);
  EXPECT_EQ(catcher_.last->Width(), 30);
  EXPECT_EQ(catcher_.last->Height(), 20);
}

}  // namespace
}  // namespace vistamorph
