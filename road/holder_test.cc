/*
 * Drives the holder without a real window: pictures go in as event data, a fake window records
 * what is asked of it, and painting lands on an off-screen surface whose pixels are read back.
 * Each pixel of a test picture has a colour computed from its position, so a test can tell which
 * source pixel ended up where.
 */
#include "road/holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "picture/canvas.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"

namespace vistamorph {
namespace {

// A 24-bit picture whose pixel (x, y) is Colour(x, y).
Color Colour(int x, int y) {
  // Red steps by 40 a column and green by 70 a row, both cut to 8 bits; within the small areas the
  // tests compare, no two source pixels share a colour. Colour(3, 2) has red 125 and green 149.
  return Color{static_cast<uint8_t>(x * 40 + 5)} |
         Color{static_cast<uint8_t>(y * 70 + 9)} << 8 | Color{0x33} << 16;
}
std::unique_ptr<Bitmap> Picture(int w, int h) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->ScanLine(y) + 3 * x;
      Color c = Colour(x, y);
      // A Color keeps red in its low byte, while the row stores blue first, hence the falling
      // shifts.
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  }
  return b;
}

// Only records the calls and changes no size, so tests can check both how often and with what the
// holder called.
struct FakeWindow : HolderWindow {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  int repaints = 0;
  void SetClientSize(int32_t w, int32_t h) override { sizes.push_back({w, h}); }
  void Repaint() override { ++repaints; }
};

class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dispatch is switched outside the fixture, so TearDown turns it off again rather than leaving
    // it on for the next test.
    SetEventDispatch(true);
    holder_.DrawProc = ImageHolder::TileDraw;
    holder_.DrawObject = &holder_;
    holder_.Window = &window_;
  }
  void TearDown() override { SetEventDispatch(false); }

  // The holder's Picture link stays unset here, so the picture arrives through the event data.
  void Load(Bitmap* picture) {
    TData data = TData::FromBitmap(picture);
    holder_.LoadBitmap(data, 0);
  }
  Bitmap* Current() {
    TData data = TData::Null();
    holder_.CurrentBitmap(data, 0);
    EXPECT_EQ(data.Type(), DataKind::Bitmap);
    return data.BitmapValue;
  }
  // Paints into a w x h window surface first filled with `fill`.
  std::unique_ptr<gfx::Surface> Paint(int w, int h, Color fill = 0x123456) {
    auto surface = gfx::Surface::CreateDevice(w, h);
    gfx::DrawContext context;
    context.Select(surface.get());
    // The fill differs from the white background and, in its blue byte (0x12 against 0x33), from
    // every test colour, so a pixel that painting misses shows up.
    gfx::FillRect(context, 0, 0, w, h, fill);
    holder_.Paint(context, w, h, 0xFFFFFF);
    return surface;
  }

  ImageHolder holder_;
  FakeWindow window_;
};

TEST_F(HolderTest, CurrentBitmapAnswersTheHeldPictureItself) {
  Bitmap* before = Current();
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(before->IsEmpty()) << "empty until a picture arrives";
  auto picture = Picture(4, 3);
  Load(picture.get());
  EXPECT_EQ(Current(), &holder_.Held());
  EXPECT_NE(Current(), picture.get()) << "not the sender's picture";
}

TEST_F(HolderTest, LoadBitmapKeepsAnIndependentCopy) {
  auto picture = Picture(4, 3);
  Load(picture.get());
  // Flips the blue byte of pixel (0, 0); a holder sharing the sender's memory would fail the
  // colour check on that pixel below.
  picture->ScanLine(0)[0] ^= 0xFF;
  picture.reset();  // the sender frees its picture once the event returns
  Bitmap& held = holder_.Held();
  ASSERT_EQ(held.Width(), 4);
  ASSERT_EQ(held.Height(), 3);
  EXPECT_EQ(held.GetPixelFormat(), PixelFormat::Bits24);
  EXPECT_EQ(held.GetPixel(0, 0), Colour(0, 0));
  EXPECT_EQ(held.GetPixel(3, 2), Colour(3, 2));
}

