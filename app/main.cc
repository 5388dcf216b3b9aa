#include <cstdio>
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
  // Ours next, before the window system is asked for: a usage message
  // needs no display. After "/ih" nothing else counts.
  vistamorph::Options options;
  if (!vistamorph::IsInfoSwitch(first)) {
    options = vistamorph::TakeOptions(argc, argv);
  }
  switch (options.action) {
    case vistamorph::Options::kHelp:
      std::fputs(vistamorph::kUsageText, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case vistamorph::Options::kUsageError:
      std::fprintf(stderr,
                   "vistamorph: %s\nTry 'vistamorph --help' for more "
                   "information.\n",
                   options.error.c_str());
      return 2;
    case vistamorph::Options::kRun:
      break;
  }
  vistamorph::window::WindowSystem window_system(argc, argv,
                                                 vistamorph::Identity());
  // Qt's own options are gone now; what is left names files to open.
  return vistamorph::RunProgram(first, vistamorph::FileArguments(argc, argv),
                                options.choice);
}
