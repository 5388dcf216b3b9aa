/*
 * Checks the entry functions, the parsing ones with argument vectors built by hand and RunProgram
 * with a real Qt event loop. RunProgram blocks until its box or loop ends, so the tests that call
 * it start QTimers beforehand; these fire inside the running loops and read windows, press keys or
 * close the main window. Their callbacks write to locals or helper objects, which the test
 * examines once RunProgram has returned. Some timer must close whatever is open, or the call does
 * not come back.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/scheme.h"
#include "app/waiting_files.h"
#include "links/links.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/window_system.h"
#include "resources/resources.h"

namespace vistamorph {
namespace {

// Runs FirstArgument and IsInfoSwitch together, so the rows show what quoting does to the switch:
// a full pair is removed and the switch counts, while a quote on one side only stays and spoils
// the match.
TEST(FirstArgumentTest, OnlyAnExactSwitchCounts) {
  struct Case {
    std::vector<std::string> args;
    bool info;
  };
  const Case cases[] = {
      {{}, false},
      {{"/ih"}, true},
      {{"\"/ih\""}, true},  // the enclosing quotes are removed
      {{"/IH"}, false},
      {{"-ih"}, false},
      {{"/ihx"}, false},
      {{"/ih "}, false},
      {{"\"/ih"}, false},
      {{"/ih\""}, false},
      {{"x.bmp", "/ih"}, false},  // only the first argument is looked at
      {{"/ih", "x.bmp"}, true},
      {{"\"\""}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"vistamorph"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so storage must not change after this loop.
    for (std::string& s : storage) argv.push_back(s.data());
    // Ends the list as in a real argv; argc is taken from storage and does not count it.
    argv.push_back(nullptr);
    const std::string first =
        FirstArgument(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(IsInfoSwitch(first), c.info)
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
  // One quote character is too short to be a pair and comes back unchanged.
  EXPECT_EQ(RemoveEnclosingQuotes("\""), "\"");
  EXPECT_EQ(RemoveEnclosingQuotes("\"a b\""), "a b");
}

// Presses OK on each message box that comes up, noting its caption and text.
class BoxDismisser {
 public:
  // Polls every 10 ms, because the box runs its own modal loop inside the call under test and
  // timers still fire there. The click on OK ends that loop and lets the call return.
  BoxDismisser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box =
              qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back(box->windowTitle().toStdString() + ": " +
                       box->text().toStdString());
        // This and the next two describe the latest box only, whereas seen collects them all.
        buttons = box->buttons().size();
        icon = box->icon();
        parented = box->parentWidget() != nullptr;
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> seen;
  qsizetype buttons = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Starts true, so a check for false can pass only after a box without a parent was seen.
  bool parented = true;

 private:
  QTimer timer_;
};

TEST(EntryTest, InfoSwitchShowsOnlyItsBox) {
  window::EnsureWindowSystem();
  // The count covers the whole process, and other tests build schemes too, so only the difference
  // matters.
  const int built = SchemesBuilt();
  int windows_seen = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Counts sightings, not windows: one window visible for three ticks adds 3. The test needs
      // only zero.
      if (w->isVisible() && !qobject_cast<QMessageBox*>(w)) ++windows_seen;
    }
  });
  watch.start(5);
  BoxDismisser dismisser;
  EXPECT_EQ(RunProgram("/ih"), 0);
  EXPECT_EQ(dismisser.seen,
            (std::vector<std::string>{"Linkwork Info: Сделано в Linkwork."}));
  EXPECT_EQ(dismisser.buttons, 1);
  EXPECT_EQ(dismisser.icon, QMessageBox::NoIcon);
  EXPECT_FALSE(dismisser.parented);
  EXPECT_EQ(SchemesBuilt(), built);
  EXPECT_EQ(windows_seen, 0);
}

TEST(EntryTest, OtherwiseTheSchemeRunsUntilTheWindowCloses) {
  window::EnsureWindowSystem();
  const int built = SchemesBuilt();
  std::string title;
  bool dispatch_while_running = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // The timer may fire before the window is shown, so early ticks do nothing.
    if (window::MainWindow() != nullptr && window::MainWindow()->Visible()) {
      title = window::MainWindow()->Caption();
      // Sampled while the loop runs, to set against the false expected after RunProgram has
      // returned.
      dispatch_while_running = EventDispatch();
      window::MainWindow()->Close();
    }
  });
  closer.start(10);
  // The path serves only as a first argument that is not the switch; no files are passed, so
  // nothing is opened.
  EXPECT_EQ(RunProgram("C:\\pictures\\a.bmp"), 0);
  EXPECT_EQ(SchemesBuilt(), built + 1);
  EXPECT_EQ(title, "Vistamorph");
  EXPECT_TRUE(dispatch_while_running);
  EXPECT_FALSE(EventDispatch());
  EXPECT_EQ(window::MainWindow(), nullptr);
}

// Answers each save dialog as `answer` says and each box with its safe
// button, noting the dialogs' titles and name boxes.
class DialogAnswerer {
 public:
  // The answer must close the dialog, or the next tick records the same one again and the counts
  // no longer match the files.
  explicit DialogAnswerer(std::function<void(QFileDialog*)> answer)
      : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        titles.push_back(dialog->windowTitle().toStdString());
        // "fileNameEdit" is an object inside Qt's own file dialog, which is why the tests turn
        // native dialogs off. The name is read before the answer runs, since an answer may replace
        // it.
        names.push_back(dialog->findChild<QLineEdit*>("fileNameEdit")
                            ->text()
                            .toStdString());
        for (QAbstractButton* b :
             dialog->findChild<QDialogButtonBox*>()->buttons()) {
          buttons.push_back(b->text().toStdString());
        }
        answer_(dialog);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->reject();  // whether to skip the rest: go on
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> titles;
  std::vector<std::string> names;
  std::vector<std::string> buttons;

 private:
  std::function<void(QFileDialog*)> answer_;
  QTimer timer_;
};

// Gives null before the main window exists and after it is gone, so a timer may ask at any moment.
QWidget* MainWidget() {
  window::WindowControl* main = window::MainWindow();
  return main != nullptr && main->Exists() ? main->Impl()->widget() : nullptr;
}

std::string Testdata(const std::string& file) {
  // Without VM_TESTDATA the path is relative to the working directory.
  const char* source = std::getenv("VM_TESTDATA");
  return std::string(source != nullptr ? source : "testdata") + "/" + file;
}

// "Open With": the files named on the command line wait, the title counting
// them, until Enter; then they are one drop, in their order. Qt's own texts
// speak Russian.
TEST(EntryTest, FilesNamedOnTheCommandLineWaitForEnter) {
  window::EnsureWindowSystem();
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  // The same file stands first and last, which shows that duplicates are kept and each gets its
  // own dialog.
  const std::vector<std::string> files = {Testdata("kimageformats/rgb.pcx"),
                                          Testdata("bmpsuite/g/rgb24.bmp"),
                                          Testdata("kimageformats/rgb.pcx")};
  std::string title_waiting;
  bool dialog_before_enter = false;
  DialogAnswerer answerer([&](QFileDialog* dialog) {
    // An empty title_waiting means Enter has not been sent yet, so a dialog now came too early.
    // The flag stays set once raised.
    dialog_before_enter = dialog_before_enter || title_waiting.empty();
    dialog->reject();
  });
  QTimer enter;
  QObject::connect(&enter, &QTimer::timeout, [&] {
    QWidget* main = MainWidget();
    if (main == nullptr || !main->isVisible()) return;
    // The recorded title doubles as the mark that Enter was sent. It is stored before the key
    // press, so a dialog opened while the key is handled does not count as early, and later ticks
    // do not press again.
    if (title_waiting.empty()) {
      title_waiting = main->windowTitle().toStdString();
      // The key goes to the focused widget, as a real press would, and to the main widget when
      // nothing has the focus.
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus != nullptr ? focus : main, Qt::Key_Return);
    } else if (answerer.names.size() == files.size() &&
               QApplication::activeModalWidget() == nullptr) {
      // Reached only when every file has had its dialog and no question box is still open.
      window::MainWindow()->Close();
    }
  });
  enter.start(10);
  EXPECT_EQ(RunProgram("", files), 0);
  EXPECT_EQ(title_waiting, "3 файла ждут: выберите размер и нажмите Enter");
  EXPECT_FALSE(dialog_before_enter);
  // No size was chosen, so the default stands, and each name is the file's stem with the size
  // added: rgb.pcx becomes rgb-600x400.
  EXPECT_EQ(answerer.names,
            (std::vector<std::string>{"rgb-600x400", "rgb24-600x400",
                                      "rgb-600x400"}));
  EXPECT_EQ(answerer.titles[0], "Сохранить как.. (1 из 3)");
  // Three dialogs with two buttons each.
  EXPECT_EQ(answerer.buttons.size(), 6u);
  EXPECT_NE(
      std::find(answerer.buttons.begin(), answerer.buttons.end(), "&Сохранить"),
      answerer.buttons.end())
      << (answerer.buttons.empty() ? "" : answerer.buttons.front());
}

// Closed while its files wait, the program ends and opens nothing for them.
TEST(EntryTest, ClosedWhileFilesWaitItEndsWithNothingOpened) {
  window::EnsureWindowSystem();
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  DialogAnswerer answerer([](QFileDialog* dialog) { dialog->reject(); });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    QWidget* main = MainWidget();
    // Closes at the first visible tick without pressing Enter, so the file is still waiting.
    if (main != nullptr && main->isVisible()) window::MainWindow()->Close();
  });
  closer.start(10);
  EXPECT_EQ(RunProgram("", {Testdata("bmpsuite/g/rgb24.bmp")}), 0);
  // Lets events still in the queue run, so that a late dialog would be noted before the check.
  QApplication::processEvents();
  EXPECT_TRUE(answerer.titles.empty());
}

// With a size and a quality ("--size 800x600 --quality 85") the files do
// not wait, and the picture saved has them.
TEST(EntryTest, ASizeAndAQualityGivenStartAtOnce) {
  window::EnsureWindowSystem();
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  // A writable array, because mkdtemp puts the unique name in place of the X characters.
  char folder_template[] = "/tmp/vm-entry-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string out = std::string(folder_template) + "/out.jpg";
  DialogAnswerer answerer([&](QFileDialog* dialog) {
    dialog->findChild<QLineEdit*>("fileNameEdit")
        ->setText(QString::fromStdString(out));
    // QFileDialog makes accept protected; the call through the QDialog base is allowed and still
    // reaches the override.
    static_cast<QDialog*>(dialog)->accept();  // as the Save button
  });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // The name is noted before the dialog is accepted, so the file's existence is awaited as well
    // before closing.
    if (!answerer.names.empty() && std::filesystem::exists(out) &&
        QApplication::activeModalWidget() == nullptr) {
      window::MainWindow()->Close();
    }
  });
  closer.start(10);
  EXPECT_EQ(RunProgram("", {Testdata("bmpsuite/g/rgb24.bmp")}, {800, 600, 85}),
            0);
  // A single file gets the bare title, without "(1 из 1)".
  EXPECT_EQ(answerer.titles, std::vector<std::string>{"Сохранить как.."});
  const std::string identified = std::string(folder_template) + "/id.txt";
  // Measures the saved file itself: identify prints its width, height and quality, so the choice
  // is followed all the way to disk.
  ASSERT_EQ(std::system(("identify -format '%w %h %Q' '" + out + "' > '" +
                         identified + "'")
                            .c_str()),
            0);
  std::ifstream read(identified);
  std::string line;
  std::getline(read, line);
  EXPECT_EQ(line, "800 600 85");
  std::filesystem::remove_all(folder_template);
}

// The program's own options come out of argv; Qt's and the files stay, in
// their order. A size is one the window offers.
TEST(TakeOptionsTest, OursOutTheRestStays) {
  struct Case {
    std::vector<std::string> args;
    Options::Action action;
    Choice choice;
    std::vector<std::string> left;  // or the error
  };
  const Case cases[] = {
      {{"a.jpg"}, Options::kRun, {}, {"a.jpg"}},
      {{"--size", "800x600", "--quality", "85", "a.jpg", "b.png"},
       Options::kRun,
       {800, 600, 85},
       {"a.jpg", "b.png"}},
      {{"-platform", "offscreen", "a.jpg", "-s", "1024x768", "-q", "1"},
       Options::kRun,
       {1024, 768, 1},
       {"-platform", "offscreen", "a.jpg"}},
      {{"--size=600x400", "--quality=100", "--platform=xcb"},
       Options::kRun,
       {600, 400, 100},
       {"--platform=xcb"}},
      {{"--quality", "70"}, Options::kRun, {0, 0, 70}, {}},
      {{"a.jpg", "--help"}, Options::kHelp, {}, {}},
      {{"--size", "640x480"},
       Options::kUsageError,
       {},
       {"invalid size '640x480' (600x400, 800x600 or 1024x768)"}},
      {{"--size", "800X600"},
       Options::kUsageError,
       {},
       {"invalid size '800X600' (600x400, 800x600 or 1024x768)"}},
      {{"--quality", "0"},
       Options::kUsageError,
       {},
       {"invalid quality '0' (1 to 100)"}},
      {{"--quality", "101"},
       Options::kUsageError,
       {},
       {"invalid quality '101' (1 to 100)"}},
      {{"--quality=8a"},
       Options::kUsageError,
       {},
       {"invalid quality '8a' (1 to 100)"}},
      {{"--quality", "-5"},
       Options::kUsageError,
       {},
       {"invalid quality '-5' (1 to 100)"}},
      {{"a.jpg", "--size"},
       Options::kUsageError,
       {},
       {"option '--size' needs a value"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"vistamorph"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    // TakeOptions writes a null after the arguments it keeps, and when it removes none that null
    // lands in this slot.
    argv.push_back(nullptr);
    // A variable of its own, since TakeOptions lowers argc through a reference.
    int argc = static_cast<int>(storage.size());
    const Options options = TakeOptions(argc, argv.data());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(options.action, c.action);
    if (c.action == Options::kUsageError) {
      ASSERT_EQ(c.left.size(), 1u);
      EXPECT_EQ(options.error, c.left[0]);
      continue;
    }
    // Compared as vectors, so a mismatch prints all three numbers at once.
    EXPECT_EQ((std::vector<int32_t>{options.choice.width, options.choice.height,
                                    options.choice.quality}),
              (std::vector<int32_t>{c.choice.width, c.choice.height,
                                    c.choice.quality}));
    // For kHelp the remaining arguments are not compared, so the empty list in that row says
    // nothing about a.jpg.
    if (c.action != Options::kRun) continue;
    // Starts after the program's name and ends at the new argc; the slots beyond may still hold
    // old pointers.
    std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[argc], nullptr);
  }
}

// Russian plural forms: 1, 21, 101 файл ждёт; 2 to 4 файла ждут; 5 to 20
// and 11 to 14 of every hundred файлов ждут.
TEST(WaitingHintTest, TheNumberTakesItsForm) {
  const struct {
    int32_t count;
    const char* start;
  } cases[] = {
      {1, "1 файл ждёт"},       {2, "2 файла ждут"},
      {4, "4 файла ждут"},      {5, "5 файлов ждут"},
      {11, "11 файлов ждут"},   {12, "12 файлов ждут"},
      {14, "14 файлов ждут"},   {20, "20 файлов ждут"},
      {21, "21 файл ждёт"},     {22, "22 файла ждут"},
      {25, "25 файлов ждут"},   {101, "101 файл ждёт"},
      {111, "111 файлов ждут"}, {112, "112 файлов ждут"},
      {122, "122 файла ждут"},
  };
  for (const auto& c : cases) {
    // Hint and label must agree on the count and its form; only their endings differ.
    EXPECT_EQ(WaitingHint(c.count),
              std::string(c.start) + ": выберите размер и нажмите Enter");
    EXPECT_EQ(WaitingLabel(c.count),
              std::string(c.start) + ": нажмите Enter или сюда");
  }
}

TEST(FileArgumentsTest, EveryArgumentMadeAbsolute) {
  std::string program = "vistamorph", a = "/p/a.jpg", b = "b.bmp";
  char* argv[] = {program.data(), a.data(), b.data(), nullptr};
  // An absolute path passes unchanged though no such file is needed, while a bare name gets the
  // current directory in front.
  EXPECT_EQ(FileArguments(3, argv),
            (std::vector<std::string>{
                "/p/a.jpg", (std::filesystem::current_path() / "b.bmp")}));
  // The loop obeys argc even though argv holds more entries.
  EXPECT_TRUE(FileArguments(1, argv).empty());
}

// The loop's end destroys the windows; the scheme, destroyed afterwards,
// finds its main window's control gone and releases only its own state.
TEST(EntryTest, WindowsGoBeforeTheScheme) {
  window::EnsureWindowSystem();
  auto scheme = std::make_unique<TClassMainForm_4B85BF8>();
  // Event dispatch is off until Start, so building the scheme alone must leave it false.
  EXPECT_FALSE(EventDispatch());
  EXPECT_FALSE(scheme->MainForm->Control()->Visible());
  EXPECT_TRUE(scheme->MainForm->Control()->TabNavigation());
  scheme->MainForm->Start();
  // Set before the loop is entered, and fires once it runs; without it RunLoop would not return.
  QTimer::singleShot(10, [&] { scheme->MainForm->Control()->Close(); });
  window::RunLoop();
  // Asked before the reset below, while the scheme still exists to answer.
  EXPECT_TRUE(scheme->MainForm->DestroyedElsewhere());
  scheme.reset();
}

// The window system knows the program only by what the entry hands it, and
// the version people read is the project's one version.
TEST(EntryTest, TheProgramHandsTheWindowSystemItsIdentity) {
  window::EnsureWindowSystem();
  const window::ProgramIdentity identity = Identity();
  EXPECT_EQ(identity.name, "Vistamorph");
  // Ties the version handed over to the one in the version record, so the two can't drift apart
  // unnoticed.
  EXPECT_EQ(identity.version, resources::kVersionRecord.product_version);
  EXPECT_EQ(identity.desktop_id, "org.vistamorph.Vistamorph");
  int argc = 1;
  char name[] = "vistamorph";
  char* argv[] = {name, nullptr};
  // Hands the identity over as main does; the checks below read it back from Qt's application
  // object.
  window::WindowSystem system(argc, argv, identity);
  EXPECT_EQ(QApplication::applicationName().toStdString(), "Vistamorph");
  EXPECT_EQ(QApplication::applicationVersion().toStdString(), "1.0");
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(),
            "org.vistamorph.Vistamorph");
}

}  // namespace
}  // namespace vistamorph
