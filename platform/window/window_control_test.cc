/*
 * Tests of the window layer against a live QApplication: most build controls through
 * WindowControl's factories or WrapWidget, change them through the control's own interface and
 * read the outcome from the control or from the QWidget beneath it. Input such as keys and drags
 * is made up as Qt events and sent straight to a widget or window. The fixture makes sure of one
 * application object, which the tests run in a process share, so whatever outlives a test, such as
 * the failure handler or an ini file, has to be put back by that test. The death tests stand apart
 * from the fixture, because an unhandled failure ends the process that meets it.
 */
#include "platform/window/window_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QRawFont>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/window/control_kinds.h"
#include "platform/window/dialogs.h"
#include "platform/window/fonts.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/position_store.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// Reaches the Qt widget under a control, so that a test can check what Qt was really told and not
// only what the control remembers.
QWidget* W(const std::unique_ptr<WindowControl>& c) {
  return c->Impl()->widget();
}

// sendEvent delivers at once and to this very target, so the handlers have run when the call
// returns and Qt's focus plays no part in the routing. No keyboard layout is involved either: a
// character has to be given in `text`, as the key code alone carries none.
void SendKey(QWidget* target, int key, const QString& text = {},
             Qt::KeyboardModifiers mods = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &release);
}

class WindowControlTest : public ::testing::Test {
 protected:
  // EnsureWindowSystem returns at once when an application object exists, so the first test to run
  // creates it and the later ones in the process reuse it.
  void SetUp() override { EnsureWindowSystem(); }

  // Qt reports a widget as focused only while its window is active, so tests of focus call this
  // before they set it. The ASSERT leaves this function alone, which is why it returns void: after
  // a failed wait the calling test still goes on.
  void ShowActive(WindowControl& form) {
    form.SetSize(200, 200);
    form.SetVisible(true);
    QWidget* w = form.Impl()->widget();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }
};

// The program's captions must break where the original's do, in the faces
// that stand in for the original ones, and show whole in their labels: every
// line within the width, every line within the height. Where the lines are
// not given, only their number and the first line's start are fixed.
TEST_F(WindowControlTest, CaptionsWrapAsTheProgramNeeds) {
  struct Case {
    const char* face;
    // Negative heights are pixel sizes whatever the DPI, so -12 is a 12 pixel face.
    int32_t height;
    const char* text;
    int32_t width;
    int32_t label_height;
    size_t count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Comic Sans MS",
       -12,
       "Размер картинки",
       100,
       20,
       1,
       {"Размер картинки"}},
      {"Comic Sans MS", -12, "  Качество     от 1 до 100", 98, 37, 2, {}},
      {"MS Sans Serif",
       -13,
       "Перетащите изображение на форму ",
       99,
       55,
       3,
       {"Перетащите", "изображение", "на форму"}},
      {"Comic Sans MS", -12, "", 103, 20, 1, {""}},
  };
  for (const Case& c : cases) {
    gfx::Font font;
    font.name = c.face;
    font.height = c.height;
    font.weight = 700;
    font.underline = true;
    const std::vector<std::string> lines = WrapText(font, c.text, c.width);
    // An ASSERT, since lines[0] is read below. Even the empty text must give one line, an empty
    // one.
    ASSERT_EQ(lines.size(), c.count) << c.text;
    if (!c.lines.empty()) {
      EXPECT_EQ(lines, c.lines);
    }
    // rfind with position 0 is a "starts with" test. The six are bytes, not letters: a Cyrillic
    // letter takes two in UTF-8, so "Размер картинки" is checked by "Раз", and "  Качество" by its
    // two blanks and "Ка", which shows that leading blanks are kept.
    EXPECT_EQ(lines[0].rfind(std::string(c.text).substr(0, 6), 0), 0u);
    for (const std::string& line : lines) {
      EXPECT_LE(TextWidth(font, line), c.width) << line;
    }
    // Three lines in a label 55 high leave at most 18 pixels a line, and so do two lines in 37.
    EXPECT_LE(static_cast<int32_t>(lines.size()) * LineSpacing(font),
              c.label_height)
        << c.text;
  }
}

