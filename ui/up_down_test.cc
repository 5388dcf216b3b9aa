/*
 * Drives the arrows with mouse events on a real form and checks the position, the events and the
 * drawing that result. Each test gets its control from MakeArrows, starting at 70 in a range of 1
 * to 100; the mouse tests then press at fixed points and read the position back from the control.
 * Reports are gathered by a Recorder, and the repeat test takes its waiting time from the widget's
 * style.
 */
#include "ui/up_down.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QTimer>

#include "platform/window/up_down_control.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

using window::kSbEndScroll;
using window::kSbThumbPosition;

class UpDownTest : public FormTest {
 protected:
  // The quality arrows as the program sets them up.
  std::unique_ptr<TUpDown> MakeArrows(uint8_t orientation = 1) {
    // The test owns the component. As a local of the test body it is destroyed before TearDown
    // releases the form it stands on.
    auto u = std::make_unique<TUpDown>(Parent());
    u->Left = 80;
    u->Top = 140;
    // The sides swap with the orientation, so each arrow gets a 10 by 10 square either way.
    u->Width = orientation == 1 ? 10 : 20;
    u->Height = orientation == 1 ? 20 : 10;
    u->Max = 100;
    u->Min = 1;
    u->InitialPosition = 70;
    u->Orientation = orientation;
    u->Increment = 1;
    u->Init();
    return u;
  }
  static int32_t Position(const TUpDown& u) {
    return window::UpDownPosition(*u.Control());
  }
};

// In the 10 by 20 control the up arrow fills rows 0 to 9 and the down arrow rows 10 to 19, so y =
// 4 and y = 15 lie well inside one arrow each.
const QPoint kUp(5, 4);
const QPoint kDown(5, 15);

// Returns once the arrows' repeat, in whatever phase, has had its chance to
// fire. Timers fire in the order they fall due, so one of ours due after the
// longest repeat interval fires only after a pending repeat would have.
void LetARepeatFallDue(QWidget* arrows) {
  const QStyle* style = arrows->style();
  // The sum is no shorter than either interval alone, so it covers a press still waiting for its
  // first repeat as well as one already repeating.
  const int longest =
      style->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr,
                       arrows) +
      style->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, arrows);
  QTimer after;
  after.setSingleShot(true);
  after.setTimerType(Qt::PreciseTimer);
  QSignalSpy fired(&after, &QTimer::timeout);
  after.start(longest);
  // The extra 30 seconds are only a ceiling for a slow machine; the wait ends as soon as the timer
  // fires.
  ASSERT_TRUE(fired.wait(longest + 30000));
}

TEST_F(UpDownTest, InitAppliesTheRangeThePositionAndTheStep) {
  auto u = MakeArrows();
  WindowControl& c = *u->Control();
  EXPECT_EQ(window::UpDownMax(c), 100);
  EXPECT_EQ(window::UpDownMin(c), 1);
  EXPECT_EQ(window::UpDownPosition(c), 70);
  EXPECT_EQ(window::UpDownIncrement(c), 1);
  EXPECT_TRUE(window::UpDownVertical(c));
  EXPECT_FALSE(c.TabStopStyle());
  EXPECT_EQ(WidgetOf(*u)->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(u->Color, 0x00FFFFFFu);  // taken from the window
  TData d;
  u->CurrentPosition(d, 0);
  EXPECT_EQ(d.Type(), DataKind::Integer);
  EXPECT_EQ(d.IntValue, 70);
}

TEST_F(UpDownTest, EveryStepIsReportedAndTheLimitsHold) {
  struct Case {
    int32_t start;
    QPoint at;
    int32_t after;
  };
  // The cases at 100 and 1 press against a limit: the position stays, yet a report is still
  // expected. Those at 99 and 2 take the last step that fits.
  const Case cases[] = {
      {70, kUp, 71}, {70, kDown, 69}, {100, kUp, 100},
      {1, kDown, 1}, {99, kUp, 100},  {2, kDown, 1},
  };
  auto u = MakeArrows();
  Recorder positions;
  u->OnPosition = positions.Link();
  for (const Case& c : cases) {
    positions.events.clear();
    // The list is cleared before this call, so a report caused by setting the position would show
    // up as an extra entry in the comparison below.
    window::SetUpDownPosition(*u->Control(), c.start);
    QTest::mousePress(WidgetOf(*u), Qt::LeftButton, {}, c.at);
    EXPECT_EQ(Position(*u), c.after) << c.start;
    EXPECT_EQ(positions.Integers(), std::vector<int32_t>{c.after});
    QTest::mouseRelease(WidgetOf(*u), Qt::LeftButton, {}, c.at);
    EXPECT_EQ(positions.events.size(), 1u);  // the end says nothing
  }
}

TEST_F(UpDownTest, APressEndsWithItsOwnNotice) {
  auto u = MakeArrows();
  std::vector<int32_t> codes;
  // This replaces the handler that Init installed, so the raw codes arrive here, including the end
  // code that TUpDown drops.
  window::SetUpDownScrollHandler(
      *u->Control(), [&codes](int32_t code) { codes.push_back(code); });
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, kUp);
  // The right button must add no code: both expected entries come from the left click.
  QTest::mouseClick(WidgetOf(*u), Qt::RightButton, {}, kUp);
  EXPECT_EQ(codes, (std::vector<int32_t>{kSbThumbPosition, kSbEndScroll}));
}

