// The whole program in one process, offscreen: files dropped onto the real
// main window run their roads through the real controls and the real modal
// dialogs, and what is written is checked against cjpeg, djpeg, netpbm and a
// point-sampling stretch of our own in Python.
#include "app/scheme.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/waiting_files.h"
#include "jpeg/jpeg_codec.h"
#include "picture/testing/corpus.h"
#include "platform/window/edit_control.h"
#include "platform/window/radio_control.h"
#include "platform/window/up_down_control.h"
#include "platform/window/window_system.h"
#include "road/testing/road.h"
#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

namespace fs = std::filesystem;

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What to do with the next modal window that comes up.
struct Step {
  enum Kind { kSaveAs, kCancel, kPressOk, kClick, kEscape, kCloseMain } kind;
  std::string name;  // typed into the save dialog's name box; the button
};
Step SaveAs(const std::string& name) { return {Step::kSaveAs, name}; }
Step Cancel() { return {Step::kCancel, ""}; }
Step PressOk() { return {Step::kPressOk, ""}; }
Step Click(const std::string& button) { return {Step::kClick, button}; }
Step Escape() { return {Step::kEscape, ""}; }
// Closes the main window while the save dialog is up, then saves as `name`.
Step CloseMainThenSaveAs(const std::string& name) {
  return {Step::kCloseMain, name};
}

// What a modal window showed when its step acted on it.
struct Seen {
  std::string kind;  // "save" or "box"
  std::string title;
  std::string name_box;              // save dialog
  std::string folder;                // save dialog
  std::vector<std::string> filters;  // save dialog
  bool owned_by_main = false;
  std::vector<std::string> files_then;  // the folder at that moment
  std::string text;                     // box
  std::vector<std::string> buttons;     // box
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class SchemeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window::EnsureWindowSystem();
    // The desktop's dialog cannot be driven from here.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  }

  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    saved_dir = fs::current_path();
    fs::current_path(folder.path());  // the save dialog opens in "."
    SetEventDispatch(false);
    scheme = std::make_unique<TClassMainForm_4B85BF8>();
    scheme->MainForm->Start();
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
    timer.start(5);
  }
  void TearDown() override {
    timer.stop();
    SetEventDispatch(false);
    scheme.reset();
    fs::current_path(saved_dir);
  }

  QWidget* Widget(const TWin& win) const { return WidgetOf(win); }
  QWidget* MainWidget() const { return Widget(*scheme->MainForm); }

  // A corpus file copied into the folder under `name`.
  std::string Put(const std::string& corpus_file, const std::string& name) {
    const std::string path = folder.Path(name);
    fs::copy_file(CorpusPath(corpus_file), path,
                  fs::copy_options::overwrite_existing);
    return path;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder.Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Drops the files onto the main window as the window system delivers a
  // drop, and runs the event loop until their roads, with every modal
  // window the steps answer, are done.
  void Drop(const std::vector<std::string>& paths, std::vector<Step> answers) {
    steps = std::move(answers);
    ASSERT_TRUE(DropUrls(MainWidget(), FileUrls(paths), QPoint(70, 120)));
    Settle();
  }
  // The names of a drop come from the event loop; the roads run there.
  void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_TRUE(steps.empty()) << steps.size() << " modal windows missing";
    steps.clear();
  }

  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == acted_on) return;
    acted_on = modal;
    if (steps.empty()) {
      ADD_FAILURE() << "unexpected modal window \""
                    << modal->windowTitle().toStdString() << "\"";
      modal->close();
      return;
    }
    const Step step = steps.front();
    steps.erase(steps.begin());
    Seen s;
    s.title = modal->windowTitle().toStdString();
    s.owned_by_main = modal->parentWidget() == MainWidget();
    s.files_then = folder.Names();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      s.kind = "save";
      auto* name_box = dialog->findChild<QLineEdit*>("fileNameEdit");
      s.name_box = name_box->text().toStdString();
      s.folder = dialog->directory().absolutePath().toStdString();
      for (const QString& f : dialog->nameFilters()) {
        s.filters.push_back(f.toStdString());
      }
      seen.push_back(s);
      if (step.kind == Step::kCloseMain) {
        // As the window manager's close reaches the window.
        MainWidget()->close();
        main_closed = true;
      }
      if (step.kind == Step::kSaveAs || step.kind == Step::kCloseMain) {
        name_box->setText(QString::fromStdString(step.name));
        static_cast<QDialog*>(dialog)->accept();  // as the Save button
      } else {
        FailIf(step.kind != Step::kCancel, "a box was expected");
        dialog->reject();
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      s.kind = "box";
      s.text = box->text().toStdString();
      for (QAbstractButton* b : box->buttons()) {
        s.buttons.push_back(b->text().toStdString());
      }
      s.icon = box->icon();
      seen.push_back(s);
      if (step.kind == Step::kClick) {
        for (QAbstractButton* b : box->buttons()) {
          if (b->text().toStdString() == step.name) {
            b->click();
            return;
          }
        }
        ADD_FAILURE() << "no button " << step.name;
        box->reject();
        return;
      }
      if (step.kind == Step::kEscape) {
        Key(box, Qt::Key_Escape);
        return;
      }
      FailIf(step.kind != Step::kPressOk, "a save dialog expected");
      box->button(QMessageBox::Ok) != nullptr
          ? box->button(QMessageBox::Ok)->click()
          : box->reject();
    } else {
      ADD_FAILURE() << "a modal window of another kind";
      modal->close();
    }
  }
  static void FailIf(bool failed, const char* what) {
    if (failed) ADD_FAILURE() << what;
  }

  // The reference pixels of a corpus file, from its manifest row.
  std::string ReferencePpm(const std::string& format, const std::string& file) {
    for (const CorpusRow& row : ReadManifest(format)) {
      if (row.file == file) return CorpusPath(row.ref_ppm);
    }
    ADD_FAILURE() << file << " has no manifest row";
    return "";
  }
  // `ppm` stretched to w x h by the Python oracle.
  std::string Stretched(const std::string& ppm, int w, int h) {
    const std::string out = temp.Path("stretched.ppm");
    const char* source = std::getenv("VM_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    EXPECT_TRUE(Shell("python3 " +
                      Quoted(std::string(source ? source : ".") +
                             "/app/testing/stretch_ppm.py") +
                      " " + Quoted(ppm) + " " + std::to_string(w) + " " +
                      std::to_string(h) + " " + Quoted(out)));
    return out;
  }
  // cjpeg's bytes for the picture at that quality.
  std::vector<uint8_t> Cjpeg(const std::string& ppm, int quality) {
    const std::string out = temp.Path("cjpeg.jpg");
    EXPECT_TRUE(Shell("cjpeg -baseline -quality " + std::to_string(quality) +
                      " " + Quoted(ppm) + " > " + Quoted(out)));
    return ReadBytes(out);
  }
  // A written BMP's pixels as netpbm reads them.
  PpmImage BmpPixels(const std::string& bmp) {
    const std::string out = temp.Path("bmp.ppm");
    PpmImage image;
    EXPECT_TRUE(Shell("bmptopnm " + Quoted(bmp) + " > " + Quoted(out) +
                      " 2>/dev/null"));
    EXPECT_TRUE(ReadPpm(out, &image)) << bmp;
    return image;
  }
  PpmImage Ppm(const std::string& path) {
    PpmImage image;
    EXPECT_TRUE(ReadPpm(path, &image)) << path;
    return image;
  }

  std::string EditText() const {
    return window::EditText(*scheme->QualityEdit->Control());
  }

  TempFolder folder;  // where pictures are dropped from and saved to
  TempFolder temp;    // the oracles' files
  fs::path saved_dir;
  std::unique_ptr<TClassMainForm_4B85BF8> scheme;
  QTimer timer;
  QPointer<QWidget> acted_on;
  std::vector<Step> steps;
  std::vector<Seen> seen;
  bool main_closed = false;
};