TEST_F(WindowControlTest, WrapKeepsLongWordsAndHardBreaks) {
  gfx::Font font;
  font.name = "MS Sans Serif";
  font.height = -11;
  // The long word is wider than 20 pixels and has no blank to break at, so it stays whole and
  // overflows; only "ab" moves to the next line.
  EXPECT_EQ(WrapText(font, "Supercalifragilistic ab", 20),
            (std::vector<std::string>{"Supercalifragilistic", "ab"}));
  // A "\r\n" counts as one break, while the nothing between two "\n" is a line of its own: four
  // lines in all.
  EXPECT_EQ(WrapText(font, "a\r\nb\n\nc", 100),
            (std::vector<std::string>{"a", "b", "", "c"}));
  // A trailing blank is no line of its own.
  EXPECT_EQ(WrapText(font, "ab ", 100), (std::vector<std::string>{"ab"}));
}

TEST_F(WindowControlTest, FacesAreSubstitutedOnlyWhenMissing) {
  EXPECT_EQ(ResolveFontFamily("DejaVu Sans"), "DejaVu Sans");
  for (const char* name : {"MS Sans Serif", "Comic Sans MS"}) {
    const std::string face = ResolveFontFamily(name);
    // An unchanged name means the face was found; only a substitute has to be looked up among the
    // installed families.
    if (face != name) {
      EXPECT_TRUE(
          QFontDatabase::families().contains(QString::fromStdString(face)))
          << name << " -> " << face;
    }
    // The face drawn holds the captions' letters itself: one that borrows
    // them from another face makes the captions too wide.
    auto form = WindowControl::CreateForm("f");
    form->SetFontName(name);
    form->SetFontHeight(-12);
    form->SetFontStyle(gfx::kFontBold);
    // Asking for the Cyrillic writing system gives the face Qt would really draw those letters
    // with. If it had to fall back on another face, the family name would differ from the resolved
    // one.
    const QRawFont raw =
        QRawFont::fromFont(W(form)->font(), QFontDatabase::Cyrillic);
    EXPECT_EQ(raw.familyName().toStdString(), face);
    for (char32_t letter : QString::fromUtf8("РазмеркинчтвоПщюфу").toUcs4()) {
      EXPECT_TRUE(raw.supportsCharacter(letter)) << name;
    }
  }
}

// A canvas's font comes in points, a control's in pixels; both become the
// same Qt font in pixels, and a default height keeps the desktop's.
TEST_F(WindowControlTest, FontsBecomeQtFontsInPixels) {
  // The value is measured at the first call and kept for the life of the process; with no screen
  // it is 96.
  EXPECT_EQ(ScreenDpiY(), ScreenDpiY());
  EXPECT_GT(ScreenDpiY(), 0);
  struct Case {
    int32_t height;
    int32_t dpi;
    int pixels;
  };
  // Positive heights are points, 72 to the inch: 8 * 96 / 72 = 10.67 gives 11, and 8 * 120 / 72 =
  // 13.33 gives 13. The negative one is taken as pixels and ignores the DPI. By the same sum 300
  // would give 400; the expected 340, which is what 255 points make, shows that large sizes are
  // capped.
  for (const Case& c : {Case{8, 96, 11}, Case{8, 120, 13}, Case{-11, 120, 11},
                        Case{300, 96, 340}}) {
    gfx::Font font = gfx::CanvasFont();
    font.height = c.height;
    EXPECT_EQ(ToQFont(font, c.dpi).pixelSize(), c.pixels) << c.height;
  }
  const QFont canvas = ToQFont(gfx::CanvasFont(), 96);
  EXPECT_EQ(canvas.families(),
            QStringList{ToQ(ResolveFontFamily("MS Sans Serif"))});
  EXPECT_EQ(canvas.weight(), QFont::Normal);

  auto form = WindowControl::CreateForm("f");
  // An empty name and a height of 0 stand for "not set", so the widget goes on using the
  // application's font.
  EXPECT_TRUE(form->Font().name.empty());
  EXPECT_EQ(form->Font().height, 0);
  EXPECT_EQ(W(form)->font(), QApplication::font());

  gfx::Font styled;
  styled.SetStyle(gfx::kFontBold | gfx::kFontItalic | gfx::kFontStrikeOut);
  const QFont bold = ToQFont(styled, 96);
  EXPECT_EQ(bold.weight(), QFont::Bold);
  EXPECT_TRUE(bold.italic());
  EXPECT_TRUE(bold.strikeOut());
  EXPECT_FALSE(bold.underline());
  EXPECT_EQ(bold.pixelSize(), QApplication::font().pixelSize());
}

