#include <string>

#include "app/entry.h"
#include "platform/file/process.h"
#include "platform/window/window_system.h"

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the number of a closed
  // standard descriptor, and a file-size limit must fail a save, not end
  // the program.
  if (!vistamorph::file::PrepareProcess()) return 1;
  // Read before the window system takes its own options out of argv.
  const std::string first = vistamorph::FirstArgument(argc, argv);
  vistamorph::window::WindowSystem window_system(argc, argv,
                                                 vistamorph::Identity());
  // Qt's own options are gone now; what is left names files to open.
  return vistamorph::RunProgram(first, vistamorph::FileArguments(argc, argv));
}
