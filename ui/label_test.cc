/*
 * Draws labels on a real form and reads the pixels back. InkOf finds the rows and columns that are
 * not white and Lines groups inked rows into lines of text, so wrapping, alignment and cutting are
 * judged by what is drawn. This relies on the white background the labels are given. Hover, clicks
 * and auto size are checked by sending events to the widget or by asking the control.
 */
#include "ui/label.h"

#include <gtest/gtest.h>

#include <QEnterEvent>

#include "platform/gfx/text.h"
#include "platform/window/fonts.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

using window::TextAlign;

// Russian for "Drag a picture onto the form": four words to wrap between, and a trailing blank
// that must reach the control unchanged.
const char kDropHint[] = "Перетащите изображение на форму ";

// Rows and columns where the picture is not white.
struct Ink {
  std::vector<bool> rows;
  // Both columns stay -1 when no ink is found.
  int left = -1;
  int right = -1;
};

Ink InkOf(const QImage& image, int from_row = 0, int to_row = -1) {
  // The end row is exclusive, and a negative one means the full height. The rows keep their
  // numbers in the whole image even when a part is searched.
  if (to_row < 0) to_row = image.height();
  Ink ink;
  ink.rows.assign(image.height(), false);
  for (int y = from_row; y < to_row; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The match is exact, so the pale edge pixels of smoothed letters count as ink too.
      if (image.pixelColor(x, y) == Qt::white) continue;
      ink.rows[y] = true;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

// Runs of inked rows: the lines of text.
std::vector<std::pair<int, int>> Lines(const Ink& ink) {
  std::vector<std::pair<int, int>> lines;
  for (int y = 0; y < static_cast<int>(ink.rows.size()); ++y) {
    if (!ink.rows[y]) continue;
    // A fully white row ends a run: inked rows 3, 4, 5 and 9 give (3, 5) and (9, 9).
    if (lines.empty() || lines.back().second != y - 1) {
      lines.emplace_back(y, y);
    } else {
      lines.back().second = y;
    }
  }
  return lines;
}

class LabelTest : public FormTest {
 protected:
  // A label as the program configures its four.
  std::unique_ptr<TLabel> MakeLabel(int32_t left, int32_t top, int32_t width,
                                    int32_t height, const TFontRec& font,
                                    bool transparent, const std::string& text,
                                    int alignment) {
    auto label = std::make_unique<TLabel>(Parent());
    label->Left = left;
    label->Top = top;
    label->Width = width;
    label->Height = height;
    label->Color = 0x00FFFFFF;
    label->Font = font;
    label->Transparent = transparent;
    label->Caption = text;
    label->SetAutoSize(false);
    // A negative alignment makes no call, which leaves the label in its first state, left without
    // wrapping.
    if (alignment >= 0) label->SetAlignment(static_cast<uint8_t>(alignment));
    label->Init();
    return label;
  }
  std::unique_ptr<TLabel> DropHint(int32_t height, int alignment = 2) {
    return MakeLabel(15, 175, 99, height, HintFont(), false, kDropHint,
                     alignment);
  }
  static TFontRec HintFont() {
    // Style 5 is bits 0 and 2: bold and underlined.
    return MakeFontRec("MS Sans Serif", 10, 5, 0x00FF0000, 1);
  }
  static TFontRec TitleFont() {
    return MakeFontRec("Comic Sans MS", 9, 5, 0x000000FF, 204);
  }
};

TEST_F(LabelTest, AlignmentSetsTheStyleAndInitTheText) {
  TLabel label(Parent());
  EXPECT_EQ(label.Control()->GetTextAlign(), TextAlign::kLeftNoWrap);
  // The order matters: 3 is no alignment and must leave the centring set by the case before it.
  const std::pair<uint8_t, TextAlign> cases[] = {{0, TextAlign::kLeft},
                                                 {1, TextAlign::kRight},
                                                 {2, TextAlign::kCenter},
                                                 {3, TextAlign::kCenter}};
  for (const auto& [alignment, align] : cases) {
    label.SetAlignment(alignment);
    EXPECT_EQ(label.Control()->GetTextAlign(), align) << int{alignment};
  }
  label.Caption = kDropHint;
  // Caption is just a setting until Init passes it to the control.
  EXPECT_EQ(label.Control()->Text(), "");
  label.Init();
  EXPECT_EQ(label.Control()->Text(), kDropHint);
}

TEST_F(LabelTest, AnAlignedLabelWrapsAtBlanksWithinItsWidth) {
  struct Case {
    int alignment;  // -1: never given one
    size_t lines;
  };
  for (const Case c : {Case{-1, 1}, Case{0, 3}, Case{1, 3}, Case{2, 3}}) {
    // At 99 pixels wide the hint needs three lines, and a height of 55 has room for all of them.
    auto label = DropHint(55, c.alignment);
    const QImage image = Picture(*label);
    const std::vector<std::pair<int, int>> lines = Lines(InkOf(image));
    ASSERT_EQ(lines.size(), c.lines) << c.alignment;
    for (const auto& [top, bottom] : lines) {
      const Ink ink = InkOf(image, top, bottom + 1);
      if (c.alignment == 0) {
        EXPECT_LE(ink.left, 1);
      } else if (c.alignment == 1) {
        // The last column of a 99 pixel label is 98, so this allows one white column at the right,
        // as the left case does at its side.
        EXPECT_GE(ink.right, 97);
      } else if (c.alignment == 2) {
        // The white margins on both sides must match within 2 pixels: ink from 10 to 88 leaves 10
        // on each side.
        EXPECT_NEAR(ink.left, 98 - ink.right, 2) << top;
      }
    }
  }
}

TEST_F(LabelTest, TextBelowTheHeightIsCutAndTheLabelNeverGrows) {
  const QImage whole = Picture(*DropHint(55));
  for (int32_t height : {20, 30}) {
    auto label = DropHint(height);
    EXPECT_EQ(label->Control()->Height(), height);
    const QImage cut = Picture(*label);
    // The short label must equal the top rows of the tall one, so its text is neither moved nor
    // wrapped differently to fit.
    EXPECT_TRUE(cut == whole.copy(0, 0, 99, height)) << height;
  }
}

TEST_F(LabelTest, AnAmpersandIsShownAsItIs) {
  auto plain = MakeLabel(0, 0, 100, 20, HintFont(), false, "AB", 0);
  auto amp = MakeLabel(0, 30, 100, 20, HintFont(), false, "A&B", 0);
  const Ink a = InkOf(Picture(*plain));
  const Ink b = InkOf(Picture(*amp));
  const gfx::Font& font = amp->Control()->Font();
  // Both texts start at the left, so the second must reach further by about the width of the
  // ampersand. Had it been swallowed as a shortcut mark, the right edges would nearly agree; 2
  // pixels are left for rounding.
  EXPECT_GE(b.right - a.right, window::TextWidth(font, "&") - 2);
}

TEST_F(LabelTest, TheEmptyTransparentTopLabelHidesNothing) {
  // The empty label covers rows 3 to 22 and the other starts at 18, so they share five rows. Both
  // orders of making them are tried, since a later sibling lies on top.
  for (bool top_first : {true, false}) {
    std::unique_ptr<TLabel> top;
    if (top_first) top = MakeLabel(15, 3, 103, 20, TitleFont(), true, "", 0);
    auto size =
        MakeLabel(15, 18, 100, 20, TitleFont(), true, "Размер картинки", 0);
    const QImage alone = FormWidget()->grab(QRect(15, 18, 100, 20)).toImage();
    if (!top_first) top = MakeLabel(15, 3, 103, 20, TitleFont(), true, "", 0);
    const QImage both = FormWidget()->grab(QRect(15, 18, 100, 20)).toImage();
    // When the empty label was made first it is in both grabs, and then the count of one text line
    // is what shows that nothing was hidden.
    EXPECT_TRUE(both == alone) << top_first;
    EXPECT_EQ(Lines(InkOf(both.convertToFormat(QImage::Format_RGB32))).size(),
              1u);
    top.reset();
  }
}

TEST_F(LabelTest, HoverChangesOnlyWhatIsGiven) {
  struct Case {
    gfx::Color color;
    uint32_t cursor;
    bool underline;
    uint8_t style;
  };
  // The underline case takes style 1, bold alone, so a line under its text can come from hovering
  // and from nothing else.
  const Case cases[] = {
      {0, 0, false, 5},
      {0x0000FF00, 0, false, 5},
      {0, 45, false, 5},
      {0, 0, true, 1},
  };
  for (const Case& c : cases) {
    auto label = MakeLabel(15, 18, 100, 20,
                           MakeFontRec("Comic Sans MS", 9, c.style, 0xFF, 204),
                           true, "x", 0);
    label->HoverColor = c.color;
    label->HoverCursor = c.cursor;
    label->HoverUnderline = c.underline;
    WindowControl& control = *label->Control();
    // The point (5, 5) in the label is (20, 23) in the form, as the label stands at (15, 18).
    QEnterEvent enter(QPointF(5, 5), QPointF(20, 23), QPointF(20, 23));
    QApplication::sendEvent(WidgetOf(*label), &enter);
    EXPECT_EQ(control.Font().color, c.color != 0 ? c.color : 0xFFu);
    EXPECT_EQ(control.CursorValue(), c.cursor);
    // Bit 2 of the style is the font's own underline, which has to survive a hover that does not
    // ask for one.
    EXPECT_EQ(control.Font().underline, c.underline || (c.style & 4) != 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(WidgetOf(*label), &leave);
    EXPECT_EQ(control.Font().color, 0xFFu);
    EXPECT_EQ(control.CursorValue(), 0u);
    EXPECT_EQ(control.Font().underline, (c.style & 4) != 0);
  }
}

TEST_F(LabelTest, AClickFiresOnClickWithNull) {
  auto label = DropHint(55);
  Recorder clicks;
  label->OnClick = clicks.Link();
  QTest::mouseClick(WidgetOf(*label), Qt::LeftButton, {}, QPoint(40, 20));
  ASSERT_EQ(clicks.events.size(), 1u);
  EXPECT_TRUE(clicks.events[0].IsNull());
  // Released outside, the press is no click.
  QTest::mousePress(WidgetOf(*label), Qt::LeftButton, {}, QPoint(40, 20));
  // At x = 140 the release falls outside the 99 pixel width, so the count stays at one.
  QTest::mouseRelease(WidgetOf(*label), Qt::LeftButton, {}, QPoint(140, 20));
  EXPECT_EQ(clicks.events.size(), 1u);
}

TEST_F(LabelTest, AutoSizeFitsTheBoundsToTheText) {
  auto label = MakeLabel(0, 0, 10, 10, HintFont(), false, "AB", -1);
  // The label has no alignment and so does not wrap: both sides grow from 10 x 10 to fit, at once,
  // since Init has already run.
  label->SetAutoSize(true);
  const gfx::Font& font = label->Control()->Font();
  EXPECT_EQ(label->Control()->Width(), window::TextWidth(font, "AB"));
  EXPECT_EQ(label->Control()->Height(), window::LineSpacing(font));
}

}  // namespace
}  // namespace vistamorph::testing
