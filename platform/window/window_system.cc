#include "platform/window/window_system.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSessionManager>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/window/internal/close_watch.h"
#include "platform/window/message_box.h"
#include "platform/window/services.h"

namespace vistamorph::window {
namespace {

bool session_ending = false;
bool terminated = false;
bool quit_pending = false;
WindowControl* main_window = nullptr;
void (*top_level_cleanup)() = nullptr;
void (*abandoned_work_wait)() = nullptr;

void DestroyTopLevelWindows() {
  if (top_level_cleanup != nullptr) top_level_cleanup();
}

void WaitForAbandonedWork() {
  if (abandoned_work_wait != nullptr) abandoned_work_wait();
}

FailureHandler& CurrentFailureHandler() {
  static auto* handler = new FailureHandler;
  return *handler;
}

// The one application object. Every event passes through notify, the last
// place where a failure of ours can be caught before it would cross Qt.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv) : QApplication(argc, argv) {
    setQuitOnLastWindowClosed(false);
    InstallServices(&ScreenDpiY);
    WatchCloseRequests();
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(this, &QGuiApplication::commitDataRequest, this,
                     [](QSessionManager&) { session_ending = true; });
#endif
    QObject::connect(this, &QCoreApplication::aboutToQuit, this, [] {
      if (session_ending) EndSession();
    });
  }

  bool notify(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Quit && session_ending) EndSession();
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      HandleFailure(std::current_exception());
      return true;
    }
  }
};

Application* owned_application = nullptr;
bool window_system_alive = false;

extern "C" void EndOnSignal(int) { _exit(0); }

// While the window system lives, exit() comes only from Qt losing its
// display, which is how the end of the session reaches a program that no
// session manager told: Qt would end with 1, the session's end is 0.
extern "C" void EndOnLostDisplay() {
  if (window_system_alive) _exit(0);
}

// Qt's Wayland plugin has no exit() to catch: on a broken connection it warns
// and calls _exit(1). The compositor going away is the end of the session,
// as the loss of an X display is, so the warning ends the program with 0.
QtMessageHandler previous_message_handler = nullptr;

void WatchMessages(QtMsgType type, const QMessageLogContext& context,
                   const QString& message) {
  if (previous_message_handler != nullptr) {
    previous_message_handler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
  if (window_system_alive && type == QtWarningMsg &&
      message.startsWith(QLatin1String("The Wayland connection broke"))) {
    _exit(0);
  }
}

}  // namespace

WindowSystem::WindowSystem(int& argc, char** argv,
                           const ProgramIdentity& identity) {
  static const QtMessageHandler installed = [] {
    previous_message_handler = qInstallMessageHandler(WatchMessages);
    return previous_message_handler;
  }();
  (void)installed;
  if (QApplication::instance() == nullptr) {
    owned_application = new Application(argc, argv);
  }
  QApplication::setApplicationName(QString::fromStdString(identity.name));
  QApplication::setApplicationVersion(QString::fromStdString(identity.version));
  QGuiApplication::setDesktopFileName(
      QString::fromStdString(identity.desktop_id));
  // The session's end reaches a desktop program as a termination signal.
  std::signal(SIGTERM, EndOnSignal);
  std::signal(SIGHUP, EndOnSignal);
  static const bool registered = std::atexit(EndOnLostDisplay) == 0;
  (void)registered;
  window_system_alive = true;
}

WindowSystem::~WindowSystem() {
  window_system_alive = false;
  DestroyTopLevelWindows();
  // Before the application object, which their ends are posted to.
  WaitForAbandonedWork();
  delete owned_application;
  owned_application = nullptr;
}

void EnsureWindowSystem() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "vistamorph";
  static char* argv[] = {name, nullptr};
  static Application* application = new Application(argc, argv);
  (void)application;
}

bool LoadToolkitTranslation(const std::string& language) {
  EnsureWindowSystem();
  static QTranslator* translator = nullptr;
  auto* next = new QTranslator;
  if (!next->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete next;
    return false;
  }
  if (translator != nullptr) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  translator = next;
  QCoreApplication::installTranslator(translator);
  // Sizes, dates and file types in the dialogs follow the language too.
  QLocale::setDefault(QLocale(QString::fromStdString(language)));
  return true;
}

void RunLoop() {
  EnsureWindowSystem();
  terminated = false;
  if (!quit_pending) QApplication::exec();
  quit_pending = false;
  terminated = true;
  // The messages still waiting are taken; nothing reaches a component now.
  QCoreApplication::processEvents();
  DestroyTopLevelWindows();
  // The windows are gone: waiting for a decode to see its stop costs the
  // user nothing now.
  WaitForAbandonedWork();
}

void SetTopLevelCleanup(void (*cleanup)()) { top_level_cleanup = cleanup; }

void SetAbandonedWorkWait(void (*wait)()) { abandoned_work_wait = wait; }

void PostQuit() {
  quit_pending = true;
  // A dialog up now is the user's answer to give: the loops end once it is
  // closed, and QuitRequested tells the program meanwhile to open no other.
  if (auto* dialog =
          qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    QObject::connect(
        dialog, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    return;
  }
  QCoreApplication::exit(0);
}

bool Terminated() { return terminated; }

bool QuitRequested() { return quit_pending || terminated; }

void ProcessPendingMessages() { QCoreApplication::processEvents(); }

WindowControl* MainWindow() { return main_window; }
void SetMainWindow(WindowControl* control) { main_window = control; }

int32_t ScreenWidth() {
  EnsureWindowSystem();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int32_t ScreenHeight() {
  EnsureWindowSystem();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

int32_t ScreenDpiY() {
  static const int32_t dpi = [] {
    EnsureWindowSystem();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
  }();
  return dpi;
}

FailureHandler SetFailureHandler(FailureHandler handler) {
  FailureHandler previous = std::move(CurrentFailureHandler());
  CurrentFailureHandler() = std::move(handler);
  return previous;
}

int RuntimeErrorNumber(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return 203;
  } catch (...) {
    return 217;
  }
}

std::string RuntimeErrorText(int number, uint32_t address) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %d at %08X", number,
                static_cast<unsigned>(address));
  return text;
}

void HandleFailure(std::exception_ptr failure) {
  if (FailureHandler handler = CurrentFailureHandler()) {
    if (handler(failure)) return;
  }
  const uint32_t address = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  const int number = RuntimeErrorNumber(failure);
  EnsureWindowSystem();
  RunMessageBox(nullptr, RuntimeErrorText(number, address), "Error", 0, 0);
  std::fflush(nullptr);
  std::_Exit(number);
}

void EndSession() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vistamorph::window