TEST_F(WindowControlTest, FontStyleFollowsTheBoldRule) {
  auto form = WindowControl::CreateForm("f");
  // SetFontStyle sets the whole style at once: bits left out are cleared, not kept.
  form->SetFontStyle(gfx::kFontBold | gfx::kFontUnderline);
  EXPECT_EQ(form->Font().weight, 700);
  EXPECT_TRUE(form->Font().underline);
  EXPECT_TRUE(W(form)->font().underline());
  EXPECT_EQ(W(form)->font().weight(), QFont::Bold);
  // A heavier weight stays when bold is asked again with other bits.
  gfx::Font heavy = form->Font();
  heavy.weight = 900;
  form->SetFont(heavy);
  form->SetFontStyle(gfx::kFontBold);
  EXPECT_EQ(form->Font().weight, 900);
  // Leaving bold out resets the weight to 0, the unset value, even from 900; the earlier weight is
  // not remembered.
  form->SetFontStyle(gfx::kFontItalic);
  EXPECT_EQ(form->Font().weight, 0);
  EXPECT_TRUE(form->Font().italic);
  EXPECT_FALSE(form->Font().underline);
  form->SetFontHeight(-13);
  EXPECT_EQ(W(form)->font().pixelSize(), 13);
}

TEST_F(WindowControlTest, SystemColoursComeFromThePalette) {
  const QColor base = QApplication::palette().color(QPalette::Base);
  // Colours here hold red in the lowest byte, then green, then blue, the reverse of the usual
  // RRGGBB: pure red is 0x000000FF and pure blue 0x00FF0000.
  const uint32_t expected = static_cast<uint32_t>(base.red()) |
                            static_cast<uint32_t>(base.green()) << 8 |
                            static_cast<uint32_t>(base.blue()) << 16;
  EXPECT_EQ(SystemColor(5), expected);
  // A top byte of 0xFF or 0x80 marks the low part as a system colour's index, so both forms lead
  // to number 5. With a top byte of zero the value is a plain colour and comes back unchanged.
  EXPECT_EQ(ResolveColor(0xFF000005), expected);
  EXPECT_EQ(ResolveColor(0x80000005), expected);
  EXPECT_EQ(ResolveColor(0x00FF0000), 0x00FF0000u);
  auto form = WindowControl::CreateForm("f");
  auto panel = WindowControl::CreatePanel(form.get());
  panel->SetColor(0x000000FF);  // red
  EXPECT_EQ(W(panel)->palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_TRUE(W(panel)->autoFillBackground());
  // With autoFillBackground off Qt no longer paints the palette's Window colour behind the panel,
  // so what lies under it shows through.
  panel->SetTransparent(true);
  EXPECT_FALSE(W(panel)->autoFillBackground());
}

TEST_F(WindowControlTest, HandlersInFrontPassMessagesOn) {
  auto form = WindowControl::CreateForm("f");
  std::vector<std::string> seen;
  // SetMessageHandler returns the handler it replaces, and calling that one is what passes the
  // message on. The lambda refers to `own` while it is still being initialised, so it must not run
  // before this statement is complete.
  MessageHandler own = form->SetMessageHandler([&](Message& m) {
    seen.push_back("first");
    return own(m);
  });
  MessageHandler first = form->SetMessageHandler([&](Message& m) {
    seen.push_back("second");
    return first(m);
  });
  form->OnResize = [&] { seen.push_back("resize"); };
  Message m;
  m.kind = MessageKind::kResize;
  // False means that nobody consumed the message; a handler returning true would have stopped it
  // there.
  EXPECT_FALSE(form->SendMessage(m));
  // The newest handler runs first; the control's own handling is last.
  EXPECT_EQ(seen, (std::vector<std::string>{"second", "first", "resize"}));
}

TEST_F(WindowControlTest, ConsumedCloseKeepsTheWindow) {
  auto form = WindowControl::CreateForm("f");
  form->SetVisible(true);
  bool refuse = true;
  int closes = 0;
  MessageHandler previous;
  previous = form->SetMessageHandler([&](Message& m) {
    if (m.kind == MessageKind::kClose) {
      ++closes;
      EXPECT_EQ(m.lparam, 0);
      // Returning true without calling `previous` keeps the message from the control's own
      // handling, the step that hides the window.
      if (refuse) return true;
    }
    return previous(m);
  });
  form->Close();
  EXPECT_TRUE(form->Visible());
  refuse = false;
  form->Close();
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(closes, 2);
}

TEST_F(WindowControlTest, ChildDestroyedWithItsParentSaysSo) {
  auto form = WindowControl::CreateForm("f");
  auto first = WindowControl::CreatePanel(form.get());
  auto second = WindowControl::CreatePanel(form.get());
  std::vector<int> destroyed;
  first->OnDestroy = [&] { destroyed.push_back(1); };
  second->OnDestroy = [&] { destroyed.push_back(2); };
  form->Destroy();
  // The last created first.
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
  // The unique_ptrs still hold the control objects; only the windows beneath are gone. Asking them
  // questions after the parent's end is therefore valid.
  EXPECT_FALSE(first->Exists());
  EXPECT_FALSE(form->Exists());
  // Settings on a destroyed control are ignored.
  first->SetPosition(1, 2);
  first->SetVisible(true);
  EXPECT_EQ(first->Handle(), 0);
}

TEST_F(WindowControlTest, TabPlacesAndTabStops) {
  auto form = WindowControl::CreateForm("f");
  std::vector<std::unique_ptr<WindowControl>> c;
  for (int i = 0; i < 4; ++i)
    c.push_back(WindowControl::CreatePanel(form.get()));
  // Places count from 0 in the order of creation.
  EXPECT_EQ(c[2]->TabPlace(), 2);
  // Moving the last panel to place 1 pushes the ones from there on back by one: 0, 1, 2, 3 becomes
  // 0, 3, 1, 2.
  c[3]->SetTabPlace(1);
  std::vector<WindowControl*> order = form->TabSequence();
  EXPECT_EQ(order, (std::vector<WindowControl*>{c[0].get(), c[3].get(),
                                                c[1].get(), c[2].get()}));
  form->SetVisible(true);
  // A tab stop needs the style, the flag, the enabled state and visibility together. The flag and
  // the enabled state are switched back on before the next condition is tried, so each refusal has
  // a single cause.
  c[0]->SetTabStopStyle(true);
  EXPECT_TRUE(c[0]->IsTabStop());
  c[0]->SetTabStopFlag(false);
  EXPECT_FALSE(c[0]->IsTabStop());
  c[0]->SetTabStopFlag(true);
  c[0]->SetEnabled(false);
  EXPECT_FALSE(c[0]->IsTabStop());
  c[0]->SetEnabled(true);
  c[0]->SetVisible(false);
  EXPECT_FALSE(c[0]->IsTabStop());
  EXPECT_FALSE(c[1]->IsTabStop());  // the panel kind has no tab-stop style
}

TEST_F(WindowControlTest, StackingFollowsBackAndFront) {
  auto form = WindowControl::CreateForm("f");
  auto a = WindowControl::CreatePanel(form.get());
  auto b = WindowControl::CreatePanel(form.get());
  // A higher index is nearer the front, and a control created later starts above its elder
  // siblings.
  EXPECT_LT(a->StackIndex(), b->StackIndex());
  a->BringToFront();
  EXPECT_GT(a->StackIndex(), b->StackIndex());
  a->SendToBack();
  EXPECT_LT(a->StackIndex(), b->StackIndex());
}

TEST_F(WindowControlTest, CursorsForRawValues) {
  auto form = WindowControl::CreateForm("f");
  auto edit = WindowControl::CreatePanel(form.get());
  edit->SetCursor(19);
  EXPECT_EQ(W(edit)->cursor().shape(), Qt::IBeamCursor);
  edit->SetCursor(45);
  EXPECT_EQ(W(edit)->cursor().shape(), Qt::PointingHandCursor);
  // An unknown value sets the arrow outright, whereas 0 removes the widget's own cursor, so that
  // Qt shows the parent's.
  edit->SetCursor(12345);
  EXPECT_EQ(W(edit)->cursor().shape(), Qt::ArrowCursor);
  edit->SetCursor(0);
  EXPECT_FALSE(W(edit)->testAttribute(Qt::WA_SetCursor));
}

TEST_F(WindowControlTest, BordersFollowTheThreeDimensionalState) {
  auto form = WindowControl::CreateForm("f");
  auto panel = WindowControl::CreatePanel(form.get());
  EXPECT_FALSE(panel->Ctl3D());
  panel->SetCtl3D(false);  // already off: no border appears
  EXPECT_FALSE(panel->HasPlainBorder());
  // The plain border comes only with a change from on to off, so the state has to be switched on
  // first. The two borders replace each other and are never both expected.
  panel->SetCtl3D(true);
  EXPECT_TRUE(panel->HasClientEdge());
  panel->SetCtl3D(false);
  EXPECT_TRUE(panel->HasPlainBorder());
  EXPECT_FALSE(panel->HasClientEdge());

  // A line edit draws its own frame, so here the state is seen on the Qt widget: on is Qt's frame,
  // off is no frame and a one pixel border from the style sheet. The traits make this kind start
  // with the state on, unlike the panel.
  auto* line = new QLineEdit(W(form));
  ControlKindTraits edit_traits;
  edit_traits.ctl3d = true;
  auto edit = WrapWidget(form.get(), line, edit_traits);
  EXPECT_TRUE(edit->Ctl3D());
  EXPECT_TRUE(line->hasFrame());
  edit->SetCtl3D(false);
  EXPECT_FALSE(line->hasFrame());
  EXPECT_TRUE(line->styleSheet().contains("1px solid"));
}

// A key handler that zeroes the key swallows it and its character; one that
// changes the character makes the control receive the new one.
TEST_F(WindowControlTest, KeyHandlersSwallowAndReplace) {
  auto form = WindowControl::CreateForm("f");
  auto* line = new QLineEdit(W(form));
  auto edit = WrapWidget(form.get(), line, ControlKindTraits{});
  line->show();
  ShowActive(*form);
  line->setFocus();
  ASSERT_TRUE(line->hasFocus());
  std::vector<int32_t> downs;
  edit->OnKeyDown = [&](int32_t& key) {
    // Noted before the key is zeroed, so the swallowed X still counts. The four entries are A, X,
    // B and the Cyrillic key; releases add none.
    downs.push_back(key);
    if (key == 'X') key = 0;
  };
  edit->OnChar = [&](int32_t& ch) {
    // OnKeyDown gets key codes, where the letter is 'X' whether or not Shift is held; OnChar gets
    // the character as typed, so the comparison here is with a lower-case 'b'.
    if (ch == 'b') ch = 'B';
  };
  SendKey(line, Qt::Key_A, "a");
  SendKey(line, Qt::Key_X, "x");
  SendKey(line, Qt::Key_B, "b");
  // A Cyrillic letter reaches the control too, with a non-zero key code.
  SendKey(line, 0x0416, QString::fromUtf8("ж"));
  EXPECT_EQ(line->text(), QString::fromUtf8("aBж"));
  ASSERT_EQ(downs.size(), 4u);
  EXPECT_EQ(downs[0], 'A');
  EXPECT_NE(downs[3], 0);
}

TEST_F(WindowControlTest, TabMovesThroughTheSequenceWhenSwitchedOn) {
  auto form = WindowControl::CreateForm("f");
  std::vector<std::unique_ptr<WindowControl>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(WindowControl::CreatePanel(form.get()));
    // A panel has no tab-stop style by itself, so without this it would not count as a stop.
    c.back()->SetTabStopStyle(true);
  }
  ShowActive(*form);
  c[0]->SetFocus();
  SendKey(W(c[0]), Qt::Key_Tab, "\t");
  // Qt's own chain does not apply: these panels take no focus of Qt's.
  EXPECT_TRUE(c[0]->HasFocus());
  form->SetTabNavigation(true);
  SendKey(W(c[0]), Qt::Key_Tab, "\t");
  EXPECT_TRUE(c[1]->HasFocus());
}

