#include "platform/file/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vistamorph::file {

bool PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below are open already.
    const int null = open("/dev/null", O_RDWR);
    if (null != fd) {
      if (null >= 0) close(null);
      return false;
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of standard error that left must not end the run: the
  // messages are lost, the files are still converted, the status still
  // tells.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace vistamorph::file
