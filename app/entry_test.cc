#include "app/entry.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/scheme.h"
#include "links/links.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/window_system.h"
#include "resources/resources.h"

namespace vistamorph {
namespace {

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
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string first =
        FirstArgument(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(IsInfoSwitch(first), c.info)
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
  EXPECT_EQ(RemoveEnclosingQuotes("\""), "\"");
  EXPECT_EQ(RemoveEnclosingQuotes("\"a b\""), "a b");
}

// Presses OK on each message box that comes up, noting its caption and text.
class BoxDismisser {
 public:
  BoxDismisser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box =
              qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back(box->windowTitle().toStdString() + ": " +
                       box->text().toStdString());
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
  bool parented = true;

 private:
  QTimer timer_;
};

TEST(EntryTest, InfoSwitchShowsOnlyItsBox) {
  window::EnsureWindowSystem();
  const int built = SchemesBuilt();
  int windows_seen = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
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
    if (window::MainWindow() != nullptr && window::MainWindow()->Visible()) {
      title = window::MainWindow()->Caption();
      dispatch_while_running = EventDispatch();
      window::MainWindow()->Close();
    }
  });
  closer.start(10);
  EXPECT_EQ(RunProgram("C:\\pictures\\a.bmp"), 0);
  EXPECT_EQ(SchemesBuilt(), built + 1);
  EXPECT_EQ(title, "Vistamorph");
  EXPECT_TRUE(dispatch_while_running);
  EXPECT_FALSE(EventDispatch());
  EXPECT_EQ(window::MainWindow(), nullptr);
}

// "Open With": the files named on the command line are one drop, in their
// order, once the window is shown; Qt's own texts speak Russian.
TEST(EntryTest, FilesNamedOnTheCommandLineAreOneDrop) {
  window::EnsureWindowSystem();
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  const std::string source = std::getenv("VM_TESTDATA") != nullptr
                                 ? std::getenv("VM_TESTDATA")
                                 : "testdata";
  const std::vector<std::string> files = {source + "/kimageformats/rgb.pcx",
                                          source + "/bmpsuite/g/rgb24.bmp",
                                          source + "/kimageformats/rgb.pcx"};
  std::vector<std::string> names;
  std::vector<std::string> buttons;
  bool window_shown = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog =
            qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      window_shown = window_shown || (window::MainWindow() != nullptr &&
                                      window::MainWindow()->Visible());
      names.push_back(
          dialog->findChild<QLineEdit*>("fileNameEdit")->text().toStdString());
      for (QAbstractButton* b :
           dialog->findChild<QDialogButtonBox*>()->buttons()) {
        buttons.push_back(b->text().toStdString());
      }
      dialog->reject();
      if (names.size() == files.size()) window::MainWindow()->Close();
    } else if (auto* box = qobject_cast<QMessageBox*>(
                   QApplication::activeModalWidget())) {
      box->reject();  // whether to skip the rest: go on
    }
  });
  answer.start(10);
  EXPECT_EQ(RunProgram("", files), 0);
  EXPECT_TRUE(window_shown);
  EXPECT_EQ(names, (std::vector<std::string>{"rgb-600x400", "rgb24-600x400",
                                             "rgb-600x400"}));
  EXPECT_EQ(buttons.size(), 6u);
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "&Сохранить"),
            buttons.end())
      << (buttons.empty() ? "" : buttons.front());
}

TEST(FileArgumentsTest, EveryArgumentMadeAbsolute) {
  std::string program = "vistamorph", a = "/p/a.jpg", b = "b.bmp";
  char* argv[] = {program.data(), a.data(), b.data(), nullptr};
  EXPECT_EQ(FileArguments(3, argv),
            (std::vector<std::string>{
                "/p/a.jpg", (std::filesystem::current_path() / "b.bmp")}));
  EXPECT_TRUE(FileArguments(1, argv).empty());
}

// The loop's end destroys the windows; the scheme, destroyed afterwards,
// finds its main window's control gone and releases only its own state.
TEST(EntryTest, WindowsGoBeforeTheScheme) {
  window::EnsureWindowSystem();
  auto scheme = std::make_unique<TClassMainForm_4B85BF8>();
  EXPECT_FALSE(EventDispatch());
  EXPECT_FALSE(scheme->MainForm->Control()->Visible());
  EXPECT_TRUE(scheme->MainForm->Control()->TabNavigation());
  scheme->MainForm->Start();
  QTimer::singleShot(10, [&] { scheme->MainForm->Control()->Close(); });
  window::RunLoop();
  EXPECT_TRUE(scheme->MainForm->DestroyedElsewhere());
  scheme.reset();
}

// The window system knows the program only by what the entry hands it, and
// the version people read is the project's one version.
TEST(EntryTest, TheProgramHandsTheWindowSystemItsIdentity) {
  window::EnsureWindowSystem();
  const window::ProgramIdentity identity = Identity();
  EXPECT_EQ(identity.name, "Vistamorph");
  EXPECT_EQ(identity.version, resources::kVersionRecord.product_version);
  EXPECT_EQ(identity.desktop_id, "org.vistamorph.Vistamorph");
  int argc = 1;
  char name[] = "vistamorph";
  char* argv[] = {name, nullptr};
  window::WindowSystem system(argc, argv, identity);
  EXPECT_EQ(QApplication::applicationName().toStdString(), "Vistamorph");
  EXPECT_EQ(QApplication::applicationVersion().toStdString(), "1.0");
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(),
            "org.vistamorph.Vistamorph");
}

}  // namespace
}  // namespace vistamorph
