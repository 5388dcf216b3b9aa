#include "ui/edit.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include "platform/window/edit_control.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/up_down_control.h"
#include "ui/testing/form_fixture.h"
#include "ui/up_down.h"

namespace vistamorph::testing {
namespace {

TEST(DigitsToIntegerTest, DigitsOnlyWrappingInThirtyTwoBits) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"70", 70},
      {"007", 7},
      {"0", 0},
      {"250", 250},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"4294967297", 1},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigitsToInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

// The quality field and its arrows as the program makes and wires them.
class QualityTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Build();
  }
  void TearDown() override {
    up_down.reset();
    edit.reset();
    FormTest::TearDown();
  }

  void Build(bool password = false, bool read_only = false) {
    up_down.reset();
    edit.reset();
    SetEventDispatch(false);
    edit = std::make_unique<TEdit>(Parent());
    up_down = std::make_unique<TUpDown>(Parent());
    TEdit& e = *edit;
    e.Left = 40;
    e.Top = 140;
    e.Width = 40;
    e.Height = 20;
    e.Color = 0xFF000005;
    e.Ctl3D = 1;
    e.Font = MakeFontRec("MS Sans Serif", 10, 1, 0x00FF0000, 1);
    e.Cursor = 19;
    e.InitialText = "70";
    e.Alignment = 2;
    e.TextConverter = &TEdit::DigitsCheck;
    e.Password = password;
    e.ReadOnly = read_only;
    e.MinValue = 1;
    e.MaxValue = 100;
    e.Init();
    e.NewText = MakeLink<&TUpDown::CurrentPosition>(*up_down);
    TUpDown& u = *up_down;
    u.Left = 80;
    u.Top = 140;
    u.Width = 10;
    u.Height = 20;
    u.Max = 100;
    u.Min = 1;
    u.InitialPosition = 70;
    u.Orientation = 1;
    u.Increment = 1;
    u.Init();
    u.OnPosition = MakeLink<&TEdit::SetText>(e);
    e.OnChanged = MakeLink<&TUpDown::SetPosition>(u);
    SetEventDispatch(true);
    Activate();
    Line()->setFocus();
  }

  QLineEdit* Line() const { return qobject_cast<QLineEdit*>(WidgetOf(*edit)); }
  std::string Text() const { return window::EditText(*edit->Control()); }
  int32_t Caret() const { return window::EditCaret(*edit->Control()); }
  // As the saver reads the quality.
  int32_t Quality() {
    TData event;
    return ReadInteger(event, MakeLink<&TEdit::Text>(*edit), 0);
  }
  void Replace(const QString& text) {
    Line()->selectAll();
    Type(Line(), text);
  }
  void Arrow(bool up) {
    QTest::mouseClick(WidgetOf(*up_down), Qt::LeftButton, {},
                      QPoint(5, up ? 4 : 15));
  }
  // The focus goes to the window itself.
  void Leave() {
    FormWidget()->setFocus();
    QApplication::processEvents();
  }
  void SetPosition(int32_t p) {
    window::SetUpDownPosition(*up_down->Control(), p);
  }

  std::unique_ptr<TEdit> edit;
  std::unique_ptr<TUpDown> up_down;
};

TEST_F(QualityTest, StartsAtSeventyWithNothingCheckedYet) {
  EXPECT_EQ(Text(), "70");
  EXPECT_EQ(edit->LastGoodText(), "");
  EXPECT_TRUE(edit->ChangeDelivery());
  EXPECT_EQ(window::UpDownPosition(*up_down->Control()), 70);
  EXPECT_EQ(Quality(), 70);
  EXPECT_EQ(edit->LastGoodText(), "70");  // reading checks the text
}

TEST_F(QualityTest, TheFieldShowsItsSettings) {
  WindowControl& c = *edit->Control();
  EXPECT_EQ(window::GetEditAlign(c), window::EditAlign::kCenter);
  EXPECT_TRUE(c.HasPlainBorder());
  EXPECT_FALSE(c.HasClientEdge());
  EXPECT_TRUE(c.TabStopStyle());
  EXPECT_EQ(c.Font().weight, 700);
  EXPECT_EQ(c.Font().height, -13);
  EXPECT_EQ(Line()->palette().color(QPalette::Base),
            window::ToQColor(0xFF000005));
  EXPECT_EQ(Line()->cursor().shape(), Qt::IBeamCursor);
  EXPECT_FALSE(window::EditPassword(c));
  EXPECT_FALSE(window::EditReadOnly(c));
  EXPECT_EQ(Line()->maxLength(), 32767);  // no limit of our own
}

TEST_F(QualityTest, ARefusedKeyLeavesTheFieldAsItWas) {
  for (const QString& letter :
       {QString("x"), QString::fromUtf8("я"), QString(" "), QString("-")}) {
    Build();
    Line()->end(false);
    Type(Line(), letter);
    EXPECT_EQ(Text(), "70") << letter.toStdString();
    EXPECT_EQ(Caret(), 2);
    Line()->setCursorPosition(1);
    Type(Line(), letter);
    EXPECT_EQ(Text(), "70");
    EXPECT_EQ(Caret(), 1);
    EXPECT_EQ(Quality(), 70);
  }
}

