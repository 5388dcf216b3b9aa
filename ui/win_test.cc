/*
 * Tests the base component against real widgets on a shown form. The fixture builds the form with
 * event dispatch off and turns it on afterwards, so a test sees just the events its own components
 * cause. Wire connects a component's links to a Recorder, which keeps name and data in the order
 * of arrival; EditWin and ParentForm add a control of their own kind and a parent that can swallow
 * a key. Input is sent straight to the widgets, and the tests compare the recorded events, the
 * control's state and the text typed.
 */
#include "ui/win.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "platform/window/control_kinds.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/window_system.h"
#include "ui/main_form.h"

namespace vistamorph {
namespace {

using window::WindowControl;

// Records every event fired at it, by name.
struct Recorder {
  std::vector<std::pair<std::string, TData>> events;
  // A link passes on only the data and an index, not which event it was, so each link gets its own
  // instance of the method, with N as the place of its name in kNames.
  template <int N>
  void Record(TData& data, uint16_t) {
    // The order must match the numbers used in Wire. The last name, 11, is left out there and
    // serves the key preview test for the parent's link.
    static const char* const kNames[] = {
        "KeyDown", "KeyUp",    "KeyChar",   "MouseDown", "MouseMove", "MouseUp",
        "Wheel",   "SetFocus", "KillFocus", "DblClick",  "Resize",    "Parent"};
    events.emplace_back(kNames[N], data);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.first);
    return names;
  }
};

void Wire(TWin& win, Recorder& r) {
  win.OnKeyDown = MakeLink<&Recorder::Record<0>>(r);
  win.OnKeyUp = MakeLink<&Recorder::Record<1>>(r);
  win.OnKeyChar = MakeLink<&Recorder::Record<2>>(r);
  win.OnMouseDown = MakeLink<&Recorder::Record<3>>(r);
  win.OnMouseMove = MakeLink<&Recorder::Record<4>>(r);
  win.OnMouseUp = MakeLink<&Recorder::Record<5>>(r);
  win.OnMouseWheel = MakeLink<&Recorder::Record<6>>(r);
  win.OnSetFocus = MakeLink<&Recorder::Record<7>>(r);
  win.OnKillFocus = MakeLink<&Recorder::Record<8>>(r);
  win.OnDblClick = MakeLink<&Recorder::Record<9>>(r);
  win.OnResize = MakeLink<&Recorder::Record<10>>(r);
}

// A child component whose control is a real line edit, as a derived kind
// makes its own before the base Init.
class EditWin : public TWin {
 public:
  explicit EditWin(WindowControl* parent) : TWin(parent) {
    // The line edit is made and handed over in the constructor, so TWin::Init finds a control and
    // configures it instead of making a panel.
    edit = new QLineEdit(window::ParentWidgetOf(parent));
    window::ControlKindTraits traits;
    traits.ctl3d = true;
    traits.tab_stop_style = true;
    SetControl(window::WrapWidget(parent, edit, traits));
  }
  void DoKeyDown(int32_t& key) override {
    TWin::DoKeyDown(key);
    // Set after the base has fired OnKeyDown and after KeyDownWrapper cleared the field. 0 is a
    // real replacement that swallows the key, which is why -1 stands for none.
    if (replace_with >= 0) key_replacement_ = replace_with;
  }
  QLineEdit* edit;
  int32_t replace_with = -1;
};

// A form that zeroes one chosen key after its normal handling, so a child with KeyPreview finds
// the key already used up. The default of -1 matches no key.
class ParentForm : public TMainForm {
 public:
  void DoKeyDown(int32_t& key) override {
    TMainForm::DoKeyDown(key);
    if (key == zero_key) key = 0;
  }
  int32_t zero_key = -1;
};

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::EnsureWindowSystem();
    form = std::make_unique<ParentForm>();
    form->Width = 300;
    form->Height = 300;
    form->Color = 0x00FFFFFF;
    form->Init();
    RunStartHandlers();  // shows it; nothing fires yet
    SetEventDispatch(true);
  }
  void TearDown() override {
    // Dispatch goes off before the form is destroyed, so its going fires no events into a finished
    // test.
    SetEventDispatch(false);
    form.reset();
  }
  // Needed by tests that depend on focus or mouse capture, since keyboard focus works only in an
  // active window.
  void ShowForm() {
    form->Control()->SetVisible(true);
    QWidget* w = form->Control()->Impl()->widget();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }
  static void Key(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent returns after the event has been handled, so the results can be checked at once
    // without running an event loop.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
  }
  std::unique_ptr<ParentForm> form;
};