TEST_F(UpDownTest, HoldingRepeatsOnlyOverThePressedArrow) {
  auto u = MakeArrows();
  QWidget* w = WidgetOf(*u);
  QTest::mousePress(w, Qt::LeftButton, {}, kUp);
  EXPECT_EQ(Position(*u), 71);
  // The press itself gave 71, so reaching 73 takes two repeats.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Position(*u) >= 73; }, 30000));
  // Off the arrow the repeats pause; back on it they go on.
  QMouseEvent off(QEvent::MouseMove, QPointF(5, 15),
                  w->mapToGlobal(QPointF(5, 15)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
  // The move is built by hand because it must say that the left button is still held while the
  // pointer is over the other arrow.
  QApplication::sendEvent(w, &off);
  const int32_t paused = Position(*u);
  LetARepeatFallDue(w);
  EXPECT_EQ(Position(*u), paused);
  QMouseEvent on(QEvent::MouseMove, QPointF(kUp), w->mapToGlobal(QPointF(kUp)),
                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &on);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Position(*u) > paused; }, 30000));
  QTest::mouseRelease(w, Qt::LeftButton, {}, kUp);
  // Read after the release, so any later change could only come from a repeat that outlived the
  // press.
  const int32_t released = Position(*u);
  LetARepeatFallDue(w);
  EXPECT_EQ(Position(*u), released);
  EXPECT_LE(released, 100);
}

TEST_F(UpDownTest, HorizontalArrowsStepLeftDownAndRightUp) {
  auto u = MakeArrows(0);
  EXPECT_FALSE(window::UpDownVertical(*u->Control()));
  // At 20 by 10 the arrows stand side by side: x = 15 hits the right one and x = 3 the left. The
  // position goes from 70 to 71, then back through 70 to 69.
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, QPoint(15, 5));
  EXPECT_EQ(Position(*u), 71);
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, QPoint(3, 5));
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, QPoint(3, 5));
  EXPECT_EQ(Position(*u), 69);
}

TEST_F(UpDownTest, WithMaxBelowMinTheUpArrowCountsDown) {
  auto u = MakeArrows();
  // The up arrow steps towards Max wherever that lies, so with Max at 1 it takes 70 to 69. The
  // down arrow heads for Min, and at 100 it is there already.
  window::SetUpDownMax(*u->Control(), 1);
  window::SetUpDownMin(*u->Control(), 100);
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, kUp);
  EXPECT_EQ(Position(*u), 69);
  window::SetUpDownPosition(*u->Control(), 100);
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, kDown);
  EXPECT_EQ(Position(*u), 100);
}

TEST_F(UpDownTest, ADisabledControlDoesNotStep) {
  auto u = MakeArrows();
  Recorder positions;
  u->OnPosition = positions.Link();
  u->Control()->SetEnabled(false);
  QTest::mouseClick(WidgetOf(*u), Qt::LeftButton, {}, kUp);
  EXPECT_EQ(Position(*u), 70);
  EXPECT_TRUE(positions.events.empty());
}

// Dark pixels per row: an arrow pointing up widens downwards.
std::vector<int> DarkPerRow(const QImage& image, int from, int to) {
  // Index 0 of the result stands for row `from`, so rows of the lower arrow are counted from its
  // own top.
  std::vector<int> rows;
  for (int y = from; y < to; ++y) {
    int dark = 0;
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ++dark;
    }
    rows.push_back(dark);
  }
  return rows;
}

int WidestRow(const std::vector<int>& rows) {
  // Among equally wide rows max_element gives the first, which is the topmost.
  return static_cast<int>(std::max_element(rows.begin(), rows.end()) -
                          rows.begin());
}

int FirstInk(const std::vector<int>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] > 0) return static_cast<int>(i);
  }
  // No dark pixel at all; the picture test checks for this before it compares shapes.
  return -1;
}

TEST_F(UpDownTest, TheUpArrowStandsAboveTheDownArrowAndShowsItsPress) {
  auto u = MakeArrows();
  const QImage rest = Picture(*u);
  // The row ranges and crops below count in pixels of a 10 by 20 picture, so another size ends the
  // test here.
  ASSERT_EQ(rest.size(), QSize(10, 20));
  const std::vector<int> up = DarkPerRow(rest, 0, 10);
  const std::vector<int> down = DarkPerRow(rest, 10, 20);
  ASSERT_GE(FirstInk(up), 0);
  ASSERT_GE(FirstInk(down), 0);
  EXPECT_GT(WidestRow(up), FirstInk(up));      // apex on top
  EXPECT_EQ(WidestRow(down), FirstInk(down));  // base on top
  QTest::mousePress(WidgetOf(*u), Qt::LeftButton, {}, kUp);
  // Taken while the button is still down; the upper half must differ from the picture at rest and
  // the lower half must not.
  const QImage pressed = Picture(*u);
  QTest::mouseRelease(WidgetOf(*u), Qt::LeftButton, {}, kUp);
  EXPECT_FALSE(pressed.copy(0, 0, 10, 10) == rest.copy(0, 0, 10, 10));
  EXPECT_TRUE(pressed.copy(0, 10, 10, 10) == rest.copy(0, 10, 10, 10));
  EXPECT_TRUE(Picture(*u) == rest);
}

}  // namespace
}  // namespace vistamorph::testing
