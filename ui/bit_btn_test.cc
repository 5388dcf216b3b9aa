/*
 * Checks the button in two ways: by calling Draw on a memory surface, where single pixels can be
 * read back, and by driving the real Qt widget with mouse, keyboard and focus. The memory tests
 * never call Init, since Draw needs only the fields and the glyph. They rely on a frame colour and
 * a glyph pattern that cannot be confused with each other, so a pixel's colour tells which step
 * drew it. The widget tests share one configured button and a recorder of its clicks.
 */
#include "ui/bit_btn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"
#include "platform/window/owner_draw.h"
#include "resources/resources.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

using window::ButtonDrawState;

// Lies below 0x400000, where the colours of PatternGlyph start, so frame and glyph pixels stay
// distinct.
constexpr gfx::ColorRef kFrameMark = 0x123456;

// A paint into a memory surface: the frame is a plain fill, so every pixel
// the button draws can be checked.
class MemoryPaint : public window::OwnerPaint {
 public:
  MemoryPaint(int32_t w, int32_t h)
      : surface_(gfx::Surface::CreateDevice(w, h)) {
    // Drawing through context_ lands in surface_, which At then reads back.
    context_.Select(surface_.get());
    gfx::FillRect(context_, 0, 0, w, h, 0);
  }
  gfx::DrawContext& Context() override { return context_; }
  int32_t Width() const override { return surface_->Width(); }
  int32_t Height() const override { return surface_->Height(); }
  gfx::Rect DrawButtonFrame(const gfx::Rect& r, bool p) override {
    pushed = p;
    gfx::FillRect(context_, r.left, r.top, r.right, r.bottom, kFrameMark);
    // The inner room is 2 pixels smaller on each side. The caption positions expected below are
    // worked out from this inset.
    return {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  }
  gfx::ColorRef At(int32_t x, int32_t y) const {
    return gfx::GetPixel(*surface_, x, y);
  }
  bool pushed = false;

 private:
  // Declared before context_ so that it is destroyed after it: the context never outlives the
  // surface selected into it.
  std::unique_ptr<gfx::Surface> surface_;
  gfx::DrawContext context_;
};

// A glyph whose every pixel but the white key one at (0, 0) is its own.
std::unique_ptr<gfx::Surface> PatternGlyph(int32_t w, int32_t h) {
  auto surface = gfx::Surface::CreateDevice(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The colour encodes the position, row in the second byte and column in the lowest: (1, 1)
      // gives 0x400101. Colours stay unique while both sides are at most 256.
      gfx::SetPixel(*surface, x, y, 0x400000 + 0x100 * y + x);
    }
  }
  gfx::SetPixel(*surface, 0, 0, 0xFFFFFF);
  return surface;
}

// Where the glyph's pixel (1, 1) landed.
std::pair<int32_t, int32_t> GlyphPlace(const MemoryPaint& paint) {
  // Pixel (1, 1) is searched for because SetGlyph recolours (0, 0). Taking 1 off both coordinates
  // gives the glyph's top left corner.
  for (int32_t y = 0; y < paint.Height(); ++y) {
    for (int32_t x = 0; x < paint.Width(); ++x) {
      if (paint.At(x, y) == 0x400101) return {x - 1, y - 1};
    }
  }
  // No case expects this place, so a glyph that was not drawn fails the comparison.
  return {-99, -99};
}

class BitBtnTest : public FormTest {
 protected:
  // The About button as the program configures it.
  std::unique_ptr<TBitBtn> MakeAboutButton() {
    auto button = std::make_unique<TBitBtn>(Parent());
    TBitBtn& b = *button;
    b.Left = 15;
    b.Top = 235;
    b.Width = 105;
    b.Height = 30;
    b.Color = 0xFF000014;
    b.Font = MakeFontRec("MS Sans Serif", 8, 0, 0, 1);
    b.Cursor = 45;
    b.FrameHidden = true;
    b.FrameColor = 0x00FFFFFF;
    b.Flat = false;
    // Flat is settled by now, as SetGlyph picks the face colour from it: off, so the system's
    // button face is used and not Color.
    b.SetGlyph(resources::LoadBitmapResource("BITMAP0"));
    b.Init();
    // Linking after Init works because the control's click handler looks OnClick up when the click
    // comes.
    b.OnClick = clicks.Link();
    return button;
  }
  QPushButton* Widget(const TBitBtn& b) {
    return static_cast<QPushButton*>(WidgetOf(b));
  }