TEST_F(WinTest, ConstructionDefaults) {
  // The colour is changed on the control after the form's Init, which shows that a child reads the
  // parent control's present colour and not the form's Color setting.
  form->Control()->SetColor(0x00123456);
  TWin win(form->Control());
  EXPECT_EQ(win.Color, 0x00123456u);
  EXPECT_EQ(win.Ctl3D, 2);
  EXPECT_TRUE(win.Visible);
  EXPECT_TRUE(win.Enabled);
  EXPECT_TRUE(win.KeyPreview);
  EXPECT_FALSE(win.MouseCapture);
  EXPECT_EQ(win.TabOrder, 0);
  EXPECT_EQ(win.Cursor, 0u);
  EXPECT_FALSE(win.Control());
  // Without a parent there is no colour to take over, so the field keeps its 0.
  TWin top(nullptr);
  EXPECT_EQ(top.Color, 0u);
}

TEST_F(WinTest, InitTurnsSettingsIntoTheControl) {
  TWin win(form->Control());
  win.Left = 15;
  win.Top = 18;
  win.Width = 100;
  win.Height = 20;
  win.Color = 0x000000FF;
  win.Ctl3D = 0;
  win.Enabled = false;
  win.Cursor = 45;
  win.Hint = "tip";
  win.Font = MakeFontRec("Comic Sans MS", 9, 5, 0x00FF0000, 204);
  // A negative order takes the control out of the Tab sequence, checked below through TabStopFlag.
  win.TabOrder = -1;
  win.Init();
  WindowControl* c = win.Control();
  EXPECT_EQ(c->Left(), 15);
  EXPECT_EQ(c->Top(), 18);
  EXPECT_EQ(c->Width(), 100);
  EXPECT_EQ(c->Height(), 20);
  EXPECT_EQ(c->GetColor(), 0x000000FFu);
  EXPECT_TRUE(c->HasClientEdge());
  EXPECT_FALSE(c->Enabled());
  EXPECT_EQ(c->CursorValue(), 45u);
  EXPECT_EQ(c->ToolTip(), "tip");
  // 9 * 96 / 72 = 12, with the minus sign marking a character height.
  EXPECT_EQ(c->Font().height, -12);  // 9 points at 96 dots per inch
  EXPECT_EQ(c->Font().weight, 700);
  EXPECT_TRUE(c->Font().underline);
  EXPECT_EQ(c->Font().color, 0x00FF0000u);
  EXPECT_EQ(c->Font().char_set, 204);
  EXPECT_FALSE(c->TabStopFlag());
  EXPECT_TRUE(c->Visible());

  TWin hidden(form->Control());
  hidden.Visible = false;
  hidden.Init();
  EXPECT_FALSE(hidden.Control()->Visible());
  // The later initialised lies above.
  EXPECT_GT(hidden.Control()->StackIndex(), c->StackIndex());
}

TEST_F(WinTest, TabOrderAboveZeroMovesTheControl) {
  TWin a(form->Control()), b(form->Control()), c(form->Control());
  // Places count from 0. The controls are initialised in the order a, b, c, and then place 1 moves
  // c in between the other two.
  c.TabOrder = 1;
  a.Init();
  b.Init();
  c.Init();
  EXPECT_EQ(
      form->Control()->TabSequence(),
      (std::vector<WindowControl*>{a.Control(), c.Control(), b.Control()}));
  EXPECT_TRUE(c.Control()->TabStopStyle());
  // With order 0 a control still gets the flag, though its place stays as it was.
  EXPECT_TRUE(a.Control()->TabStopFlag());
}

