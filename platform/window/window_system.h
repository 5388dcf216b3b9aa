// The process-wide side of the window system: the one application object, the
// run loop, the screen, and what happens to a failure that escapes an event
// handler. System colours come with it (system_colors.h).
#ifndef VISTAMORPH_PLATFORM_WINDOW_WINDOW_SYSTEM_H_
#define VISTAMORPH_PLATFORM_WINDOW_WINDOW_SYSTEM_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/window/system_colors.h"

namespace vistamorph::window {

class WindowControl;

// Who the window system serves: the name and version people see, and the
// desktop entry's name, by which Wayland desktops find the program's icon.
struct ProgramIdentity {
  std::string name;
  std::string version;
  std::string desktop_id;
};

// Owns the process's one application object; make it before any window.
class WindowSystem {
 public:
  WindowSystem(int& argc, char** argv, const ProgramIdentity& identity);
  ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;
};

// Makes the application object with no arguments if none exists (tests).
void EnsureWindowSystem();

// Makes Qt's own texts (dialog buttons, the file dialog) speak `language`
// ("ru"), whatever the locale, and makes it the default locale's language;
// false when that translation is not installed.
bool LoadToolkitTranslation(const std::string& language);

// Runs until the main window closes (or PostQuit), takes the messages still
// waiting, then destroys every top-level window, children before their
// parent and the last created first, and waits for the work abandoned off
// the event thread (off_thread.h) to end.
void RunLoop();
void PostQuit();
// Set when the quit arrived; cleared by the next RunLoop.
bool Terminated();
// From PostQuit (the main window's close) until the next RunLoop: the
// program is closing, and what it was doing is abandoned.
bool QuitRequested();
// Dispatches what is waiting, without blocking.
void ProcessPendingMessages();

// The main window: the owner of dialogs; closing it ends the run loop.
WindowControl* MainWindow();
void SetMainWindow(WindowControl* control);

// For the control layer: what destroys every top-level window, run when a
// run loop has ended and when the window system goes. The window system
// itself knows no controls.
void SetTopLevelCleanup(void (*cleanup)());
// For the service that runs work off the event thread (off_thread.h): what
// waits for the work it abandoned, run after the top-level windows are gone.
void SetAbandonedWorkWait(void (*wait)());

// The primary screen's full size in pixels (not the work area).
int32_t ScreenWidth();
int32_t ScreenHeight();
// The screen's vertical dots per inch, read on the first call and kept.
int32_t ScreenDpiY();

// A failure that escaped an event handler. A handler returning true has dealt
// with it and the program goes on; with none, the box "Runtime error N at
// XXXXXXXX" captioned "Error" is shown and the program ends with N.
using FailureHandler = std::function<bool(std::exception_ptr)>;
// Installs `handler` and returns the one it replaces.
FailureHandler SetFailureHandler(FailureHandler handler);
void HandleFailure(std::exception_ptr failure);
// 203 for exhausted memory, 217 for any other failure.
int RuntimeErrorNumber(std::exception_ptr failure);
std::string RuntimeErrorText(int number, uint32_t address);

// Runs `body` where the window system calls into our code, so that no
// failure crosses the window system's frames.
template <typename F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    HandleFailure(std::current_exception());
  }
}

// The user's session ends for good: the program ends at once with 0.
[[noreturn]] void EndSession();

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_WINDOW_SYSTEM_H_