TEST_F(HolderTest, EachLoadReplacesThePictureAndNoneChangesNothing) {
  auto first = Picture(600, 400);
  Load(first.get());
  auto second = Picture(2, 5);
  Load(second.get());
  EXPECT_EQ(holder_.Held().Width(), 2);
  EXPECT_EQ(holder_.Held().Height(), 5);
  // Two 24-bit pixels take 6 bytes, and each row is padded to a multiple of four: 8 bytes for each
  // of 5 rows.
  EXPECT_EQ(holder_.Held().DibSize(), 8 * 5);

  TData none = TData::Null();
  holder_.LoadBitmap(none, 0);
  EXPECT_EQ(holder_.Held().Width(), 2) << "no picture: nothing changes";
  // Still two, from the two real loads: without a picture the load returns before it repaints.
  EXPECT_EQ(window_.repaints, 2);

  auto empty = NewBitmap(0, 0);
  Load(empty.get());
  EXPECT_TRUE(holder_.Held().IsEmpty()) << "an empty picture empties it";
  // Emptying does repaint, since the window must now show the background instead of the old
  // picture.
  EXPECT_EQ(window_.repaints, 3);
  EXPECT_TRUE(window_.sizes.empty()) << "AutoSize is off";
}

TEST_F(HolderTest, AutoSizeGivesTheWindowThePictureSize) {
  holder_.AutoSize = true;
  auto picture = Picture(7, 3);
  Load(picture.get());
  auto empty = NewBitmap(0, 0);
  Load(empty.get());  // 0 x 0: the window keeps its sides
  using Sizes = std::vector<std::pair<int32_t, int32_t>>;
  // The holder passes 0 x 0 on as it is; keeping the old sides is the window's part of the
  // contract.
  EXPECT_EQ(window_.sizes, (Sizes{{7, 3}, {0, 0}}));
}

TEST_F(HolderTest, AnEmptyHolderPaintsItsBackground) {
  auto surface = Paint(10, 10);
  for (auto [x, y] : {std::pair{0, 0}, {9, 9}, {5, 3}}) {
    EXPECT_EQ(gfx::GetPixel(*surface, x, y), 0xFFFFFFu);
  }
}

// The program's own window: 10 x 10 shows the top-left 10 x 10 pixels of a
// 600 x 400 picture, one tile.
TEST_F(HolderTest, ALargePictureShowsItsTopLeftCorner) {
  auto picture = Picture(600, 400);
  Load(picture.get());
  // 10 / 600 and 10 / 400 are both 0, so the tiling loops run once each and draw a single tile at
  // the origin.
  auto surface = Paint(10, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      ASSERT_EQ(gfx::GetPixel(*surface, x, y), Colour(x, y)) << x << "," << y;
    }
  }
}

// A small picture repeats over the whole window, the last column and row cut
// by the edge.
TEST_F(HolderTest, ASmallPictureIsTiled) {
  auto picture = Picture(3, 2);
  Load(picture.get());
  // 8 / 3 and 5 / 2 are both 2, giving tiles at x = 0, 3, 6 and y = 0, 2, 4. Pixel (7, 4) falls in
  // the last one and shows source pixel (1, 0).
  auto surface = Paint(8, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(gfx::GetPixel(*surface, x, y), Colour(x % 3, y % 2))
          << x << "," << y;
    }
  }
  // Exactly as wide as two tiles: no third column is needed, none appears.
  auto exact = Paint(6, 4);
  // The last pixel is source pixel (5 % 3, 3 % 2). The loops also place a tile at x = 6, which
  // lies wholly outside the surface.
  EXPECT_EQ(gfx::GetPixel(*exact, 5, 3), Colour(2, 1));
}

TEST_F(HolderTest, TheSmoothingRuleSetsTheHeldCanvasMode) {
  holder_.Smooth = true;
  holder_.ApplySmoothing();  // empty: nothing to set
  auto picture = Picture(4, 4);
  Load(picture.get());
  holder_.ApplySmoothing();
  ASSERT_NE(holder_.Held().GetCanvas(), nullptr);
  EXPECT_EQ(holder_.Held().GetCanvas()->GetStretchMode(),
            gfx::StretchMode::HALFTONE);
  holder_.Smooth = false;
  // Changing Smooth alone does not touch the canvas; the mode follows only when the rule runs
  // again.
  holder_.ApplySmoothing();
  EXPECT_EQ(holder_.Held().GetCanvas()->GetStretchMode(),
            gfx::StretchMode::COLORONCOLOR);
}

TEST_F(HolderTest, AClickFiresOnClickWithAnEmptyValue) {
  // Counts only events whose value is empty, so a result of 1 proves both that the click fired and
  // what it carried.
  struct Counter {
    int nulls = 0;
    void Take(TData& data, uint16_t) { nulls += data.IsNull() ? 1 : 0; }
  } counter;
  holder_.OnClick = MakeLink<&Counter::Take>(counter);
  holder_.Click();
  EXPECT_EQ(counter.nulls, 1);
}

}  // namespace
}  // namespace vistamorph