TEST_F(WinTest, ParentFontIsCopied) {
  form->Control()->SetFontName("Comic Sans MS");
  form->Control()->SetFontHeight(-20);
  TWin win(form->Control());
  win.ParentFont = true;
  // Deliberately unlike the parent's font, so the comparison would fail if Init used this setting
  // despite ParentFont.
  win.Font = MakeFontRec("MS Sans Serif", 8, 0, 0, 1);
  win.Init();
  EXPECT_EQ(win.Control()->Font(), form->Control()->Font());
}

TEST_F(WinTest, MouseEventsReachTheLinks) {
  ShowForm();
  Recorder r;
  TWin win(form->Control());
  win.Width = 50;
  win.Height = 50;
  win.MouseCapture = true;
  Wire(win, r);
  win.Init();
  QWidget* w = win.Control()->Impl()->widget();
  QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(3, 4));
  // MouseCapture makes DoMouseDown grab the mouse once the event has fired, and DoMouseUp lets it
  // go again.
  EXPECT_EQ(QWidget::mouseGrabber(), w);
  EXPECT_EQ(win.LastMouseButton(), 2);
  // The position is packed with y in the upper 16 bits and x in the lower: for (3, 4) that is
  // 0x00040003.
  EXPECT_EQ(win.LastMousePosition(), (4 << 16) | 3);
  QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, QPoint(3, 4));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // A double click: press, release, the double click, release.
  for (QEvent::Type type :
       {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    // The held buttons in a Qt mouse event describe the state after it, so a release lists none.
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, QPointF(3, 4), QPointF(3, 4), Qt::MiddleButton,
                  down ? Qt::MiddleButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Moves: the index comes from the key flags alone.
  struct Move {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers mods;
    int32_t index;
  };
  // The last two moves have the left button down but still give -1, because a second button or
  // Shift adds a flag and the exact comparison in DoMouseMove fails.
  for (const Move& m :
       {Move{Qt::LeftButton, {}, 0}, Move{Qt::RightButton, {}, 1},
        Move{Qt::MiddleButton, {}, 2}, Move{Qt::NoButton, {}, -1},
        Move{Qt::LeftButton | Qt::RightButton, {}, -1},
        Move{Qt::LeftButton, Qt::ShiftModifier, -1}}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5),
                     Qt::NoButton, m.buttons, m.mods);
    QApplication::sendEvent(w, &move);
    ASSERT_EQ(r.events.back().first, "MouseMove");
    EXPECT_EQ(r.events.back().second.IntValue, m.index);
  }
  // A wheel turn towards the user reports -120 whatever the modifiers.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(w, &wheel);
  ASSERT_EQ(r.events.back().first, "Wheel");
  EXPECT_EQ(r.events.back().second.IntValue, -120);

  std::vector<std::pair<std::string, int32_t>> buttons;
  for (const auto& [name, data] : r.events) {
    if (name == "MouseDown" || name == "MouseUp" || name == "DblClick") {
      buttons.emplace_back(name, data.IntValue);
    }
  }
  // The first pair is the right button, index 1, and the rest the middle one, index 2. The second
  // press of a double click arrives as DblClick alone, without a MouseDown before it, so its index
  // comes from the button stored earlier.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"MouseDown", 1}, {"MouseUp", 1},  {"MouseDown", 2},
      {"MouseUp", 2},   {"DblClick", 2}, {"MouseUp", 2}};
  EXPECT_EQ(buttons, expected);
}

TEST_F(WinTest, FocusAndResizeReachTheLinks) {
  ShowForm();
  // The recorders outlive the components, which may fire as they go.
  Recorder ra, rb;
  EditWin a(form->Control()), b(form->Control());
  Wire(a, ra);
  Wire(b, rb);
  a.Width = b.Width = 40;
  a.Height = b.Height = 20;
  a.Init();
  b.Init();
  // Init sets size and visibility and may fire events of its own; they are dropped so that the
  // list starts with the focus change.
  ra.events.clear();
  a.Control()->SetFocus();
  // Giving b the focus is what takes it from a and causes the KillFocus expected below.
  b.Control()->SetFocus();
  a.Control()->SetSize(41, 20);
  // The new width of 41 differs from the 40 set before, so there is a real change to report.
  EXPECT_EQ(ra.Names(),
            (std::vector<std::string>{"SetFocus", "KillFocus", "Resize"}));
}

