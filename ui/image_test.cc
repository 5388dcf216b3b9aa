/*
 * Checks the picture component on a real form. Pictures whose pixels tell their own position are
 * loaded through a link, the window is rendered, and each pixel is compared with the picture pixel
 * that belongs there. The holders start at 10 x 10 on white, so a rendering before any size change
 * has 100 pixels.
 */
#include "ui/image.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "picture/canvas.h"
#include "platform/window/owner_draw.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

// A picture whose every pixel is its own colour.
std::unique_ptr<Bitmap> Pattern(int32_t w, int32_t h) {
  std::unique_ptr<Bitmap> picture = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The low byte holds x and the next one y, over a fixed 0x20 in the third: pixel (3, 2) is
      // 0x200203. The masks keep each coordinate in its byte, so columns 256 apart share a colour.
      picture->SetPixel(x, y, 0x200000 + 0x100 * (y & 0xFF) + (x & 0xFF));
    }
  }
  return picture;
}

class ImageTest : public FormTest {
 protected:
  // The picture holder as the program configures it: hidden, 10 x 10.
  std::unique_ptr<TImage> MakeHolder(bool visible = false) {
    auto image = std::make_unique<TImage>(Parent());
    TImage& i = *image;
    i.Left = 0;
    i.Top = 80;
    i.Width = 10;
    i.Height = 10;
    i.Color = 0x00FFFFFF;
    i.Visible = visible;
    i.Holder.Smooth = true;
    i.UseTileDraw();
    i.Init();
    return image;
  }
  // The picture is lent for the call; the caller still owns it and may free it afterwards.
  static void Load(TImage& image, Bitmap* picture) {
    TData data = TData::FromBitmap(picture);
    FireEvent(MakeLink<&TImage::LoadBitmap>(image), data);
  }
  // What the window shows: 0x00RRGGBB per pixel, rows top first.
  static std::vector<uint32_t> Shown(TImage& image) {
    return window::RenderControl(*image.Control());
  }
};

TEST_F(ImageTest, HiddenHolderKeepsThePictureAndShowsItsCorner) {
  auto holder = MakeHolder();
  EXPECT_FALSE(holder->Control()->Visible());
  EXPECT_EQ(holder->Control()->Left(), 0);
  EXPECT_EQ(holder->Control()->Top(), 80);
  // Before any picture: the white background, and an empty current bitmap.
  EXPECT_EQ(Shown(*holder), std::vector<uint32_t>(100, 0xFFFFFF));
  TData answer;
  FireEvent(MakeLink<&TImage::CurrentBitmap>(*holder), answer);
  ASSERT_EQ(answer.Type(), DataKind::Bitmap);
  // The answer points at the holder's own bitmap rather than a copy, so it is not null even while
  // nothing is held.
  EXPECT_EQ(answer.BitmapValue, &holder->Holder.Held());
  EXPECT_TRUE(answer.BitmapValue->IsEmpty());

  auto picture = Pattern(600, 400);
  Load(*holder, picture.get());
  picture.reset();  // the holder keeps a copy of its own
  const std::vector<uint32_t> shown = Shown(*holder);
  ASSERT_EQ(shown.size(), 100u);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      // The picture is far larger than the window, so its top left corner shows at full scale.
      // PixelOf turns the bitmap's colour into the form the rendering uses.
      ASSERT_EQ(shown[y * 10 + x], gfx::PixelOf(0x200000 + 0x100 * y + x))
          << x << "," << y;
    }
  }
  EXPECT_EQ(holder->Holder.Held().Width(), 600);
}

TEST_F(ImageTest, SmallPicturesAreTiled) {
  auto holder = MakeHolder(true);
  auto picture = Pattern(4, 3);
  Load(*holder, picture.get());
  const std::vector<uint32_t> shown = Shown(*holder);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      // The picture repeats every 4 columns and 3 rows: window pixel (9, 9) shows picture pixel
      // (1, 0), which is 0x200001.
      ASSERT_EQ(shown[y * 10 + x],
                gfx::PixelOf(0x200000 + 0x100 * (y % 3) + x % 4))
          << x << "," << y;
    }
  }
  // An empty picture empties the holder: the background again.
  auto empty = NewBitmap(0, 0);
  Load(*holder, empty.get());
  EXPECT_EQ(Shown(*holder), std::vector<uint32_t>(100, 0xFFFFFF));
}

TEST_F(ImageTest, AutoSizeTakesThePictureSizeButNotAZero) {
  auto holder = MakeHolder(true);
  holder->Holder.AutoSize = true;
  auto none = NewBitmap(0, 0);
  // The empty picture comes first, while the size is still 10 x 10, so a zero taken as a size
  // would show.
  Load(*holder, none.get());
  EXPECT_EQ(holder->Control()->ClientWidth(), 10);
  EXPECT_EQ(holder->Control()->ClientHeight(), 10);
  auto picture = Pattern(7, 5);
  Load(*holder, picture.get());
  EXPECT_EQ(holder->Control()->ClientWidth(), 7);
  EXPECT_EQ(holder->Control()->ClientHeight(), 5);
}

// Every size change sets the held picture's scaling, then fires OnResize.
TEST_F(ImageTest, ResizingAppliesTheSmoothingRule) {
  for (bool smooth : {true, false}) {
    auto holder = MakeHolder(true);
    holder->Holder.Smooth = smooth;
    Recorder resized;
    holder->OnResize = resized.Link();
    auto picture = Pattern(6, 6);
    // The picture must be held before the resize, because the mode is read back from the held
    // picture's own canvas.
    Load(*holder, picture.get());
    holder->Control()->SetSize(20, 12);
    QApplication::processEvents();
    // Width and height change together in one SetSize, which counts as a single resize.
    EXPECT_EQ(resized.events.size(), 1u);
    Canvas* canvas = holder->Holder.Held().GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetStretchMode(), smooth
                                            ? gfx::StretchMode::HALFTONE
                                            : gfx::StretchMode::COLORONCOLOR);
  }
}

TEST_F(ImageTest, AClickFiresOnClick) {
  auto holder = MakeHolder(true);
  Recorder clicks;
  holder->Holder.OnClick = clicks.Link();
  QTest::mouseClick(WidgetOf(*holder), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(clicks.events.size(), 1u);
  EXPECT_TRUE(clicks.events[0].IsNull());
}

}  // namespace
}  // namespace vistamorph::testing
