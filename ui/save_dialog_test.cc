#include "ui/save_dialog.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "picture/bitmap.h"
#include "platform/window/dialogs.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

namespace fs = std::filesystem;

TEST(FilterTest, PairsAndExtensions) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::pair<const char*, Pairs> filters[] = {
      {"jpeg|*.jpeg|", {{"jpeg", "*.jpeg"}}},
      {"jpeg|*.jpeg|bmp|*.bmp|", {{"jpeg", "*.jpeg"}, {"bmp", "*.bmp"}}},
      {"a|*.a|b|*.b;*.c", {{"a", "*.a"}, {"b", "*.b;*.c"}}},
      {"a|*.a||*.b|", {{"a", "*.a"}}},  // an empty description ends the list
      {"|*.a|", {}},
      {"lonely|", {}},
      {"", {}},
  };
  for (const auto& [filter, pairs] : filters) {
    EXPECT_EQ(window::ParseFilter(filter), pairs) << filter;
  }
  const std::pair<const char*, const char*> extensions[] = {
      {"*.jpeg", "jpeg"}, {"*.jpeg;*.jpg", "jpeg"}, {"*.*", ""}, {"*", ""},
      {"*.j?g", ""},      {"pic.bmp", ""},          {"", ""},
  };
  for (const auto& [pattern, ext] : extensions) {
    EXPECT_EQ(window::PatternExtension(pattern), ext) << pattern;
  }
}

// The save dialog as the program configures it, run in a folder of its own,
// with our own file dialog (the desktop's cannot be driven from here).
class SaveDialogTest : public FormTest {
 protected:
  void SetUp() override {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    FormTest::SetUp();
    saved_dir = fs::current_path();
    // Its own name: runs of other builds may share the temporary folder.
    dir = fs::temp_directory_path() /
          ("vm_save_dialog_test." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::current_path(dir);
    dialog.InitialDir = ".";
    dialog.Filter = "jpeg|*.jpeg|";
    dialog.Title = "Сохранить как..";
    dialog.OnChosen = chosen.Link();
    dialog.OnCancel = cancelled.Link();
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { Step(); });
  }
  void TearDown() override {
    timer.stop();
    fs::current_path(saved_dir);
    fs::remove_all(dir);
    FormTest::TearDown();
  }