// The stretched pixels of a 24-bit picture take a BMP of 54 header bytes and
// rows padded to four bytes.
size_t BmpSize(int width, int height) {
  return 54 + size_t((width * 24 + 31) / 32 * 4) * height;
}

TEST_F(SchemeTest, ThreeFilesDroppedAtOnceAreOfferedOneAfterTheOther) {
  const std::string jpeg = Put("libjpeg-turbo/testorig.jpg", "photo.JPG");
  const std::string pcx = Put("kimageformats/rgb.pcx", "rgb.pcx");
  const std::string icon = Put("image-rs/ico/smile.ico", "smile.ico");
  Drop({jpeg, pcx, icon},
       {SaveAs("photo.jpeg"), Cancel(), Escape(), SaveAs("smile.bmp")});

  ASSERT_EQ(seen.size(), 4u);
  // The cancel with a file left asked whether to skip it; Escape went on.
  EXPECT_EQ(seen[2].kind, "box");
  seen.erase(seen.begin() + 2);
  const std::vector<std::string> inputs = {"photo.JPG", "rgb.pcx", "smile.ico"};
  std::vector<std::string> after_first = inputs;
  after_first.insert(after_first.begin() + 1, "photo.jpeg");
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].kind, "save");
    EXPECT_EQ(seen[i].title,
              "Сохранить как.. (" + std::to_string(i + 1) + " из 3)");
    EXPECT_TRUE(seen[i].owned_by_main);
    EXPECT_EQ(seen[i].filters,
              (std::vector<std::string>{"JPEG (*.jpeg *.jpg)", "BMP (*.bmp)",
                                        "PNG (*.png)", "WebP (*.webp)",
                                        "AVIF (*.avif)"}));
    // Each dialog opens after the previous file was saved or cancelled.
    EXPECT_EQ(seen[i].files_then, i == 0 ? inputs : after_first);
  }
  // Each dialog names the picture it is for, and the size.
  EXPECT_EQ(seen[0].name_box, "photo-600x400");
  EXPECT_EQ(seen[1].name_box, "rgb-600x400");
  EXPECT_EQ(seen[2].name_box, "smile-600x400");
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"photo.JPG", "photo.jpeg", "rgb.pcx",
                                      "smile.bmp", "smile.ico"}));

  // djpeg's pixels stretched, encoded by cjpeg at the field's 70.
  const std::string decoded = temp.Path("djpeg.ppm");
  ASSERT_TRUE(
      Shell("djpeg -dct int -pnm " + Quoted(jpeg) + " > " + Quoted(decoded)));
  const std::vector<uint8_t> written = ReadBytes(folder.Path("photo.jpeg"));
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written == Cjpeg(Stretched(decoded, 600, 400), 70))
      << "differs from cjpeg's bytes";

  const std::string bmp = folder.Path("smile.bmp");
  EXPECT_EQ(ReadBytes(bmp).size(), BmpSize(600, 400));
  const PpmImage pixels = BmpPixels(bmp);
  EXPECT_EQ(pixels.width, 600);
  EXPECT_EQ(pixels.height, 400);
  EXPECT_TRUE(
      pixels.rgb ==
      Ppm(Stretched(ReferencePpm("ico", "image-rs/ico/smile.ico"), 600, 400))
          .rgb)
      << "the BMP does not hold the stretched icon";
}