TEST_F(WindowControlTest, TopLevelOuterSizeIncludesTheFrame) {
  auto form = WindowControl::CreateForm("f");
  FrameSpec fixed;
  fixed.sizeable = false;
  fixed.minimize_box = fixed.maximize_box = false;
  form->SetFrame(fixed);
  form->SetPosition(10, 20);
  form->SetSize(141, 298);
  EXPECT_EQ(form->Width(), 141);
  form->SetVisible(true);
  // The window manager adds the frame when the window comes up, so the margins are worth reading
  // only after this wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(W(form)));
  const Margins m = form->FrameMargins();
  EXPECT_EQ(form->Width(), 141);
  EXPECT_EQ(form->Height(), 298);
  // The size set is the outer one and the client area gets what the frame leaves: margins of 2 on
  // either side would make it 137 wide.
  EXPECT_EQ(form->ClientWidth(), 141 - m.left - m.right);
  // A frame that is not sizeable is held by equal limits on the widget.
  EXPECT_EQ(W(form)->minimumSize(), W(form)->maximumSize());
  // Never smaller than the controls need.
  form->SetMinimumClientSize(141, 300);
  EXPECT_EQ(form->ClientHeight(), 300);
  EXPECT_EQ(form->Left(), 10);
}

TEST_F(WindowControlTest, DroppedFilesArriveAsOneMessage) {
  auto form = WindowControl::CreateForm("f");
  form->SetSize(100, 100);
  form->SetVisible(true);
  std::vector<std::string> files;
  MessageHandler previous;
  previous = form->SetMessageHandler([&](Message& m) {
    if (m.kind == MessageKind::kDropFiles) files = m.files;
    return previous(m);
  });
  auto drop = [&] {
    QMimeData data;
    // A blank and a Cyrillic letter are percent-encoded when a URL is written out, so these names
    // show that plain UTF-8 paths come back.
    data.setUrls({QUrl::fromLocalFile("/tmp/a b.bmp"),
                  QUrl::fromLocalFile(QString::fromUtf8("/tmp/я.jpg"))});
    // Qt brings a real drag to the QWindow first, and the events enter there too. The handle
    // exists only once the native window does, hence the SetVisible before.
    QWindow* window = W(form)->windowHandle();
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &dropped);
    QApplication::processEvents();  // the names come from the loop
  };
  drop();
  EXPECT_TRUE(files.empty());  // not accepting yet
  form->SetAcceptFiles(true);
  drop();
  EXPECT_EQ(files, (std::vector<std::string>{"/tmp/a b.bmp", "/tmp/я.jpg"}));
}