// The key wrappers: the parent's handling runs first, a zeroed key ends
// there and swallows the character, a replacement becomes the key.
TEST_F(WinTest, KeyWrappersWithKeyPreview) {
  ShowForm();
  Recorder parent_events;
  form->OnKeyDown = MakeLink<&Recorder::Record<11>>(parent_events);
  Recorder r;
  EditWin win(form->Control());
  Wire(win, r);
  win.Width = 40;
  win.Height = 20;
  win.Init();
  win.edit->setFocus();
  r.events.clear();
  Key(win.edit, Qt::Key_A, "a");
  EXPECT_EQ(parent_events.events.size(), 1u);
  EXPECT_EQ(r.Names(),
            (std::vector<std::string>{"KeyDown", "KeyChar", "KeyUp"}));
  EXPECT_EQ(r.events[1].second.StrValue, "a");
  EXPECT_EQ(win.edit->text(), "a");

  // Letter keys carry the capital's code, so 'B' matches the key although the text typed is "b".
  form->zero_key = 'B';
  r.events.clear();
  Key(win.edit, Qt::Key_B, "b");
  // The form zeroes the key on the way down only. The component therefore sees neither KeyDown nor
  // KeyChar, while the release still reaches it.
  EXPECT_EQ(r.Names(), (std::vector<std::string>{"KeyUp"}));
  EXPECT_EQ(win.edit->text(), "a");

  // Without KeyPreview the parent hears nothing.
  win.KeyPreview = false;
  r.events.clear();
  parent_events.events.clear();
  Key(win.edit, Qt::Key_B, "b");
  EXPECT_TRUE(parent_events.events.empty());
  EXPECT_EQ(win.edit->text(), "ab");

  // A replacement of 0 swallows the key and its character.
  win.replace_with = 0;
  Key(win.edit, Qt::Key_C, "c");
  EXPECT_EQ(win.edit->text(), "ab");
  ASSERT_FALSE(r.events.empty());
  // Only the press is replaced, so the release is still reported as the last event.
  EXPECT_EQ(r.events.back().first, "KeyUp");
}

TEST_F(WinTest, NothingFiresWhileDispatchIsOff) {
  Recorder r;
  TWin win(form->Control());
  Wire(win, r);
  win.Init();
  // Switched off after Init with the links still connected, so the silence below is due to
  // dispatch and not to missing links.
  SetEventDispatch(false);
  win.Control()->SetSize(10, 10);
  QTest::mouseClick(win.Control()->Impl()->widget(), Qt::LeftButton);
  EXPECT_TRUE(r.events.empty());
}

TEST_F(WinTest, DestructionAfterTheParentDestroyedTheControl) {
  auto win = std::make_unique<TWin>(form->Control());
  win->Init();
  EXPECT_FALSE(win->DestroyedElsewhere());
  // Destroying the form's control destroys the child's window too, and the child's OnDestroy
  // handler sets the flag. The child's WindowControl object remains, so Exists can still be asked.
  form->Control()->Destroy();
  EXPECT_TRUE(win->DestroyedElsewhere());
  EXPECT_FALSE(win->Control()->Exists());
  win.reset();  // releases only its own state

  // Destroyed first itself, it takes its window with it.
  auto form2 = std::make_unique<TMainForm>();
  form2->Init();
  RunStartHandlers();
  auto child = std::make_unique<TWin>(form2->Control());
  child->Init();
  // QPointer turns null when its widget is deleted, so the check after the reset does not touch a
  // dead pointer.
  QPointer<QWidget> widget = child->Control()->Impl()->widget();
  child.reset();
  EXPECT_TRUE(widget.isNull());
}

TEST(CharacterTextTest, EncodesOneCharacter) {
  // One character for each encoded length, from one byte to four. 0x20AC, for example, takes
  // three: 0xE2, 0x82 and 0xAC.
  EXPECT_EQ(CharacterText('a'), "a");
  EXPECT_EQ(CharacterText(0x0416), "Ж");
  EXPECT_EQ(CharacterText(0x20AC), "€");
  EXPECT_EQ(CharacterText(0x1F600), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vistamorph