TEST_F(QualityTest, DigitsPassAndAnythingElseGoesBack) {
  Recorder changed;
  edit->OnChanged = changed.Link();
  Replace("50");
  EXPECT_EQ(changed.Integers(), (std::vector<int32_t>{5, 50}));
  EXPECT_EQ(edit->LastGoodText(), "50");
  EXPECT_EQ(edit->LastGoodCaret(), 2);
  // Typed in the middle, a letter is refused where it was typed.
  Line()->setCursorPosition(1);
  Type(Line(), "x");
  EXPECT_EQ(Text(), "50");
  EXPECT_EQ(Caret(), 1);
  // Pasted text and text put in by other means are checked the same way.
  QApplication::clipboard()->setText("1a");
  Line()->paste();
  EXPECT_EQ(Text(), "50");
  Line()->insert(QString::fromUtf8("٣"));
  EXPECT_EQ(Text(), "50");
  EXPECT_EQ(changed.Integers(), (std::vector<int32_t>{5, 50}));
  EXPECT_EQ(Quality(), 50);
}

// The quality used is always the number shown, within 1 to 100: past 100
// shows 100 at once; empty or 0 shows again, once the field is left, the
// number that stood before the field was edited.
TEST_F(QualityTest, TheNumberShownStaysWithinOneToAHundred) {
  struct Case {
    const char* typed;
    const char* shown;
    const char* after_leaving;
    int32_t quality;
  };
  const Case cases[] = {
      {"300", "100", "100", 100},
      {"101", "100", "100", 100},
      {"4294967297", "100", "100", 100},  // never reaches the wrap
      {"100", "100", "100", 100},
      {"007", "007", "007", 7},
      {"0", "0", "70", 70},
      {"000", "000", "70", 70},
      {"", "", "70", 70},
  };
  for (const Case& c : cases) {
    Build();
    Line()->selectAll();
    Key(Line(), Qt::Key_Delete);
    Type(Line(), c.typed);
    EXPECT_EQ(Text(), c.shown) << c.typed;
    Leave();
    EXPECT_EQ(Text(), c.after_leaving) << c.typed;
    EXPECT_EQ(Quality(), c.quality) << c.typed;
    EXPECT_EQ(window::UpDownPosition(*up_down->Control()), c.quality);
  }
  // Read while still empty, the field shows the number that is used.
  Build();
  Line()->selectAll();
  Key(Line(), Qt::Key_Delete);
  EXPECT_EQ(Quality(), 70);
  EXPECT_EQ(Text(), "70");
}

// The digits typed on the way to an empty field are not a number the user
// chose: the number that stood before the editing comes back.
TEST_F(QualityTest, AnEmptiedFieldGoesBackToTheNumberBeforeTheEditing) {
  Replace("50");
  Leave();
  Line()->setFocus();
  Key(Line(), Qt::Key_End);
  Key(Line(), Qt::Key_Backspace);
  EXPECT_EQ(Text(), "5");
  Key(Line(), Qt::Key_Backspace);
  EXPECT_EQ(Quality(), 50);
  EXPECT_EQ(Text(), "50");
  // Stepped from, an empty field starts from that number too.
  Line()->selectAll();
  Key(Line(), Qt::Key_Delete);
  Key(Line(), Qt::Key_Up);
  EXPECT_EQ(Text(), "51");
}

// Up and Down step by 1, Page Up and Page Down by 10, within 1 to 100, as
// the arrows do, and the arrows go on from where the keys left.
TEST_F(QualityTest, TheStepKeysStepLikeTheArrows) {
  struct Case {
    const char* start;
    Qt::Key key;
    const char* shown;
  };
  const Case cases[] = {
      {"1", Qt::Key_Up, "2"},         {"1", Qt::Key_Down, "1"},
      {"1", Qt::Key_PageUp, "11"},    {"1", Qt::Key_PageDown, "1"},
      {"50", Qt::Key_Up, "51"},       {"50", Qt::Key_Down, "49"},
      {"50", Qt::Key_PageUp, "60"},   {"50", Qt::Key_PageDown, "40"},
      {"100", Qt::Key_Up, "100"},     {"100", Qt::Key_Down, "99"},
      {"100", Qt::Key_PageUp, "100"}, {"100", Qt::Key_PageDown, "90"},
      {"95", Qt::Key_PageUp, "100"},  {"5", Qt::Key_PageDown, "1"},
  };
  for (const Case& c : cases) {
    Build();
    Replace(c.start);
    Key(Line(), c.key);
    const std::string where = std::string(c.start) + " key " +
                              std::to_string(static_cast<int>(c.key));
    EXPECT_EQ(Text(), c.shown) << where;
    EXPECT_EQ(std::to_string(window::UpDownPosition(*up_down->Control())),
              c.shown)
        << where;
    EXPECT_EQ(std::to_string(Quality()), c.shown) << where;
  }
  Build();
  Key(Line(), Qt::Key_PageDown);
  Arrow(true);
  EXPECT_EQ(Text(), "61");
}