// The drop filter may read each dragged file: a drag asks it once a file,
// at its DragEnter, and its moves and its drop keep that answer; the next
// drag, after a leave or a drop, asks again.
TEST_F(WindowControlTest, ADragAsksTheDropFilterOnceAFile) {
  auto form = WindowControl::CreateForm("f");
  form->SetSize(100, 100);
  form->SetVisible(true);
  form->SetAcceptFiles(true);
  std::vector<std::string> asked;
  bool wanted = false;
  form->SetDropFilter([&](const std::string& file) {
    asked.push_back(file);
    return wanted;
  });
  std::vector<std::string> files;
  MessageHandler previous;
  previous = form->SetMessageHandler([&](Message& m) {
    if (m.kind == MessageKind::kDropFiles) files = m.files;
    return previous(m);
  });
  QMimeData data;
  data.setUrls(
      {QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
  QWindow* window = W(form)->windowHandle();
  // Answers whether the drag was taken; every move and the drop agree.
  auto drag = [&](bool drop) {
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    const bool taken = enter.isAccepted();
    // Three flips leave `wanted` opposite to the answer given at the entry, so a drop that asked
    // again would disagree with `taken`. Starting from false, it is true when the drop arrives,
    // and the fourth flip below makes it false again.
    for (int i = 1; i <= 3; ++i) {
      QDragMoveEvent move(at + QPoint(i, i), Qt::CopyAction, &data,
                          Qt::LeftButton, {});
      QApplication::sendEvent(window, &move);
      EXPECT_EQ(move.isAccepted(), taken);
      wanted = !wanted;  // a filter asked again would answer otherwise
    }
    if (drop) {
      QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(window, &dropped);
      EXPECT_EQ(dropped.isAccepted(), taken);
    } else {
      QDragLeaveEvent leave;
      QApplication::sendEvent(window, &leave);
    }
    wanted = !wanted;  // back to the answer before the drag
    return taken;
  };

  // A refused file does not settle the matter, so the second one is asked about too before the
  // drag is turned down.
  EXPECT_FALSE(drag(true));
  EXPECT_EQ(asked, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));
  wanted = true;
  asked.clear();
  EXPECT_TRUE(drag(false));
  EXPECT_EQ(asked, std::vector<std::string>{"/tmp/a.txt"});  // one is enough
  asked.clear();
  EXPECT_TRUE(drag(true));
  EXPECT_EQ(asked, std::vector<std::string>{"/tmp/a.txt"});
  QApplication::processEvents();  // the names come from the loop
  // The filter decides on the drag as a whole: a.txt was wanted, so b.txt arrives with it although
  // this drag never asked about it.
  EXPECT_EQ(files, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));
}

