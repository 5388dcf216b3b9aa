#include "ui/drop_file.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <filesystem>

#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

// Every event of the drop component and every message that got past it,
// in one sequence.
struct Log {
  std::vector<std::string> entries;
  // With the number of names.
  void Start(TData& d, uint16_t) { entries.push_back("start " + ToText(d)); }
  void Dropped(TData& d, uint16_t) {
    entries.push_back(d.Type() == DataKind::String ? ToText(d) : "?");
    if (during_first) during_first(ToText(d));
  }
  void End(TData& d, uint16_t) { entries.push_back("end " + ToText(d)); }
  std::function<void(const std::string&)> during_first;
};

class DropFileTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // A handler in front of which the drop component puts its own.
    previous = Parent()->SetMessageHandler([this](window::Message& m) {
      if (m.kind == window::MessageKind::kDropFiles) {
        log.entries.push_back("passed on");
      } else if (m.kind == window::MessageKind::kMove) {
        log.entries.push_back("move");
      }
      return previous(m);
    });
    drop = std::make_unique<TDropFile>(Parent());
    drop->OnDropStart = MakeLink<&Log::Start>(log);
    drop->OnDropped = MakeLink<&Log::Dropped>(log);
    drop->OnDropEnd = MakeLink<&Log::End>(log);
  }
  void TearDown() override {
    drop.reset();
    FormTest::TearDown();
  }

  // Drags `urls` over the window and drops them, through the window's
  // handle as the window system delivers them; answers whether the drop
  // was taken.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QWindow* window = FormWidget()->windowHandle();
    const QPoint at(70, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window, &dropped);
    return dropped.isAccepted() && enter.isAccepted();
  }
  static QList<QUrl> Files(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const std::string& p : paths) {
      urls << QUrl::fromLocalFile(QString::fromStdString(p));
    }
    return urls;
  }

  Log log;
  window::MessageHandler previous;
  std::unique_ptr<TDropFile> drop;
};

TEST_F(DropFileTest, AcceptsOnlyAfterStartAndUntilDestruction) {
  EXPECT_FALSE(Drop(Files({"/tmp/a.bmp"})));
  RunStartHandlers();
  EXPECT_TRUE(Parent()->AcceptFiles());
  drop.reset();
  EXPECT_FALSE(Parent()->AcceptFiles());
  EXPECT_FALSE(Drop(Files({"/tmp/a.bmp"})));
  QApplication::processEvents();
  EXPECT_TRUE(log.entries.empty());
  // The window's own handling is back in place.
  window::Message m;
  m.kind = window::MessageKind::kMove;
  Parent()->SendMessage(m);
  EXPECT_EQ(log.entries, std::vector<std::string>{"move"});
}

bool PictureName(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0;
}

// Judged by names alone: a drag with no wanted name is refused while it is
// a drag, and its source is told so; one with any is taken whole.
TEST_F(DropFileTest, ADragWithNoWantedNameIsRefused) {
  drop->Wanted = &PictureName;
  RunStartHandlers();
  QMimeData data;
  data.setUrls(Files({"/tmp/a.gif", "/tmp/notes.txt"}));
  QWindow* window = FormWidget()->windowHandle();
  QDragEnterEvent enter({70, 20}, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(window, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
  QDragMoveEvent move({70, 20}, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(window, &move);
  EXPECT_FALSE(move.isAccepted());
  EXPECT_FALSE(Drop(Files({"/tmp/a.gif", "/tmp/notes.txt"})));
  QApplication::processEvents();
  EXPECT_TRUE(log.entries.empty());

  ASSERT_TRUE(Drop(Files({"/tmp/a.gif", "/tmp/b.bmp"})));
  QApplication::processEvents();
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"start 2", "/tmp/a.gif", "/tmp/b.bmp",
                                      "end ", "passed on"}));
}

// The drag ends at once; the names come afterwards from the event loop, all
// of them, whole and in the drop's order, between one start and one end.
TEST_F(DropFileTest, NamesArriveFromTheLoopInTheDropsOrder) {
  RunStartHandlers();
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string long_name = dir + "/" + std::string(240, 'x') + "/" +
                                std::string(60, 'y') + " Ёж картинка.JPG";
  ASSERT_GT(long_name.size(), 300u);
  const std::vector<std::string> paths = {
      "/tmp/b.bmp",
      long_name,
      dir,  // a folder is reported like a file
      "/tmp/" + std::string(249, 'c') + ".bmp",  // 258 characters
      "/tmp/" + std::string(250, 'd') + ".bmp",  // 259 characters
      "/tmp/a.bmp"};
  ASSERT_TRUE(Drop(Files(paths)));
  EXPECT_TRUE(log.entries.empty());
  QApplication::processEvents();
  std::vector<std::string> expected = {"start 6"};
  expected.insert(expected.end(), paths.begin(), paths.end());
  expected.insert(expected.end(), {"end ", "passed on"});
  EXPECT_EQ(log.entries, expected);
}

TEST_F(DropFileTest, OtherKindsOfUrlAreLeftOut) {
  RunStartHandlers();
  EXPECT_FALSE(Drop({QUrl("https://example.org/picture.jpg")}));
  ASSERT_TRUE(Drop({QUrl("https://example.org/picture.jpg"),
                    QUrl::fromLocalFile("/tmp/pic.pcx")}));
  QApplication::processEvents();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"start 1", "/tmp/pic.pcx",
                                                   "end ", "passed on"}));
}

// A drop that comes while the first one's road runs a modal dialog waits
// until that road and the rest of its drop are done.
TEST_F(DropFileTest, ASecondDropWaitsForTheFirst) {
  RunStartHandlers();
  bool nested = false;
  log.during_first = [&](const std::string& path) {
    if (path != "/tmp/1.bmp" || nested) return;
    nested = true;
    EXPECT_TRUE(Drop(Files({"/tmp/3.bmp"})));
    QEventLoop loop;  // as a modal dialog runs one
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
  };
  ASSERT_TRUE(Drop(Files({"/tmp/1.bmp", "/tmp/2.bmp"})));
  QApplication::processEvents();
  EXPECT_TRUE(nested);
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"start 2", "/tmp/1.bmp", "/tmp/2.bmp",
                                      "end ", "passed on", "start 1",
                                      "/tmp/3.bmp", "end ", "passed on"}));
}

TEST_F(DropFileTest, NothingFiresWhileEventsAreOff) {
  RunStartHandlers();
  SetEventDispatch(false);
  ASSERT_TRUE(Drop(Files({"/tmp/a.bmp"})));
  QApplication::processEvents();
  SetEventDispatch(true);
  EXPECT_EQ(log.entries, std::vector<std::string>{"passed on"});
}

TEST_F(DropFileTest, AStartHandlerOfAComponentGoneDoesNothing) {
  drop.reset();
  RunStartHandlers();
  EXPECT_FALSE(Parent()->AcceptFiles());
}

}  // namespace
}  // namespace vistamorph::testing
