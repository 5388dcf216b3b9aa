// vistamorph-convert: the window program's picture road on the command line.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/batch.h"
#include "tools/options.h"

int main(int argc, char** argv) {
  using namespace vistamorph::convert;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommand command = ParseCommandLine(args);
  switch (command.action) {
    case ParsedCommand::Help:
      std::fputs(kHelpText, stdout);
      return 0;
    case ParsedCommand::Version:
      std::printf("%s %s\n", kProgram, VM_VERSION);
      return 0;
    case ParsedCommand::UsageError:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                   kProgram, command.error.c_str(), kProgram);
      return 2;
    case ParsedCommand::Run:
      break;
  }
  // Each file's pictures are allocated and freed again. Kept in the workers'
  // heaps instead of mapped afresh each time, they cost no page faults, and
  // the workers do not contend for the process's address space.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return RunBatch(command.options);
}