TEST_F(QualityTest, AnEmptyFieldStaysEmptyWhileTheUserTypes) {
  Replace("50");
  Line()->selectAll();
  Key(Line(), Qt::Key_Delete);
  EXPECT_EQ(Text(), "");
  Type(Line(), "q");
  EXPECT_EQ(Text(), "");
  Type(Line(), "4");
  EXPECT_EQ(Text(), "4");
}

TEST_F(QualityTest, TheArrowsStepFromTheNumberShown) {
  Replace("50");
  Arrow(true);
  EXPECT_EQ(Text(), "51");
  Replace("1");
  Arrow(false);
  EXPECT_EQ(Text(), "1");
  Arrow(true);
  Arrow(true);
  EXPECT_EQ(Text(), "3");
  EXPECT_EQ(Quality(), 3);
}

TEST_F(QualityTest, AtALimitTheArrowShowsTheLimitAgain) {
  struct Case {
    const char* start;
    bool up;
  };
  for (const Case c : {Case{"100", true}, Case{"1", false}}) {
    Replace(c.start);
    Arrow(c.up);
    EXPECT_EQ(Text(), c.start);
    EXPECT_EQ(std::to_string(window::UpDownPosition(*up_down->Control())),
              c.start);
  }
}

TEST_F(QualityTest, SetTextKeepsTheCaret) {
  SetPosition(9);
  Replace("9");
  ASSERT_EQ(Caret(), 1);
  Arrow(true);
  EXPECT_EQ(Text(), "10");
  EXPECT_EQ(Caret(), 1);
  Key(Line(), Qt::Key_Home);
  Arrow(true);
  EXPECT_EQ(Text(), "11");
  EXPECT_EQ(Caret(), 0);
}

TEST_F(QualityTest, EnterFiresOnEnterOnlyWhenConnected) {
  Recorder keys;
  edit->OnKeyDown = keys.Link();
  Key(Line(), Qt::Key_Return, "\r");
  EXPECT_EQ(keys.Integers(), (std::vector<int32_t>{13}));
  EXPECT_EQ(Text(), "70");

  Recorder entered;
  edit->OnEnter = entered.Link();
  Recorder changed;
  edit->OnChanged = changed.Link();
  Key(Line(), Qt::Key_Return, "\r");
  EXPECT_EQ(entered.Integers(), (std::vector<int32_t>{70}));
  EXPECT_EQ(Text(), "");  // emptied, silently
  EXPECT_TRUE(changed.events.empty());
  EXPECT_TRUE(edit->ChangeDelivery());
  EXPECT_EQ(keys.events.size(), 1u);  // consumed

  // An empty text is refused: nothing fires, the key is still consumed.
  Key(Line(), Qt::Key_Return, "\r");
  EXPECT_EQ(entered.events.size(), 1u);
  EXPECT_EQ(keys.events.size(), 1u);

  // A SetText run by OnEnter keeps its text.
  Replace("42");
  edit->OnEnter = MakeLink<&TEdit::SetText>(*edit);
  Key(Line(), Qt::Key_Return, "\r");
  EXPECT_EQ(Text(), "70");  // the arrows' position, read through NewText
}

TEST_F(QualityTest, PasswordAndReadOnlyAreOptionsOfTheControl) {
  Build(true, true);
  EXPECT_TRUE(window::EditPassword(*edit->Control()));
  EXPECT_TRUE(window::EditReadOnly(*edit->Control()));
  Type(Line(), "5");
  EXPECT_EQ(Text(), "70");
  Arrow(true);
  EXPECT_EQ(Text(), "71");  // the program may still set it
}

TEST_F(QualityTest, FilesDroppedOnTheFieldGoToTheWindow) {
  std::vector<std::string> files;
  window::MessageHandler previous;
  previous = Parent()->SetMessageHandler([&](window::Message& m) {
    if (m.kind == window::MessageKind::kDropFiles) files = m.files;
    return previous(m);
  });
  Parent()->SetAcceptFiles(true);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/pic.bmp")});
  data.setText("/tmp/pic.bmp");  // file managers offer the path as text too
  const QPoint at = WidgetOf(*edit)->geometry().center();
  QWindow* window = FormWidget()->windowHandle();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(window, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(window, &move);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(window, &drop);
  QApplication::processEvents();  // the names come from the loop
  Parent()->SetMessageHandler(previous);
  EXPECT_EQ(files, (std::vector<std::string>{"/tmp/pic.bmp"}));
  EXPECT_EQ(Text(), "70");
}

}  // namespace
}  // namespace vistamorph::testing
