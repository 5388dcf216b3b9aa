// For measuring start-up from outside: with VISTAMORPH_FIRST_PAINT set, the
// first top-level paint prints "first-paint N" to standard error, N the
// monotonic clock in nanoseconds once the painted pixels have been handed to
// the window system.
#ifndef VISTAMORPH_PLATFORM_WINDOW_STARTUP_PROBE_H_
#define VISTAMORPH_PLATFORM_WINDOW_STARTUP_PROBE_H_

namespace vistamorph::window {

// Called after every top-level paint; reports the first one only.
void ReportFirstPaint();

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_STARTUP_PROBE_H_
