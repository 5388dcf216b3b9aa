/*
 * Drives three radio buttons on one window through setters, mouse and keyboard, and compares which
 * are checked. SetUp makes them in an order other than their place on the form, while State reads
 * them from top to bottom, so {1, 0, 0} means 600x400 alone. Event dispatch is off while the
 * buttons are made and set up, and is turned on again before any click.
 */
#include "ui/radio_button.h"

#include <gtest/gtest.h>

#include "platform/window/radio_control.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

class RadioTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // Created in this order, configured in the reverse one, events off.
    SetEventDispatch(false);
    r800 = std::make_unique<TRadioButton>(Parent());
    // Read before Configure runs, which would overwrite the check given by the constructor.
    first_checked_at_once = window::ButtonChecked(*r800->Control());
    r600 = std::make_unique<TRadioButton>(Parent());
    r1024 = std::make_unique<TRadioButton>(Parent());
    // The last argument is inverted: 0 checks and 1 unchecks. The 800x600 button was checked by
    // its constructor, and SetSelected leaves other buttons alone, so it needs its own 1 to end up
    // unchecked.
    Configure(*r1024, 80, "1024x768", 1);
    Configure(*r600, 40, "600x400", 0);
    Configure(*r800, 60, "800x600", 1);
    SetEventDispatch(true);
  }
  void TearDown() override {
    r1024.reset();
    r600.reset();
    r800.reset();
    FormTest::TearDown();
  }
  static void Configure(TRadioButton& r, int32_t top, const char* caption,
                        uint8_t selected) {
    r.Left = 25;
    r.Top = top;
    r.Width = 75;
    r.Height = 20;
    r.Color = 0x00FFFFFF;
    r.Font = MakeFontRec("MS Sans Serif", 8, 0, 0x00FF0000, 1);
    r.SetSelected(selected);
    r.SetCaption(caption);
    r.Init();
  }
  static int32_t Checked(TRadioButton& r) {
    TData d;
    r.Checked(d, 0);
    EXPECT_EQ(d.Type(), DataKind::Integer);
    return d.IntValue;
  }
  // 600x400, 800x600, 1024x768, top to bottom.
  std::vector<int32_t> State() {
    return {Checked(*r600), Checked(*r800), Checked(*r1024)};
  }
  static void Click(TRadioButton& r, QPoint at = {10, 10}) {
    QTest::mouseClick(WidgetOf(r), Qt::LeftButton, {}, at);
  }

  bool first_checked_at_once = false;
  std::unique_ptr<TRadioButton> r800;
  std::unique_ptr<TRadioButton> r600;
  std::unique_ptr<TRadioButton> r1024;
};

using Checks = std::vector<int32_t>;

TEST_F(RadioTest, AtStartOnlySixHundredIsChecked) {
  EXPECT_TRUE(first_checked_at_once);
  EXPECT_EQ(State(), (Checks{1, 0, 0}));
  EXPECT_EQ(window::FirstRadioButton(*Parent()), r800->Control());
  EXPECT_EQ(window::LastRadioButton(*Parent()), r1024->Control());
  EXPECT_EQ(window::ButtonText(*r600->Control()), "600x400");
  EXPECT_TRUE(r600->Control()->TabStopStyle());
  EXPECT_FALSE(r600->Control()->Ctl3D());
  SetEventDispatch(false);
  TRadioButton fresh(Parent());
  EXPECT_EQ(window::ButtonText(*fresh.Control()), "RadioButton");
  EXPECT_FALSE(window::ButtonChecked(*fresh.Control()));  // not the first
}

TEST_F(RadioTest, SelectedActsAtOnceOnThatButtonOnly) {
  // Two buttons are checked after this: a click enforces a single choice, SetSelected does not.
  r1024->SetSelected(0);
  EXPECT_EQ(State(), (Checks{1, 0, 1}));
  r600->SetSelected(7);
  EXPECT_EQ(State(), (Checks{0, 0, 1}));
}

TEST_F(RadioTest, AClickChecksItsButtonAndUnchecksTheOthers) {
  Recorder clicks;
  r1024->OnClick = clicks.Link();
  Click(*r1024);
  EXPECT_EQ(State(), (Checks{0, 0, 1}));
  ASSERT_EQ(clicks.events.size(), 1u);
  EXPECT_TRUE(clicks.events[0].IsNull());
  Click(*r1024);  // the checked one stays checked
  EXPECT_EQ(State(), (Checks{0, 0, 1}));
  EXPECT_EQ(clicks.events.size(), 2u);
  Click(*r800, {70, 10});  // right of the text is still the button
  EXPECT_EQ(State(), (Checks{0, 1, 0}));
  Click(*r600);
  EXPECT_EQ(State(), (Checks{1, 0, 0}));
}

TEST_F(RadioTest, TheSpaceBarChecksButTabDoesNot) {
  Activate();
  r600->Control()->SetFocus();
  // Tab goes to 1024x768, made right after 600x400, although 800x600 lies between them on the
  // form.
  Key(QApplication::focusWidget(), Qt::Key_Tab, "\t");
  ASSERT_TRUE(r1024->Control()->HasFocus());
  EXPECT_EQ(State(), (Checks{1, 0, 0}));
  Key(QApplication::focusWidget(), Qt::Key_Space, " ");
  EXPECT_EQ(State(), (Checks{0, 0, 1}));
}

TEST_F(RadioTest, EachWindowHasAGroupOfItsOwn) {
  SetEventDispatch(false);
  TWin panel(Parent());
  panel.Width = panel.Height = 100;
  panel.Init();
  // The first button on the panel starts a new group and is checked at once, while 600x400 on the
  // form stays checked.
  TRadioButton a(panel.Control());
  TRadioButton b(panel.Control());
  SetEventDispatch(true);
  EXPECT_TRUE(window::ButtonChecked(*a.Control()));
  Click(b);
  EXPECT_FALSE(window::ButtonChecked(*a.Control()));
  EXPECT_TRUE(window::ButtonChecked(*b.Control()));
  EXPECT_EQ(State(), (Checks{1, 0, 0}));
}

TEST_F(RadioTest, BlueTextOnWhite) {
  const QImage image = Picture(*r600);
  ASSERT_EQ(image.size(), QSize(75, 20));
  int blue = 0;
  int white = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 20; x < image.width(); ++x) {  // right of the mark
      const QColor c = image.pixelColor(x, y);
      // A lead of 60 over red and green also counts blended edges of blue letters, but not white
      // or grey, where the three are equal.
      if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) ++blue;
      if (c == Qt::white) ++white;
    }
  }
  EXPECT_GT(blue, 20);
  // The 55 columns, x from 20 to 74, by 20 rows make 1100 pixels; more than three quarters of
  // them, 825, must be white.
  EXPECT_GT(white, 55 * 20 * 3 / 4);
  EXPECT_EQ(image.pixelColor(74, 0), QColor(Qt::white));
}

}  // namespace
}  // namespace vistamorph::testing