// Five files: each dialog tells its place; a cancel with files left asks
// once, and skipping ends the drop there with nothing else opened.
TEST_F(SchemeTest, ABatchTellsItsPlaceAndStopsInOneAnswer) {
  std::vector<std::string> files;
  for (int i = 1; i <= 5; ++i) {
    files.push_back(
        Put("bmpsuite/g/rgb24.bmp", "p" + std::to_string(i) + ".bmp"));
  }
  Drop(files, {SaveAs("one.bmp"), Cancel(), Click("Пропустить остальные")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, "Сохранить как.. (1 из 5)");
  EXPECT_EQ(seen[1].title, "Сохранить как.. (2 из 5)");
  EXPECT_EQ(seen[2].kind, "box");
  EXPECT_TRUE(seen[2].owned_by_main);
  EXPECT_EQ(seen[2].icon, QMessageBox::Question);
  EXPECT_EQ(seen[2].text,
            "Осталось ещё 3 файла этого перетаскивания.\n\nПропустить "
            "остальные 3 файла или продолжить со следующего?");
  EXPECT_EQ(seen[2].buttons,
            (std::vector<std::string>{"Пропустить остальные", "Продолжить"}));
  EXPECT_EQ(folder.Names().size(), 6u);  // the five and one.bmp

  // The next drop starts afresh; Escape goes on with the next file, and
  // the last file's cancel asks nothing.
  seen.clear();
  Drop({files[0], files[1], files[2]},
       {Cancel(), Escape(), Cancel(), Click("Продолжить"), Cancel()});
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].title, "Сохранить как.. (1 из 3)");
  EXPECT_EQ(seen[2].title, "Сохранить как.. (2 из 3)");
  EXPECT_EQ(seen[3].text.find("Осталось ещё 1 файл "), 0u);
  EXPECT_EQ(seen[4].title, "Сохранить как.. (3 из 3)");

  // One file alone has no count.
  seen.clear();
  Drop({files[0]}, {Cancel()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Сохранить как..");
}

// Files that cannot be read count in the batch and are listed after it.
TEST_F(SchemeTest, UnreadableFilesCountInTheBatch) {
  const std::string bad = Write("bad.bmp", "not a picture");
  const std::string good = Put("bmpsuite/g/rgb24.bmp", "good.bmp");
  Drop({bad, good}, {Cancel(), PressOk()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "Сохранить как.. (2 из 2)");
  EXPECT_EQ(seen[1].text.find("Не удалось прочитать файл:"), 0u);
}

// A close while a dialog is up ends the batch once that dialog is done: no
// other dialog or box opens and nothing is written, not even half. Run in a
// process of its own, since the close ends the program's run.
TEST_F(SchemeTest, ClosingTheWindowDuringABatchEndsItAfterTheDialog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<std::string> files;
        for (int i = 1; i <= 4; ++i) {
          files.push_back(
              Put("bmpsuite/g/rgb24.bmp", "p" + std::to_string(i) + ".bmp"));
        }
        files.push_back(Write("bad.bmp", "not a picture"));
        Drop(files, {SaveAs("one.bmp"), CloseMainThenSaveAs("two.bmp")});
        EXPECT_TRUE(main_closed);
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_TRUE(window::QuitRequested());
        // The five and one.bmp; two.bmp was chosen after the close.
        EXPECT_EQ(folder.Names().size(), 6u);
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Files named on the command line wait, the title and the drop hint counting
// them, while the user chooses; Enter, wherever the focus is, starts them
// with what was chosen.
TEST_F(SchemeTest, WaitingFilesStartOnEnterWithTheSizeAndQualityChosen) {
  const std::string a = Put("bmpsuite/g/rgb24.bmp", "a.bmp");
  const std::string b = Put("kimageformats/rgb.pcx", "b.pcx");
  TWaitingFiles waiting(*scheme, {a, b});
  EXPECT_EQ(MainWidget()->windowTitle().toStdString(),
            "2 файла ждут: выберите размер и нажмите Enter");
  EXPECT_EQ(scheme->DropHintLabel->Control()->Text(),
            "2 файла ждут: нажмите Enter или сюда");
  // Choosing opens nothing: a dialog now would be an unexpected one.
  QTest::mouseClick(Widget(*scheme->Radio1024), Qt::LeftButton, {},
                    QPoint(10, 10));
  QWidget* field = Widget(*scheme->QualityEdit);
  field->setFocus();
  qobject_cast<QLineEdit*>(field)->selectAll();
  Key(field, Qt::Key_Delete);
  Type(field, "85");
  Settle();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(waiting.Waiting());

  steps = {SaveAs("big.jpg"), Cancel()};
  Key(field, Qt::Key_Return);
  Settle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "Сохранить как.. (1 из 2)");
  EXPECT_EQ(seen[0].name_box, "a-1024x768");
  EXPECT_EQ(seen[1].title, "Сохранить как.. (2 из 2)");
  EXPECT_FALSE(waiting.Waiting());
  EXPECT_EQ(MainWidget()->windowTitle().toStdString(), "Vistamorph");
  const std::string out = temp.Path("identify.txt");
  ASSERT_TRUE(Shell("identify -format '%w %h %Q' " +
                    Quoted(folder.Path("big.jpg")) + " > " + Quoted(out)));
  std::string line;
  std::getline(std::ifstream(out) >> std::ws, line);
  EXPECT_EQ(line, "1024 768 85");
}

// A click on the hint starts the files too, once; the window then looks,
// pixel for pixel, as it did before anything waited.
TEST_F(SchemeTest, AClickOnTheHintStartsAndTheIdleLookComesBack) {
  auto grab = [this] {
    QApplication::processEvents();
    return MainWidget()->grab().toImage();
  };
  const QImage idle = grab();
  const std::string a = Put("bmpsuite/g/rgb24.bmp", "a.bmp");
  TWaitingFiles waiting(*scheme, {a});
  EXPECT_EQ(MainWidget()->windowTitle().toStdString(),
            "1 файл ждёт: выберите размер и нажмите Enter");
  EXPECT_FALSE(grab() == idle) << "the hint does not show";
  QWidget* hint = Widget(*scheme->DropHintLabel);
  EXPECT_EQ(hint->accessibleName().toStdString(),
            "1 файл ждёт: нажмите Enter или сюда");

  steps = {Cancel()};
  QTest::mouseClick(hint, Qt::LeftButton, {}, QPoint(50, 20));
  Settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Сохранить как..");
  EXPECT_TRUE(grab() == idle);
  EXPECT_EQ(MainWidget()->windowTitle().toStdString(), "Vistamorph");
  EXPECT_EQ(hint->accessibleName().toStdString(),
            "Перетащите изображение на форму");
  // Started once: another click or Enter opens nothing.
  QTest::mouseClick(hint, Qt::LeftButton, {}, QPoint(50, 20));
  Key(MainWidget(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(seen.size(), 1u);
}

// A drop while files wait starts them with it: one batch, the waiting files
// first, one count for all.
TEST_F(SchemeTest, ADropDuringTheWaitJoinsTheWaitingFiles) {
  const std::string a = Put("bmpsuite/g/rgb24.bmp", "a.bmp");
  const std::string b = Put("kimageformats/rgb.pcx", "b.pcx");
  const std::string c = Put("bmpsuite/g/rgb24.bmp", "c.bmp");
  TWaitingFiles waiting(*scheme, {a, b});
  Drop({c}, {Cancel(), Escape(), Cancel(), Escape(), SaveAs("c-saved.bmp")});
  ASSERT_EQ(seen.size(), 5u);
  const struct {
    size_t seen;
    const char* title;
    const char* name_box;
  } dialogs[] = {{0, "Сохранить как.. (1 из 3)", "a-600x400"},
                 {2, "Сохранить как.. (2 из 3)", "b-600x400"},
                 {4, "Сохранить как.. (3 из 3)", "c-600x400"}};
  for (const auto& d : dialogs) {
    EXPECT_EQ(seen[d.seen].title, d.title);
    EXPECT_EQ(seen[d.seen].name_box, d.name_box);
  }
  EXPECT_FALSE(waiting.Waiting());
  EXPECT_EQ(MainWidget()->windowTitle().toStdString(), "Vistamorph");
  EXPECT_EQ(ReadBytes(folder.Path("c-saved.bmp")).size(), BmpSize(600, 400));
  // The next drop is a batch of its own.
  Drop({a}, {Cancel()});
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[5].title, "Сохранить как..");
}

// A PNG saved from the web under a JPEG's name is read as the PNG it is.
TEST_F(SchemeTest, APngNamedLikeAJpegIsReadAsAPng) {
  const std::string png = Put("formats/own/png-rgb-8.png", "photo.jpg");
  Drop({png}, {SaveAs("photo.bmp")});
  ASSERT_EQ(seen.size(), 1u);
  const std::string decoded = temp.Path("decoded.ppm");
  ASSERT_TRUE(Shell("pngtopnm " + Quoted(png) + " > " + Quoted(decoded)));
  EXPECT_TRUE(BmpPixels(folder.Path("photo.bmp")).rgb ==
              Ppm(Stretched(decoded, 600, 400)).rgb);
}

// The proposed name, accepted as it is, gets the chosen entry's extension,
// also when the file's own name has dots in it.
TEST_F(SchemeTest, TheProposedNameIsSavedWithTheFiltersExtension) {
  const std::string bmp = Put("bmpsuite/g/rgb24.bmp", "holiday.2026.bmp");
  Drop({bmp}, {SaveAs("holiday.2026-600x400")});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name_box, "holiday.2026-600x400");
  EXPECT_FALSE(ReadBytes(folder.Path("holiday.2026-600x400.jpeg")).empty());
}

// A save that fails says why, then offers the same picture again, under the
// name the user chose, in the folder of the last save that worked.
TEST_F(SchemeTest, AFailedSaveIsToldAndTheDialogOpensAgain) {
  const std::string pcx = Put("kimageformats/rgb.pcx", "rgb.pcx");
  Drop({pcx}, {SaveAs("picture.gif"), PressOk(), SaveAs("picture.bmp")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].kind, "box");
  EXPECT_TRUE(seen[1].owned_by_main);
  EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
  EXPECT_EQ(
      seen[1].text,
      "Не удалось сохранить «picture.gif»: программа записывает только "
      "файлы .jpg, .jpeg, .bmp, .png, .webp и .avif.\n\nВыберите другое место "
      "или имя.");
  EXPECT_EQ(seen[2].kind, "save");
  EXPECT_EQ(seen[2].name_box, "picture.gif");
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"picture.bmp", "rgb.pcx"}));
  EXPECT_EQ(ReadBytes(folder.Path("picture.bmp")).size(), BmpSize(600, 400));
}