  // Runs Execute as the hub fires it (with a "Bitmap" value), while the
  // steps act in turn on the modal windows that come up.
  void Execute(std::vector<std::function<void(QWidget*)>> actions) {
    steps = std::move(actions);
    acted_on = nullptr;
    timer.start();
    std::unique_ptr<Bitmap> picture = NewBitmap(4, 4);
    TData data = TData::FromBitmap(picture.get());
    FireEvent(MakeLink<&TSDialog::Execute>(dialog), data);
    timer.stop();
    EXPECT_TRUE(steps.empty()) << steps.size() << " steps left";
  }
  void Step() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == acted_on ||
        steps.empty()) {
      return;
    }
    acted_on = modal;
    auto step = std::move(steps.front());
    steps.erase(steps.begin());
    // Outside this timer's own call: a step may open a nested modal window,
    // which the timer must then see.
    QTimer::singleShot(0, modal, [step, modal] { step(modal); });
  }

  // Steps.
  std::function<void(QWidget*)> Type(const std::string& name) {
    return [this, name](QWidget* w) {
      auto* file_dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(file_dialog, nullptr);
      Look(file_dialog);
      file_dialog->findChild<QLineEdit*>("fileNameEdit")
          ->setText(QString::fromStdString(name));
      static_cast<QDialog*>(file_dialog)->accept();  // as the Save button
    };
  }
  std::function<void(QWidget*)> Answer(QMessageBox::StandardButton button) {
    return [this, button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      questions.push_back(box->text().toStdString());
      box->button(button)->click();
    };
  }
  std::function<void(QWidget*)> Cancel() {
    return [this](QWidget* w) {
      Look(qobject_cast<QFileDialog*>(w));
      static_cast<QDialog*>(w)->reject();
    };
  }
  std::function<void(QWidget*)> PickFilter(int index, std::string name) {
    return [this, index, name](QWidget* w) {
      auto* combo = w->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(combo, nullptr);
      combo->setCurrentIndex(index);
      // What the box sends when the user picks an entry.
      emit combo->activated(index);
      emit combo->textActivated(combo->itemText(index));
      Type(name)(w);
    };
  }
  // What the dialog showed when a step acted on it.
  void Look(QFileDialog* d) {
    ASSERT_NE(d, nullptr);
    seen.title = d->windowTitle().toStdString();
    seen.filters.clear();
    for (const QString& f : d->nameFilters()) {
      seen.filters.push_back(f.toStdString());
    }
    seen.selected_filter = d->selectedNameFilter().toStdString();
    seen.folder = d->directory().absolutePath().toStdString();
    seen.name = d->findChild<QLineEdit*>("fileNameEdit")->text().toStdString();
    seen.save = d->acceptMode() == QFileDialog::AcceptSave;
    seen.owner = d->parentWidget();
  }
  std::vector<std::string> Chosen() const {
    std::vector<std::string> paths;
    for (const TData& d : chosen.events) {
      EXPECT_EQ(d.Type(), DataKind::String);
      paths.push_back(ToText(d));
    }
    return paths;
  }

  TSDialog dialog;
  Recorder chosen, cancelled;
  fs::path dir, saved_dir;
  QTimer timer;
  std::vector<std::function<void(QWidget*)>> steps;
  QWidget* acted_on = nullptr;
  std::vector<std::string> questions;
  struct {
    std::string title, selected_filter, folder, name;
    std::vector<std::string> filters;
    bool save = false;
    QWidget* owner = nullptr;
  } seen;
};

TEST_F(SaveDialogTest, AcceptingHandsOnTheFullPathWithTheFiltersExtension) {
  EXPECT_EQ(dialog.Dialog(), nullptr);
  Execute({Type("out")});
  ASSERT_NE(dialog.Dialog(), nullptr);
  EXPECT_EQ(seen.title, "Сохранить как..");
  EXPECT_EQ(seen.filters, std::vector<std::string>{"jpeg (*.jpeg)"});
  EXPECT_EQ(seen.folder, dir.string());  // "." is the current folder
  EXPECT_EQ(seen.name, "");
  EXPECT_TRUE(seen.save);
  EXPECT_EQ(seen.owner, FormWidget());
  EXPECT_EQ(Chosen(), std::vector<std::string>{(dir / "out.jpeg").string()});
  EXPECT_TRUE(cancelled.events.empty());
  // A name with an extension of its own keeps it.
  Execute({Type("pic.bmp")});
  EXPECT_EQ(Chosen().back(), (dir / "pic.bmp").string());
}

TEST_F(SaveDialogTest, CancellingHandsOnNull) {
  Execute({Cancel()});
  EXPECT_TRUE(chosen.events.empty());
  ASSERT_EQ(cancelled.events.size(), 1u);
  EXPECT_TRUE(cancelled.events[0].IsNull());
  EXPECT_EQ(dialog.Dialog()->FileName, "");
}

