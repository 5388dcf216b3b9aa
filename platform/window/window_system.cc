#include "platform/window/window_system.h"

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPalette>
#include <QScreen>
#include <QSessionManager>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/window/control_impl.h"
#include "platform/window/dialogs.h"
#include "platform/window/services.h"
#include "platform/window/window_control.h"

namespace vistamorph::window {
namespace {

bool session_ending = false;
bool terminated = false;
bool quit_pending = false;
WindowControl* main_window = nullptr;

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
    InstallServices();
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

WindowSystem::WindowSystem(int& argc, char** argv) {
  static const QtMessageHandler installed = [] {
    previous_message_handler = qInstallMessageHandler(WatchMessages);
    return previous_message_handler;
  }();
  (void)installed;
  if (QApplication::instance() == nullptr) {
    owned_application = new Application(argc, argv);
  }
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
}

void PostQuit() {
  quit_pending = true;
  QCoreApplication::exit(0);
}

bool Terminated() { return terminated; }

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

uint32_t SystemColor(int index) {
  EnsureWindowSystem();
  const QPalette palette = QApplication::palette();
  auto get = [&palette](QPalette::ColorRole role,
                        QPalette::ColorGroup group = QPalette::Active) {
    return palette.color(group, role);
  };
  QColor c;
  switch (index) {
    case 0:   // COLOR_SCROLLBAR
    case 12:  // COLOR_APPWORKSPACE
    case 28:  // COLOR_GRADIENTINACTIVECAPTION
    case 3:   // COLOR_INACTIVECAPTION
      c = get(QPalette::Mid);
      break;
    case 1:   // COLOR_BACKGROUND
    case 2:   // COLOR_ACTIVECAPTION
    case 13:  // COLOR_HIGHLIGHT
    case 27:  // COLOR_GRADIENTACTIVECAPTION
    case 29:  // COLOR_MENUHILIGHT
      c = get(QPalette::Highlight);
      break;
    case 4:   // COLOR_MENU
    case 10:  // COLOR_ACTIVEBORDER
    case 11:  // COLOR_INACTIVEBORDER
    case 30:  // COLOR_MENUBAR
      c = get(QPalette::Window);
      break;
    case 5:  // COLOR_WINDOW
      c = get(QPalette::Base);
      break;
    case 6:  // COLOR_WINDOWFRAME
      c = get(QPalette::Shadow);
      break;
    case 7:  // COLOR_MENUTEXT
    case 8:  // COLOR_WINDOWTEXT
      c = get(QPalette::WindowText);
      break;
    case 9:   // COLOR_CAPTIONTEXT
    case 14:  // COLOR_HIGHLIGHTTEXT
      c = get(QPalette::HighlightedText);
      break;
    case 15:  // COLOR_BTNFACE
      c = get(QPalette::Button);
      break;
    case 16:  // COLOR_BTNSHADOW
      c = get(QPalette::Dark);
      break;
    case 17:  // COLOR_GRAYTEXT
      c = get(QPalette::Text, QPalette::Disabled);
      break;
    case 18:  // COLOR_BTNTEXT
      c = get(QPalette::ButtonText);
      break;
    case 19:  // COLOR_INACTIVECAPTIONTEXT
      c = get(QPalette::WindowText, QPalette::Disabled);
      break;
    case 20:  // COLOR_BTNHIGHLIGHT
      c = get(QPalette::Light);
      break;
    case 21:  // COLOR_3DDKSHADOW
      c = get(QPalette::Shadow);
      break;
    case 22:  // COLOR_3DLIGHT
      c = get(QPalette::Midlight);
      break;
    case 23:  // COLOR_INFOTEXT
      c = get(QPalette::ToolTipText);
      break;
    case 24:  // COLOR_INFOBK
      c = get(QPalette::ToolTipBase);
      break;
    case 26:  // COLOR_HOTLIGHT
      c = get(QPalette::Link);
      break;
    default:
      return 0;
  }
  return static_cast<uint32_t>(c.red()) |
         (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

uint32_t ResolveColor(uint32_t color) {
  if (color & 0x80000000u) return SystemColor(static_cast<int>(color & 0xFF));
  return color & 0x00FFFFFFu;
}

QColor ToQColor(uint32_t color) {
  const uint32_t rgb = ResolveColor(color);
  return QColor(static_cast<int>(rgb & 0xFF),
                static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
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
  ShowMessageBox(nullptr, RuntimeErrorText(number, address), "Error", 0, 0);
  std::fflush(nullptr);
  std::_Exit(number);
}

void EndSession() {
  std::fflush(nullptr);
  std::_Exit(0);
}

Qt::CursorShape CursorShapeFor(uint32_t cursor) {
  switch (cursor) {
    case 19:  // the quality edit's
    case 32513:
      return Qt::IBeamCursor;
    case 45:  // the About button's
    case 32649:
      return Qt::PointingHandCursor;
    case 32514:
      return Qt::WaitCursor;
    case 32515:
      return Qt::CrossCursor;
    case 32516:
      return Qt::UpArrowCursor;
    case 32640:
    case 32646:
      return Qt::SizeAllCursor;
    case 32642:
      return Qt::SizeFDiagCursor;
    case 32643:
      return Qt::SizeBDiagCursor;
    case 32644:
      return Qt::SizeHorCursor;
    case 32645:
      return Qt::SizeVerCursor;
    case 32648:
      return Qt::ForbiddenCursor;
    case 32650:
      return Qt::BusyCursor;
    case 32651:
      return Qt::WhatsThisCursor;
    default:
      return Qt::ArrowCursor;
  }
}

namespace {

struct KeyPair {
  int qt;
  int32_t vk;
};

constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Meta, 91},
    {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD},
    {Qt::Key_Period, 0xBE},
    {Qt::Key_Slash, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},
};

// Letter keys of other layouts, by their X11 key code on a standard keyboard.
int32_t VirtualKeyOfScanCode(quint32 code) {
  static const char kRows[][14] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL",
                                   "ZXCVBNM"};
  static const quint32 kFirst[] = {10, 24, 38, 52};
  for (int row = 0; row < 4; ++row) {
    const quint32 n = static_cast<quint32>(std::strlen(kRows[row]));
    if (code >= kFirst[row] && code < kFirst[row] + n) {
      return kRows[row][code - kFirst[row]];
    }
  }
  return 0;
}

}  // namespace

int32_t VirtualKeyOf(const QKeyEvent* event) {
  const int key = event->key();
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    return keypad ? 0x60 + (key - Qt::Key_0) : key;
  }
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk:
        return 0x6A;
      case Qt::Key_Plus:
        return 0x6B;
      case Qt::Key_Minus:
        return 0x6D;
      case Qt::Key_Period:
        return 0x6E;
      case Qt::Key_Slash:
        return 0x6F;
      default:
        break;
    }
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  for (const KeyPair& pair : kKeys) {
    if (pair.qt == key) return pair.vk;
  }
  if (int32_t vk = VirtualKeyOfScanCode(event->nativeScanCode())) return vk;
  // A key with no code of its own must not read as a swallowed one (0).
  return 0xFF;
}

int QtKeyOf(int32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= 112 && vk < 112 + 24) return Qt::Key_F1 + (vk - 112);
  for (const KeyPair& pair : kKeys) {
    if (pair.vk == vk) return pair.qt;
  }
  return 0;
}

}  // namespace vistamorph::window