  Recorder clicks;
};

TEST_F(BitBtnTest, KeyColourBecomesTheFaceColourOfThatMoment) {
  // A second load of the same resource serves as the untouched reference; the button's own copy is
  // recoloured.
  const auto original = resources::LoadBitmapResource("BITMAP0");
  auto button = MakeAboutButton();
  Bitmap& glyph = button->Glyph();
  ASSERT_EQ(glyph.Width(), 101);
  ASSERT_EQ(glyph.Height(), 28);
  const Color face = window::SystemColor(15);
  int replaced = 0;
  for (int32_t y = 0; y < 28; ++y) {
    for (int32_t x = 0; x < 101; ++x) {
      const gfx::ColorRef before = gfx::GetPixel(*original, x, y);
      const Color now = glyph.GetPixel(x, y);
      if (before == 0xFFFFFF) {
        ASSERT_EQ(now, face) << x << "," << y;
        ++replaced;
      } else {
        ASSERT_EQ(now, before) << x << "," << y;
      }
    }
  }
  // Guards against an empty proof: of the 2828 pixels (101 x 28), more than 500 must have gone
  // through the key branch.
  EXPECT_GT(replaced, 500);
  // New system colours later leave the picture as it was made.
  const QPalette saved = QApplication::palette();
  QPalette changed = saved;
  changed.setColor(QPalette::Button, QColor(10, 200, 30));
  QApplication::setPalette(changed);
  EXPECT_EQ(glyph.GetPixel(0, 0), face);
  // The palette belongs to the whole application, so later tests would inherit the changed one.
  QApplication::setPalette(saved);

  // With Flat on, the key pixel takes the button's own Color. Both are set before SetGlyph, which
  // reads them once.
  TBitBtn flat(Parent());
  flat.Flat = true;
  flat.Color = 0x00336699;
  flat.SetGlyph(PatternGlyph(4, 4));
  EXPECT_EQ(flat.Glyph().GetPixel(0, 0), 0x00336699u);
  TBitBtn empty(Parent());
  empty.SetGlyph(nullptr);
  EXPECT_TRUE(empty.Glyph().IsEmpty());
}

TEST_F(BitBtnTest, PictureSitsWhereTheStateAndCaptionPutIt) {
  struct Case {
    const char* caption;
    ButtonDrawState state;
    std::pair<int32_t, int32_t> place;
  };
  // A 10 x 6 glyph on a 40 x 20 button: (15, 7) at rest without a caption.
  const Case cases[] = {
      {"", ButtonDrawState::kNormal, {14, 6}},
      {"", ButtonDrawState::kHot, {14, 6}},
      {"", ButtonDrawState::kFocused, {14, 6}},
      {"", ButtonDrawState::kDisabled, {14, 6}},
      {"", ButtonDrawState::kPressed, {15, 7}},
      {"Go", ButtonDrawState::kNormal, {2, 6}},
      {"Go", ButtonDrawState::kPressed, {3, 7}},
  };
  for (const Case& c : cases) {
    TBitBtn b(Parent());
    b.Width = 40;
    b.Height = 20;
    b.Caption = c.caption;
    b.SetGlyph(PatternGlyph(10, 6));
    MemoryPaint paint(40, 20);
    b.Draw(paint, c.state);
    EXPECT_EQ(GlyphPlace(paint), c.place) << c.caption << int(c.state);
    EXPECT_EQ(paint.pushed, c.state == ButtonDrawState::kPressed);
    // The last pixel of the button lies outside both the glyph and the caption's room, which ends
    // at 40 - 2 - 3 = 35.
    EXPECT_EQ(paint.At(39, 19), kFrameMark);  // the frame, not our face
  }
  // The program's glyph, 101 x 28 on 105 x 30, hangs over the frame.
  TBitBtn b(Parent());
  b.Width = 105;
  b.Height = 30;
  b.SetGlyph(PatternGlyph(101, 28));
  MemoryPaint rest(105, 30), pressed(105, 30);
  b.Draw(rest, ButtonDrawState::kNormal);
  b.Draw(pressed, ButtonDrawState::kPressed);
  // At rest x is (105 - 101) / 2 - 1 = 1 and y is (30 - 28) / 2 - 1 = 0. Pressed leaves out the -
  // 1, giving (2, 1).
  EXPECT_EQ(GlyphPlace(rest), std::make_pair(1, 0));
  EXPECT_EQ(GlyphPlace(pressed), std::make_pair(2, 1));
}