TEST_F(WindowControlTest, FailuresGoToTheInstalledHandler) {
  std::vector<int> numbers;
  FailureHandler previous = SetFailureHandler([&](std::exception_ptr e) {
    numbers.push_back(RuntimeErrorNumber(e));
    // True tells HandleFailure that the failure is dealt with. On false it would go on to show the
    // box and end the test program.
    return true;
  });
  Guarded([] { throw std::runtime_error("x"); });
  Guarded([] { throw std::bad_alloc(); });
  // One that escapes a Qt event handler is caught before it crosses Qt.
  auto form = WindowControl::CreateForm("f");
  form->OnResize = [] { throw std::runtime_error("in an event"); };
  form->SetSize(50, 60);
  W(form)->show();
  // The resize event may need the event loop to arrive, and more than one may come, so the wait
  // and the check below ask for at least three failures.
  const bool caught =
      QTest::qWaitFor([&] { return numbers.size() >= 3; }, 30000);
  // Put back before the ASSERT, which may leave the test: the handler refers to the local
  // `numbers` and must not stay installed after it is gone.
  SetFailureHandler(previous);
  ASSERT_TRUE(caught);
  ASSERT_GE(numbers.size(), 3u);
  // std::bad_alloc has the number 203 and any other exception 217.
  EXPECT_EQ(numbers[0], 217);
  EXPECT_EQ(numbers[1], 203);
  EXPECT_EQ(numbers[2], 217);
  // The address is padded to eight upper-case digits, so its leading zeros stay.
  EXPECT_EQ(RuntimeErrorText(217, 0x0040A1B2), "Runtime error 217 at 0040A1B2");
}