// A folder is remembered only once a save into it has worked: after a save
// refused in /proc the dialog does not open there.
TEST_F(SchemeTest, OnlyAFolderSavedIntoIsRemembered) {
  const std::string pcx = Put("kimageformats/rgb.pcx", "rgb.pcx");
  fs::create_directory(folder.Path("sub"));
  Drop({pcx}, {SaveAs("/proc/picture.bmp"), PressOk(), Cancel()});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].kind, "box");
  EXPECT_NE(seen[1].text.find("«picture.bmp»: в этой папке нельзя создавать "
                              "файлы."),
            std::string::npos)
      << seen[1].text;
  EXPECT_EQ(seen[2].folder, folder.path());
  Drop({pcx}, {SaveAs(folder.Path("sub/picture.bmp"))});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].folder, folder.path());
  Drop({pcx}, {Cancel()});
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].folder, folder.Path("sub"));
}

// A disk that takes no more (here a file-size limit) is told like any other
// failure, and nothing is left under the name.
TEST_F(SchemeTest, AFileTooLargeForItsPlaceIsTold) {
  const std::string pcx = Put("kimageformats/rgb.pcx", "rgb.pcx");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Drop({pcx}, {SaveAs("big.bmp"), PressOk(), Cancel()});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text,
            "Не удалось сохранить «big.bmp»: файл слишком велик для этого "
            "места.\n\nВыберите другое место или имя.");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"rgb.pcx"});
}