TEST_F(BitBtnTest, FlatDrawingFramesByState) {
  constexpr gfx::ColorRef kFace = 0x00AA5500, kFrame = 0x000000CC;
  struct Case {
    ButtonDrawState state;
    bool frame_hidden;
    gfx::ColorRef top_left, bottom_right;
  };
  const gfx::ColorRef shadow = window::SystemColor(16);
  const gfx::ColorRef light = window::SystemColor(20);
  // FrameHidden is on in the hot and pressed rows to show that it silences only the resting frame.
  const Case cases[] = {
      {ButtonDrawState::kNormal, false, kFrame, kFrame},
      {ButtonDrawState::kFocused, false, kFrame, kFrame},
      {ButtonDrawState::kNormal, true, kFace, kFace},
      {ButtonDrawState::kHot, true, light, shadow},
      {ButtonDrawState::kPressed, true, shadow, light},
  };
  for (const Case& c : cases) {
    TBitBtn b(Parent());
    b.Width = 30;
    b.Height = 16;
    b.Flat = true;
    b.Color = kFace;
    b.FrameColor = kFrame;
    b.FrameHidden = c.frame_hidden;
    MemoryPaint paint(30, 16);
    b.Draw(paint, c.state);  // an empty glyph draws nothing
    // The samples lie away from the corners, where two edges overlap. Column 29 and row 15 are the
    // last of a 30 x 16 button; (12, 7) is plain face.
    EXPECT_EQ(paint.At(0, 5), c.top_left) << int(c.state);
    EXPECT_EQ(paint.At(12, 0), c.top_left) << int(c.state);
    EXPECT_EQ(paint.At(29, 5), c.bottom_right) << int(c.state);
    EXPECT_EQ(paint.At(12, 15), c.bottom_right) << int(c.state);
    EXPECT_EQ(paint.At(12, 7), kFace) << int(c.state);
  }
}