// Runs `fail` while a timer prints and dismisses each box it brings up.
void ReportBoxesWhile(const std::function<void()>& fail) {
  // The timer needs an application object, and the death tests use no fixture that would have made
  // one.
  EnsureWindowSystem();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [] {
    // HandleFailure waits inside the box's own event loop, which keeps this timer firing. A tick
    // with no message box up gets a null pointer from the cast and does nothing.
    if (auto* box =
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // EXPECT_EXIT matches what the child writes to stderr, so the title and text are printed
      // there in the form its patterns look for.
      std::fprintf(stderr, "[%s] %s\n", box->windowTitle().toUtf8().constData(),
                   box->text().toUtf8().constData());
      // Closing the box lets HandleFailure go on to end the process; otherwise the child would
      // wait for a user.
      box->accept();
    }
  });
  // Started before `fail`, which does not return while a box is up.
  timer.start(10);
  fail();
}

// With no handler, the failure shows the "Error" box and ends the program.
TEST(WindowControlDeathTest, UnhandledFailureEndsTheProgram) {
  // In this style the child starts the test program afresh and runs only this test, instead of
  // forking a process in which Qt may already have threads and a display connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The same number appears in the box and as the exit code. The address varies from build to
  // build and run to run, so only its eight digits are matched.
  EXPECT_EXIT(ReportBoxesWhile(
                  [] { Guarded([] { throw std::runtime_error("escaped"); }); }),
              ::testing::ExitedWithCode(217),
              "\\[Error\\] Runtime error 217 at [0-9A-F]{8}");
  // Thrown in an event handler, with Qt's frames around it.
  EXPECT_EXIT(ReportBoxesWhile([] {
                auto form = WindowControl::CreateForm("f");
                // An exception of the other kind, so the exit code must change to 203 with it.
                form->OnResize = [] { throw std::bad_alloc(); };
                form->SetSize(50, 60);
                form->SetVisible(true);
                // Until the failure ends the program; nothing else does.
                static_cast<void>(QTest::qWaitFor([] { return false; }, 60000));
              }),
              ::testing::ExitedWithCode(203),
              "\\[Error\\] Runtime error 203 at [0-9A-F]{8}");
}

