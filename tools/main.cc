// vistamorph-convert: the window program's picture road on the command line.
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file/process.h"
#include "platform/gfx/pixel_memory.h"
#include "tools/batch.h"
#include "tools/options.h"

namespace {

// Text that did not all reach standard output (a full disk, a closed pipe)
// is a failure to say so.
int FinishOutput() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n",
               vistamorph::convert::kProgram, std::strerror(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vistamorph::convert;
  // Before anything is opened: a closed standard error would otherwise be
  // the number of some output file, and the error lines go into it.
  if (!vistamorph::file::PrepareProcess()) return 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommand command = ParseCommandLine(args);
  switch (command.action) {
    case ParsedCommand::Help:
      std::fputs(kHelpText, stdout);
      return FinishOutput();
    case ParsedCommand::Version:
      std::printf("%s %s\n", kProgram, VM_VERSION);
      return FinishOutput();
    case ParsedCommand::UsageError:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                   kProgram, command.error.c_str(), kProgram);
      return 2;
    case ParsedCommand::Run:
      break;
  }
  // Many workers faulting huge pages in at once wait for each other in the
  // kernel's page allocator: small pages serve them better.
  const size_t jobs = static_cast<size_t>(
      command.options.jobs > 0 ? command.options.jobs : ProcessorCount());
  vistamorph::gfx::SetHugePageAdvice(
      std::min(jobs, command.options.files.size()) == 1);
  // Each file's pictures are allocated and freed again: kept in the heap
  // instead of mapped afresh each time, they cost no new faults. Heaps are
  // grown in large steps; each worker keeps a heap of its own, since with
  // one heap for all, 15 workers spent 5% more processor time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  return RunBatch(command.options);
}