TEST_F(SchemeTest, TheSizeChosenBetweenTwoDropsChangesOnlyTheSecond) {
  const std::string source = Put("bmpsuite/g/rgb24.bmp", "rgb24.bmp");
  Drop({source}, {SaveAs("first.bmp")});
  QTest::mouseClick(Widget(*scheme->Radio800), Qt::LeftButton, {},
                    QPoint(10, 10));
  Drop({source}, {SaveAs("second.bmp")});

  const std::string reference = ReferencePpm("bmp", "bmpsuite/g/rgb24.bmp");
  const struct {
    const char* name;
    int width, height;
  } outputs[] = {{"first.bmp", 600, 400}, {"second.bmp", 800, 600}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name);
    const std::string path = folder.Path(o.name);
    EXPECT_EQ(ReadBytes(path).size(), BmpSize(o.width, o.height));
    EXPECT_TRUE(BmpPixels(path).rgb ==
                Ppm(Stretched(reference, o.width, o.height)).rgb);
  }
}

// The saver uses the number the field shows, within 1 to 100: an empty
// field shows 1 when it is read, 300 shows 100 as it is typed.
// What the field shows is what the saved JPEG holds: an emptied field or 0
// goes back to the number that stood there, letters are refused, and the
// step keys step within 1 to 100.
TEST_F(SchemeTest, TheQualityIsTheNumberShown) {
  const std::string source = Put("bmpsuite/g/rgb24.bmp", "rgb24.bmp");
  QWidget* field = Widget(*scheme->QualityEdit);
  field->setFocus();
  struct Case {
    const char* start;  // typed over the whole field first, when not null
    const char* typed;  // then typed at the end
    Qt::Key key;        // then pressed, when not 0
    const char* shown;
  };
  const Case cases[] = {
      {"", "", Qt::Key(0), "70"},         {"", "0", Qt::Key(0), "70"},
      {"", "300", Qt::Key(0), "100"},     {nullptr, "ab", Qt::Key(0), "70"},
      {"1", "", Qt::Key_Up, "2"},         {"1", "", Qt::Key_Down, "1"},
      {"1", "", Qt::Key_PageUp, "11"},    {"1", "", Qt::Key_PageDown, "1"},
      {"50", "", Qt::Key_Up, "51"},       {"50", "", Qt::Key_Down, "49"},
      {"50", "", Qt::Key_PageUp, "60"},   {"50", "", Qt::Key_PageDown, "40"},
      {"100", "", Qt::Key_Up, "100"},     {"100", "", Qt::Key_Down, "99"},
      {"100", "", Qt::Key_PageUp, "100"}, {"100", "", Qt::Key_PageDown, "90"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "q" + std::to_string(n++) + ".jpg";
    SCOPED_TRACE(name);
    // Each case starts from 70, left standing in the field.
    window::SetEditText(*scheme->QualityEdit->Control(), "70");
    auto* line = qobject_cast<QLineEdit*>(field);
    ASSERT_NE(line, nullptr);
    if (c.start != nullptr) {
      line->selectAll();
      Key(field, Qt::Key_Delete);
      Type(field, c.start);
    }
    Key(field, Qt::Key_End);
    Type(field, c.typed);
    if (c.key != 0) Key(field, c.key);
    Drop({source}, {SaveAs(name)});
    EXPECT_EQ(EditText(), c.shown);
    const std::string out = temp.Path("quality.txt");
    ASSERT_TRUE(Shell("identify -format %Q " + Quoted(folder.Path(name)) +
                      " > " + Quoted(out)));
    std::string quality;
    std::ifstream(out) >> quality;
    EXPECT_EQ(quality, c.shown);
  }
  // And the bytes are cjpeg's at that quality.
  const std::vector<uint8_t> want_100 = Cjpeg(
      Stretched(ReferencePpm("bmp", "bmpsuite/g/rgb24.bmp"), 600, 400), 100);
  EXPECT_TRUE(ReadBytes(folder.Path("q2.jpg")) == want_100);
}

// Nothing of these reaches a dialog; the last file of the same drop still
// runs its road, and then one box lists the others with their reasons.
TEST_F(SchemeTest, WhatCannotBeReadIsListedAfterTheDrop) {
  const std::string unreadable = Write("broken.jpg", "not a picture at all");
  const std::string empty = Write("empty.bmp", "");
  // The start of a GIMP picture; XCF is no format of this program.
  const std::string xcf = Write("dot.xcf", "gimp xcf v011");
  const std::string named_like_a_picture = folder.Path("folder.bmp");
  fs::create_directory(named_like_a_picture);
  const std::string good = Put("kimageformats/rgb.pcx", "rgb.pcx");
  const std::string missing = folder.Path("gone.jpg");
  const std::string fifo = folder.Path("pipe.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Drop({unreadable, empty, xcf, named_like_a_picture, good, missing, fifo},
       {Cancel(), Escape(), PressOk()});
  ASSERT_EQ(seen.size(), 3u);
  seen.erase(seen.begin() + 1);  // the question after the cancel
  EXPECT_EQ(seen[0].kind, "save");
  EXPECT_EQ(seen[0].name_box, "rgb-600x400");
  EXPECT_EQ(seen[1].kind, "box");
  EXPECT_EQ(seen[1].title, "Vistamorph");
  EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
  EXPECT_EQ(seen[1].text,
            "Не удалось прочитать файлы:\n"
            "\n«broken.jpg»: файл повреждён или это не картинка своего типа "
            "(not a readable JPEG file)"
            "\n«empty.bmp»: файл пуст"
            "\n«dot.xcf»: файлы такого типа программа не читает (она читает "
            ".jpg, .jpeg, .bmp, .png, .webp, .gif, .avif, .heic, .heif, .hif, "
            ".tif, .tiff, .ico и .pcx)"
            "\n«folder.bmp»: это папка, а не файл"
            "\n«gone.jpg»: файл не найден"
            "\n«pipe.jpg»: это не обычный файл");
  // The next drop's box lists only its own files.
  Drop({missing}, {PressOk()});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].text,
            "Не удалось прочитать файл:\n\n«gone.jpg»: файл не найден");
}