TEST_F(WindowControlTest, PositionStoreKinds) {
  EXPECT_EQ(PositionStoreKindOf(""), PositionStoreKind::kNone);
  // A first part ending in .ini names a file and the part after the backslash its section; other
  // keys that are not empty go to the user's settings.
  EXPECT_EQ(PositionStoreKindOf("vm.ini\\Main"), PositionStoreKind::kIniFile);
  EXPECT_EQ(PositionStoreKindOf("Linkwork\\Vistamorph"),
            PositionStoreKind::kUserSettings);
  EXPECT_EQ(IniSectionForKey("vm.ini\\Main"), "Main");
  const std::string file = IniFileForKey("vm_position_test.ini\\Main");
  // The file lies beside the program, not in the current directory.
  EXPECT_EQ(file, QCoreApplication::applicationDirPath().toStdString() +
                      "/vm_position_test.ini");
  // A file left by an earlier run would make the next check find stored bounds.
  std::remove(file.c_str());
  // Missing bounds come back as no value, which keeps them apart from a stored 0.
  EXPECT_FALSE(LoadBounds("vm_position_test.ini\\Main").left.has_value());
  SaveBounds("vm_position_test.ini\\Main", 1, 2, 3, 4);
  const StoredBounds b = LoadBounds("vm_position_test.ini\\Main");
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.top, 2);
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 4);
  // Read as plain text, to check the file's form apart from LoadBounds.
  std::ifstream text(file);
  std::string first;
  std::getline(text, first);
  EXPECT_EQ(first, "[Main]");
  std::remove(file.c_str());
}

TEST_F(WindowControlTest, FilterPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Titles and patterns alternate between the bars, and a bar at the end adds no further pair.
  EXPECT_EQ(ParseFilter("jpeg|*.jpeg|"), (Pairs{{"jpeg", "*.jpeg"}}));
  // A semicolon separates patterns within one entry, so "*.b;*.c" stays in one piece.
  EXPECT_EQ(ParseFilter("a|*.a|b|*.b;*.c"),
            (Pairs{{"a", "*.a"}, {"b", "*.b;*.c"}}));
  // A title with no pattern after it is dropped.
  EXPECT_EQ(ParseFilter("lonely|"), Pairs{});
}

}  // namespace
}  // namespace vistamorph::window