// One dialog object for the program's life: the same title and filter, the
// filter entry last chosen, the folder of the last save that worked.
TEST_F(SaveDialogTest, LaterRunsKeepTheFilterEntryAndTheFolder) {
  dialog.Filter = "jpeg|*.jpeg|bmp|*.bmp|";
  Execute({PickFilter(1, (dir / "sub" / "pic").string())});
  EXPECT_EQ(Chosen(),
            std::vector<std::string>{(dir / "sub" / "pic.bmp").string()});
  SaveFileDialog* first = dialog.Dialog();
  EXPECT_EQ(first->FilterIndex, 2);
  // Chosen is not saved: the folder stays until a save there works.
  Execute({Cancel()});
  EXPECT_EQ(seen.folder, dir.string());
  dialog.RememberFolder(Chosen().back());
  Execute({Type("next")});
  EXPECT_EQ(dialog.Dialog(), first);
  EXPECT_EQ(seen.title, "Сохранить как..");
  EXPECT_EQ(seen.filters,
            (std::vector<std::string>{"jpeg (*.jpeg)", "bmp (*.bmp)"}));
  EXPECT_EQ(seen.selected_filter, "bmp (*.bmp)");
  EXPECT_EQ(seen.folder, (dir / "sub").string());
  EXPECT_EQ(seen.name, "");  // the event carries a picture, not a name
  EXPECT_EQ(Chosen().back(), (dir / "sub" / "next.bmp").string());
  // Cancelling leaves the filter entry as it was.
  Execute({Cancel()});
  EXPECT_EQ(first->FilterIndex, 2);
}

// The dialog tells the types of the files it lists by their names alone: it
// opens none of them. A file in /proc, or a pipe, could block a read for ever.
TEST_F(SaveDialogTest, TheListedFilesAreNeverOpened) {
  ASSERT_EQ(mkfifo((dir / "kmsg").c_str(), 0600), 0);
  std::ofstream(dir / "photo", std::ios::binary)
      << std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  std::ofstream(dir / "notes.txt") << "text";
  std::ofstream(dir / "old.jpeg") << "not really";
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_ACCESS), 0);
  dialog.Filter = "all|*|";
  std::map<std::string, std::string> types;
  Execute({[&](QWidget* w) {
    auto* model = w->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QElapsedTimer clock;
    clock.start();
    // Until every file is listed with its type, or 5 s have passed.
    while (clock.elapsed() < 5000) {
      QApplication::processEvents();
      const QModelIndex root = model->index(QString::fromStdString(dir));
      types.clear();
      for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex type = model->index(row, 2, root);
        types[model->fileName(model->index(row, 0, root)).toStdString()] =
            model->data(type).toString().toStdString();
      }
      if (types.size() == 4 && !types["photo"].empty()) break;
    }
    Cancel()(w);
  }});
  std::vector<std::string> opened;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0 && !(event->mask & IN_ISDIR)) {
        opened.push_back(event->name);
      }
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(types.size(), 4u);  // "sub" and the files; Qt hides the pipe
  EXPECT_EQ(types["photo"].find("JPEG"), std::string::npos) << types["photo"];
  EXPECT_NE(types["old.jpeg"].find("JPEG"), std::string::npos);
  EXPECT_TRUE(opened.empty()) << opened.front();
}

TEST_F(SaveDialogTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  std::ofstream(dir / "old.jpeg") << "keep";
  // No: the dialog stays open, and nothing is chosen until the user says.
  Execute({Type("old"), Answer(QMessageBox::No), Cancel()});
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("old.jpeg"), std::string::npos);
  EXPECT_TRUE(chosen.events.empty());
  EXPECT_EQ(cancelled.events.size(), 1u);
  Execute({Type("old.jpeg"), Answer(QMessageBox::Yes)});
  EXPECT_EQ(Chosen().back(), (dir / "old.jpeg").string());
}

// Paths of any length come back whole: cutting or refusing one would lose
// the user's save.
TEST_F(SaveDialogTest, LongPathsAreNotRefused) {
  const fs::path deep =
      dir / std::string(200, 'a') / ("Папка " + std::string(80, 'b'));
  fs::create_directories(deep);
  const std::string path = (deep / "снимок").string();
  ASSERT_GT(path.size(), 300u);
  Execute({Type(path)});
  EXPECT_EQ(Chosen(), std::vector<std::string>{path + ".jpeg"});
}

}  // namespace
}  // namespace vistamorph::testing
