// Work run off the event thread while the event thread keeps running its
// loop: windows repaint and take input meanwhile, and a close request is
// seen at once. The work is told to stop when the program begins to close.
#ifndef VISTAMORPH_PLATFORM_WINDOW_OFF_THREAD_H_
#define VISTAMORPH_PLATFORM_WINDOW_OFF_THREAD_H_

#include <functional>

namespace vistamorph::window {

// From the event thread: runs `work` on a thread of its own and runs the
// event loop until it has ended. Returns true then, after throwing here what
// `work` threw. Returns false when the program began to close first (or had
// begun already): `stop` is called on the event thread, the work's results
// are to be dropped, and its thread is waited for once the run loop has
// ended and the windows are gone. `work` must own whatever it touches.
bool RunOffEventThread(std::function<void()> work, std::function<void()> stop);

// From work run by RunOffEventThread: runs `call` on the event thread,
// between its events, and waits for it; what `call` throws is thrown here.
// Throws std::runtime_error when the work is abandoned meanwhile. Elsewhere
// it runs `call` at once.
void CallOnEventThread(const std::function<void()>& call);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_OFF_THREAD_H_
