#include "platform/window/startup_probe.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vistamorph::window {

void ReportFirstPaint() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("VISTAMORPH_FIRST_PAINT") == nullptr) return;
  // Deferred: the backing store is flushed after the paint returns.
  QTimer::singleShot(0, [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(
        stderr, "first-paint %lld\n",
        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stderr);
  });
}

}  // namespace vistamorph::window
