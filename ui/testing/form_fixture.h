// The main window as the program shows it, with events on, for the tests of
// the controls that stand on it; and the keys, clicks and pictures those
// tests use.
#ifndef VISTAMORPH_UI_TESTING_FORM_FIXTURE_H_
#define VISTAMORPH_UI_TESTING_FORM_FIXTURE_H_

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "links/links.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/window_system.h"
#include "ui/main_form.h"
#include "ui/win.h"

namespace vistamorph::testing {

inline QWidget* WidgetOf(const TWin& win) {
  return win.Control()->Impl()->widget();
}

// One key press and release carrying `text`. Any text, Cyrillic included,
// goes through such events.
inline void Key(QWidget* target, int key, const QString& text = {},
                Qt::KeyboardModifiers mods = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &release);
}

// Types `text` one character at a time.
inline void Type(QWidget* target, const QString& text) {
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    int key = 0;
    if (c >= u'0' && c <= u'9') key = Qt::Key_0 + (c - u'0');
    if (c >= u'a' && c <= u'z') key = Qt::Key_A + (c - u'a');
    Key(target, key, QString(ch));
  }
}

// Drags `urls` over the window and drops them at `at`, through its handle
// as the window system delivers a drop; answers whether the drop was taken.
inline bool DropUrls(QWidget* window, const QList<QUrl>& urls,
                     QPoint at = QPoint(70, 20)) {
  QMimeData data;
  data.setUrls(urls);
  QWindow* handle = window->windowHandle();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(handle, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(handle, &move);
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(handle, &dropped);
  return dropped.isAccepted() && enter.isAccepted();
}

inline QList<QUrl> FileUrls(const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& p : paths) {
    urls << QUrl::fromLocalFile(QString::fromStdString(p));
  }
  return urls;
}

// The control as it shows now.
inline QImage Picture(const TWin& win) {
  return WidgetOf(win)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Records the events that reach it, in order.
struct Recorder {
  std::vector<TData> events;
  void Record(TData& data, uint16_t) { events.push_back(data); }
  EventLink Link() { return MakeLink<&Recorder::Record>(*this); }
  std::vector<int32_t> Integers() const {
    std::vector<int32_t> values;
    for (const TData& d : events) values.push_back(ToInteger(d));
    return values;
  }
};

class FormTest : public ::testing::Test {
 protected:
  using WindowControl = window::WindowControl;

  void SetUp() override {
    window::EnsureWindowSystem();
    SetEventDispatch(false);
    form = std::make_unique<TMainForm>();
    form->Width = 141;
    form->Height = 298;
    form->Color = 0x00FFFFFF;
    form->SetBorderStyle(4);
    form->Init();
    form->EnableTabNavigation();
    RunStartHandlers();  // shows the window
    SetEventDispatch(true);
  }
  void TearDown() override {
    SetEventDispatch(false);
    form.reset();
  }
  WindowControl* Parent() const { return form->Control(); }
  QWidget* FormWidget() const { return form->Control()->Impl()->widget(); }
  void Activate() {
    QWidget* w = FormWidget();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }

  std::unique_ptr<TMainForm> form;
};

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_UI_TESTING_FORM_FIXTURE_H_
