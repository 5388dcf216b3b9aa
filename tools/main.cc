// vistamorph-convert: the window program's picture road on the command line.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file/process.h"
#include "tools/batch.h"
#include "tools/options.h"

#if defined(__SANITIZE_ADDRESS__)
#define VM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

constexpr char kHugePages[] = "glibc.malloc.hugetlb=1";

// A picture's pages each cost a fault when first touched, and on a virtual
// machine a fault costs microseconds: more than decoding the pixels on them.
// Huge pages cut the faults 512-fold, but where the system grants them only
// on request, the C library asks for them only when told so as the program
// starts. So the program starts itself once more, told; if it cannot, it
// goes on as it is. A GLIBC_TUNABLES that names glibc.malloc.hugetlb in any
// way keeps it from starting again (for a debugger, say).
void StartWithHugePages(char** argv) {
#ifdef VM_ADDRESS_SANITIZER
  return;  // the sanitizer's own allocator takes no such advice
#endif
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb")) {
    return;  // told already, by us or by the user
  }
  std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(policy, modes) ||
      modes.find("[madvise]") == std::string::npos) {
    return;  // given without asking, or not at all
  }
  const std::string value = tunables != nullptr && *tunables != '\0'
                                ? std::string(tunables) + ":" + kHugePages
                                : std::string(kHugePages);
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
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
  // Many workers that each start a heap fault huge pages in at once, and then
  // wait for each other in the kernel's page allocator: small pages serve
  // them better.
  const size_t jobs = static_cast<size_t>(
      command.options.jobs > 0 ? command.options.jobs : ProcessorCount());
  if (std::min(jobs, command.options.files.size()) == 1) {
    StartWithHugePages(argv);
  }
  // Each file's pictures are allocated and freed again: kept in the heap
  // instead of mapped afresh each time, they cost no new faults. One heap
  // for all workers, the one the huge pages are asked for, grown in large
  // steps: growing it holds the heap's lock, and workers queued behind it
  // would idle.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_ARENA_MAX, 1);
  return RunBatch(command.options);
}