TEST_F(BitBtnTest, CaptionIsCentredRightOfThePicture) {
  for (ButtonDrawState state :
       {ButtonDrawState::kNormal, ButtonDrawState::kDisabled}) {
    TBitBtn b(Parent());
    b.Width = 80;
    b.Height = 24;
    b.Caption = "Go";
    b.Font = MakeFontRec("MS Sans Serif", 10, 1, 0x000000FF, 1);
    b.SetGlyph(PatternGlyph(10, 6));
    MemoryPaint paint(80, 24);
    b.Draw(paint, state);
    // The text's room at rest: from 2 + 10 + 3 - 2 = 13 to 80 - 2 - 3 = 75.
    int32_t left = 80, right = -1, shadows = 0;
    // A disabled caption ignores the font's own colour and is drawn in the shadow colour.
    const gfx::ColorRef ink =
        state == ButtonDrawState::kDisabled ? window::SystemColor(16) : 0xFF;
    for (int32_t y = 0; y < 24; ++y) {
      // Starting at 13 skips the glyph, which covers columns 2 to 11 at rest.
      for (int32_t x = 13; x < 80; ++x) {
        if (paint.At(x, y) == ink) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
        const gfx::ColorRef c = paint.At(x, y);  // the light under-copy
        // Light means above 0xC0 in all three channels. The frame mark fails in each of them and
        // the red ink in two, so neither is counted.
        if ((c & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && c >> 16 > 0xC0) {
          ++shadows;
        }
      }
    }
    // Without a single pixel of ink, left stays 80 and right -1, and this stops the test before
    // the centre is computed.
    ASSERT_LT(left, right) << int(state);
    // The room's centre is (13 + 75) / 2 = 44; the ink's may differ by 2, as glyph shapes do not
    // fill their cells evenly.
    EXPECT_LE(std::abs((left + right) / 2 - (13 + 75) / 2), 2) << int(state);
    EXPECT_EQ(shadows > 0, state == ButtonDrawState::kDisabled);
  }
}

TEST_F(BitBtnTest, OnScreenThePictureMovesOnlyWhenPressed) {
  auto button = MakeAboutButton();
  QPushButton* w = Widget(*button);
  ASSERT_EQ(w->size(), QSize(105, 30));
  const QImage rest = Picture(*button);
  for (int32_t y = 0; y < 28; ++y) {
    for (int32_t x = 0; x < 101; ++x) {
      // The offset (1, 0) is the resting place of a 101 x 28 glyph on this button.
      ASSERT_EQ(rest.pixel(x + 1, y) & 0xFFFFFF,
                gfx::PixelOf(button->Glyph().GetPixel(x, y)))
          << x << "," << y;
    }
  }
  w->setDown(true);
  const QImage down = Picture(*button);
  w->setDown(false);
  // The same glyph pixel, (50, 14), seen one further right and down.
  EXPECT_EQ(down.pixel(2 + 50, 1 + 14), rest.pixel(1 + 50, 14));
  EXPECT_NE(down, rest);
  // Focus and hover draw no look of their own.
  Activate();
  w->setFocus();
  ASSERT_TRUE(w->hasFocus());
  EXPECT_EQ(window::CurrentDrawState(*button->Control()),
            ButtonDrawState::kFocused);
  EXPECT_EQ(Picture(*button), rest);
  QTest::mouseMove(w, QPoint(50, 15));
  EXPECT_TRUE(window::ButtonHot(*button->Control()));
  // The button still has the focus here, so hover takes precedence over it in the reported state.
  EXPECT_EQ(window::CurrentDrawState(*button->Control()),
            ButtonDrawState::kHot);
  // Flat is off, so Draw tells only pressed from not pressed.
  EXPECT_EQ(Picture(*button), rest);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
  EXPECT_FALSE(window::ButtonHot(*button->Control()));
}

TEST_F(BitBtnTest, ClickAndSpaceFireOnClickWithNull) {
  auto button = MakeAboutButton();
  QPushButton* w = Widget(*button);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(50, 15));
  ASSERT_EQ(clicks.events.size(), 1u);
  // MakeAboutButton leaves ClickData unset, so the event carries null.
  EXPECT_TRUE(clicks.events[0].IsNull());
  // Pressed inside, released outside: no click.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(50, 15));
  // x = 200 is well past the button's width of 105.
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(200, 15));
  EXPECT_EQ(clicks.events.size(), 1u);
  Activate();
  w->setFocus();
  QTest::keyClick(w, Qt::Key_Space);
  EXPECT_EQ(clicks.events.size(), 2u);
  button->Control()->SetEnabled(false);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(50, 15));
  // Still the two earlier events: a disabled control fires nothing.
  EXPECT_EQ(clicks.events.size(), 2u);
  EXPECT_EQ(window::CurrentDrawState(*button->Control()),
            ButtonDrawState::kDisabled);
  EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace vistamorph::testing