// A picture refused for its size is not called damaged: the box says it is
// too big, with the size its file declares; other refusals keep the
// reader's words.
TEST_F(SchemeTest, APictureTooBigForMemorySaysSo) {
  // A GIF screen of 65535 x 65535 with one 1 x 1 frame.
  const std::string gif =
      Write("screen.gif", std::string("GIF89a\xFF\xFF\xFF\xFF\x80\x00\x00"
                                      "\x00\x00\x00\xFF\xFF\xFF"
                                      "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                                      "\x02\x02\x44\x01\x00\x3B",
                                      35));
  // A baseline JPEG whose frame declares 32000 x 32000.
  std::vector<uint8_t> jpeg =
      ReadBytes(CorpusPath("libjpeg-turbo/testorig.jpg"));
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      const uint8_t sides[4] = {0x7D, 0x00, 0x7D, 0x00};
      std::copy(sides, sides + 4, jpeg.begin() + i + 5);
      break;
    }
  }
  const std::string big_jpeg =
      Write("frame.jpg", std::string(jpeg.begin(), jpeg.end()));
  // A lossless WebP header of 16000 x 16000 with alpha.
  const uint32_t bits = (16000 - 1) | (16000 - 1) << 14 | 1 << 28;
  std::string vp8l = "\x2F" + std::string(4, '\0') + std::string(8, '\0');
  for (int i = 0; i < 4; ++i) vp8l[1 + i] = static_cast<char>(bits >> 8 * i);
  const auto le32 = [](uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> 8 * i);
    return b;
  };
  const std::string chunk = "VP8L" + le32(vp8l.size()) + vp8l;
  const std::string webp =
      Write("lossless.webp", "RIFF" + le32(4 + chunk.size()) + "WEBP" + chunk);
  Drop({gif, big_jpeg, webp}, {PressOk()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text,
            "Не удалось прочитать файлы:\n"
            "\n«screen.gif»: картинка 65535 x 65535 слишком велика: больше "
            "предела памяти программы"
            "\n«frame.jpg»: картинка 32000 x 32000 слишком велика: больше "
            "предела памяти программы"
            "\n«lossless.webp»: картинка 16000 x 16000 слишком велика: больше "
            "предела памяти программы");
}

// However many files fail, the box stays short enough to read and close.
TEST_F(SchemeTest, ALongListOfFailuresIsCut) {
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) {
    paths.push_back(folder.Path("missing" + std::to_string(i) + ".bmp"));
  }
  Drop(paths, {PressOk()});
  ASSERT_EQ(seen.size(), 1u);
  const std::string& text = seen[0].text;
  EXPECT_NE(text.find("«missing19.bmp»"), std::string::npos);
  EXPECT_EQ(text.find("«missing20.bmp»"), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "… и ещё 5");
}

// The drag filter: a known extension, or first bytes that name a format,
// read without waiting and from regular files only.
TEST(ReadableNameTest, ByFirstBytesElseByExtension) {
  testing::TempFolder folder;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder.Path(name), std::ios::binary) << bytes;
    return folder.Path(name);
  };
  const std::string png_start("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(folder.Path("pipe.png").c_str(), 0600), 0);
  const struct {
    std::string path;
    bool readable;
  } cases[] = {
      {write("shot.txt", png_start), true},
      {write("photo.dat", "GIF89a\x01\x00\x01\x00"), true},
      {write("notes.txt", "a note, no picture"), false},
      {write("icon.ICO", "anything"), true},
      {folder.Path("missing.webp"), true},
      {folder.Path("missing.xcf"), false},
      {folder.Path("pipe"), false},  // no writer: must not wait for one
      {folder.Path("pipe.png"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsReadableName(c.path), c.readable) << c.path;
  }
}

TEST(ShownNameTest, ControlCharactersCannotBreakALine) {
  EXPECT_EQ(ShownName("/a/b/photo.jpg"), "photo.jpg");
  EXPECT_EQ(ShownName("/a/x\ny\tz\x1b[0m.jpg"), "x\\ny\\tz\\x1B[0m.jpg");
  EXPECT_EQ(ShownName("/a/снимок.jpg"), "снимок.jpg");
}

TEST_F(SchemeTest, TheAboutButtonShowsTheAboutText) {
  steps = {PressOk()};
  QTest::mouseClick(Widget(*scheme->AboutButton), Qt::LeftButton, {},
                    QPoint(50, 15));
  Settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "box");
  EXPECT_EQ(seen[0].title, "О программе");
  EXPECT_TRUE(seen[0].owned_by_main);
  EXPECT_EQ(seen[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
  std::string text = LoadTextResource("Str1");
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
    text.replace(at, 2, "\n");
  }
  EXPECT_EQ(seen[0].text, text);
  EXPECT_EQ(seen[0].text.substr(0, 47),
            std::string(31, ' ') + "Vistamorph v 1.0");
}

// What a screen reader reads: every control named, the About button's
// picture told in words, also as its tooltip.
TEST_F(SchemeTest, EveryControlHasAName) {
  struct Case {
    const TWin* win;
    const char* name;
  };
  const Case cases[] = {
      {scheme->SizeTitleLabel.get(), "Размер картинки"},
      {scheme->QualityTitleLabel.get(), "Качество, от 1 до 100"},
      {scheme->DropHintLabel.get(), "Перетащите изображение на форму"},
      {scheme->QualityEdit.get(), "Качество, от 1 до 100"},
      {scheme->QualityUpDown.get(), "Больше / Меньше"},
      {scheme->AboutButton.get(), "О программе"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widget(*c.win)->accessibleName().toStdString(), c.name);
  }
  EXPECT_EQ(Widget(*scheme->AboutButton)->toolTip().toStdString(),
            "О программе");
  EXPECT_EQ(MainWidget()->windowTitle().toStdString(), "Vistamorph");
  const window::WindowControl& arrows = *scheme->QualityUpDown->Control();
  EXPECT_EQ(window::UpDownArrowName(arrows, true), "Больше");
  EXPECT_EQ(window::UpDownArrowName(arrows, false), "Меньше");
  for (const TRadioButton* radio :
       {scheme->Radio600.get(), scheme->Radio800.get(),
        scheme->Radio1024.get()}) {
    EXPECT_EQ(window::RadioGroupName(*radio->Control()), "Размер картинки");
  }
}

TEST_F(SchemeTest, TheArrowsWriteTheirPositionIntoTheField) {
  QWidget* arrows = Widget(*scheme->QualityUpDown);
  QTest::mouseClick(arrows, Qt::LeftButton, {}, QPoint(5, 4));
  EXPECT_EQ(EditText(), "71");
  for (int i = 0; i < 35; ++i) {
    QTest::mouseClick(arrows, Qt::LeftButton, {}, QPoint(5, 4));
  }
  EXPECT_EQ(EditText(), "100");
  QTest::mouseClick(arrows, Qt::LeftButton, {}, QPoint(5, 15));
  EXPECT_EQ(EditText(), "99");
}

TEST_F(SchemeTest, TabMovesThroughTheControlsInCreationOrder) {
  QWidget* window = MainWidget();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const TWin* const order[] = {
      scheme->Radio800.get(), scheme->Radio600.get(), scheme->Radio1024.get(),
      scheme->AboutButton.get(), scheme->QualityEdit.get()};
  auto focused = [&]() -> int {
    for (int i = 0; i < 5; ++i) {
      if (order[i]->Control()->HasFocus()) return i;
    }
    return -1;
  };
  std::vector<int> forward;
  for (int i = 0; i < 6; ++i) {
    QWidget* target = QApplication::focusWidget();
    Key(target != nullptr ? target : window, Qt::Key_Tab, "\t");
    forward.push_back(focused());
  }
  EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  // Focus alone checks no size.
  TData checked;
  scheme->Radio800->Checked(checked, 0);
  EXPECT_EQ(checked.IntValue, 0);
}

// The arrows on a size choice move the focus as the choices stand on the
// window: Down to the one below, Up to the one above, round at the ends.
TEST_F(SchemeTest, TheArrowsMoveAmongTheSizesAsTheyStand) {
  QWidget* window = MainWidget();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const TWin* const top_down[] = {
      scheme->Radio600.get(), scheme->Radio800.get(), scheme->Radio1024.get()};
  auto focused = [&]() -> int {
    for (int i = 0; i < 3; ++i) {
      if (top_down[i]->Control()->HasFocus()) return i;
    }
    return -1;
  };
  Widget(*scheme->Radio600)->setFocus();
  std::vector<int> moves;
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up,
                      Qt::Key_Right, Qt::Key_Left}) {
    Key(QApplication::focusWidget(), key);
    moves.push_back(focused());
  }
  EXPECT_EQ(moves, (std::vector<int>{1, 2, 0, 2, 0, 2}));
  TData checked;
  scheme->Radio600->Checked(checked, 0);
  EXPECT_EQ(checked.IntValue, 1);  // the focus moved, the size did not
}

// The windows stand as configured: later ones above earlier ones, at their
// bounds, with "600x400" the one size checked.
TEST_F(SchemeTest, TheWindowsAreCreatedAndStackedInTheirOrder) {
  const struct {
    const TWin* win;
    int left, top, width, height;
  } windows[] = {
      {scheme->TopLabel.get(), 15, 3, 103, 20},
      {scheme->AboutButton.get(), 15, 235, 105, 30},
      {scheme->QualityTitleLabel.get(), 15, 103, 98, 37},
      {scheme->QualityEdit.get(), 40, 140, 40, 20},
      {scheme->Radio1024.get(), 25, 80, 75, 20},
      {scheme->Radio600.get(), 25, 40, 75, 20},
      {scheme->Radio800.get(), 25, 60, 75, 20},
      {scheme->PictureHolder.get(), 0, 80, 10, 10},
      {scheme->SizeTitleLabel.get(), 15, 18, 100, 20},
      {scheme->QualityUpDown.get(), 80, 140, 10, 20},
      {scheme->DropHintLabel.get(), 15, 175, 99, 55},
  };
  int below = -1;
  for (const auto& w : windows) {
    const window::WindowControl& c = *w.win->Control();
    EXPECT_GT(c.StackIndex(), below) << w.left << "," << w.top;
    below = c.StackIndex();
    EXPECT_EQ((std::vector<int>{c.Left(), c.Top(), c.Width(), c.Height()}),
              (std::vector<int>{w.left, w.top, w.width, w.height}));
  }
  EXPECT_FALSE(scheme->PictureHolder->Control()->Visible());
  std::vector<int32_t> checked;
  for (TRadioButton* r : {scheme->Radio600.get(), scheme->Radio800.get(),
                          scheme->Radio1024.get()}) {
    TData d;
    r->Checked(d, 0);
    checked.push_back(d.IntValue);
  }
  EXPECT_EQ(checked, (std::vector<int32_t>{1, 0, 0}));
}

// WCAG's contrast ratio of two colours.
double Contrast(QRgb a, QRgb b) {
  auto luminance = [](QRgb c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) +
           0.0722 * channel(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between the colour at `background` and any pixel
// of `area`: that of the text drawn there.
double TextContrast(const QImage& image, QRect area, QPoint background) {
  const QRgb bg = image.pixel(background);
  double best = 1.0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      best = std::max(best, Contrast(bg, image.pixel(x, y)));
    }
  }
  return best;
}

// The window is designed white. Under a dark desktop palette it looks as
// it does under a light one, pixel for pixel, so every text keeps its
// contrast; the dialogs follow the desktop.
TEST(DarkPaletteTest, TheWindowLooksAsDesigned) {
  window::EnsureWindowSystem();
  auto grab = [] {
    SetEventDispatch(false);
    auto scheme = std::make_unique<TClassMainForm_4B85BF8>();
    scheme->MainForm->Start();
    QWidget* widget = WidgetOf(*scheme->MainForm);
    QApplication::processEvents();
    QImage image =
        widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    SetEventDispatch(false);
    return image;
  };
  const QPalette light = QApplication::palette();
  const QImage designed = grab();
  QPalette dark(QColor(53, 53, 53), QColor(53, 53, 53));
  dark.setColor(QPalette::Base, QColor(42, 42, 42));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  QApplication::setPalette(dark);
  const QImage under_dark = grab();
  QApplication::setPalette(light);
  ASSERT_FALSE(designed.isNull());
  EXPECT_TRUE(under_dark == designed);
  const double quality =
      TextContrast(under_dark, QRect(44, 143, 32, 14), QPoint(42, 142));
  std::printf("quality value contrast under a dark palette: %.2f:1\n", quality);
  EXPECT_GE(quality, 4.5);
  if (const char* shots = std::getenv("VM_SHOTS")) {
    under_dark.save(QString(shots) + "/window-dark-palette.png");
  }
}

// A failure on one file's road ends only that road; outside a road a
// failure still goes to the window system's failure handling, which shows
// the "Runtime error" box.
class FailureTest : public SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    previous = window::SetFailureHandler([this](std::exception_ptr f) {
      failures.push_back(window::RuntimeErrorNumber(f));
      return true;
    });
  }
  void TearDown() override {
    window::SetFailureHandler(previous);
    SchemeTest::TearDown();
  }

  // Stands in front of the 600 x 400 resizer and fails as told.
  struct Failing {
    std::vector<std::exception_ptr> failures;  // for the calls, in turn
    EventLink next;
    void Act(TData& data, uint16_t) {
      if (!failures.empty()) {
        std::exception_ptr f = failures.front();
        failures.erase(failures.begin());
        if (f) std::rethrow_exception(f);
      }
      HandOn(data, next, TData(data));
    }
  };

  window::FailureHandler previous;
  std::vector<int> failures;
};

TEST_F(FailureTest, AFailureOnARoadEndsOnlyThatFile) {
  Failing failing;
  failing.failures = {std::make_exception_ptr(std::bad_alloc()),
                      std::make_exception_ptr(JpegError(-1, "codec")), nullptr};
  failing.next = scheme->Check600->OnTrue;
  scheme->Check600->OnTrue = MakeLink<&Failing::Act>(failing);
  const std::string a = Put("kimageformats/rgb.pcx", "a.pcx");
  const std::string b = Put("kimageformats/rgb.pcx", "b.pcx");
  const std::string c = Put("bmpsuite/g/rgb24.bmp", "c.bmp");
  Drop({a, b, c}, {SaveAs("c_saved.bmp"), PressOk()});
  EXPECT_TRUE(failures.empty());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(ReadBytes(folder.Path("c_saved.bmp")).size(), BmpSize(600, 400));
  EXPECT_EQ(seen[1].text,
            "Не удалось прочитать файлы:\n\n«a.pcx»: не хватило памяти"
            "\n«b.pcx»: codec");

  // The program goes on: the next drop runs as ever.
  Drop({a}, {Cancel()});
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(FailureTest, AFailureOutsideARoadReachesTheFailureHandling) {
  Failing failing;
  failing.failures = {std::make_exception_ptr(std::bad_alloc())};
  scheme->AboutButton->OnClick = MakeLink<&Failing::Act>(failing);
  QTest::mouseClick(Widget(*scheme->AboutButton), Qt::LeftButton, {},
                    QPoint(50, 15));
  Settle();
  EXPECT_EQ(failures, std::vector<int>{203});
}

}  // namespace
}  // namespace vistamorph::testing
