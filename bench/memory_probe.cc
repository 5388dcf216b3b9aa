// Preloaded into a program by memory.sh (LD_PRELOAD) to show where its
// memory goes. With VM_NO_THP=1 it turns transparent huge pages off for the
// process before main (PR_SET_THP_DISABLE), so that the cost of huge-page
// rounding shows beside the same run with them. With VM_SMAPS_OUT=FILE it
// writes at exit the resident, private dirty and anonymous KiB of every
// mapping summed by file name, then VmHWM (the peak) and VmRSS.
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Sum {
  char name[256];
  long rss;
  long dirty;
  long anonymous;
};

Sum sums[1024];

__attribute__((constructor)) void Begin() {
  const char* no_thp = std::getenv("VM_NO_THP");
  if (no_thp != nullptr && std::strcmp(no_thp, "1") == 0) {
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  }
}

// At exit: the libraries and the heap are still mapped, the pictures gone.
__attribute__((destructor)) void End() {
  const char* path = std::getenv("VM_SMAPS_OUT");
  if (path == nullptr) return;
  std::FILE* in = std::fopen("/proc/self/smaps", "r");
  std::FILE* out = std::fopen(path, "w");
  if (in == nullptr || out == nullptr) return;
  int count = 0;
  int at = -1;
  char line[512];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "Rss: %ld", &kib) == 1) {
      if (at >= 0) sums[at].rss += kib;
      continue;
    }
    if (std::sscanf(line, "Private_Dirty: %ld", &kib) == 1) {
      if (at >= 0) sums[at].dirty += kib;
      continue;
    }
    if (std::sscanf(line, "Anonymous: %ld", &kib) == 1) {
      if (at >= 0) sums[at].anonymous += kib;
      continue;
    }
    unsigned long from = 0, to = 0, offset = 0, inode = 0;
    char perms[8], device[16], name[256] = "";
    if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %255s", &from, &to, perms,
                    &offset, device, &inode, name) < 6) {
      continue;  // a field line not summed
    }
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : (name[0] != 0 ? name : "[anonymous]");
    for (at = 0; at < count && std::strcmp(sums[at].name, base) != 0; ++at) {
    }
    if (at == count && count < 1024) {
      std::snprintf(sums[count].name, sizeof sums[count].name, "%s", base);
      ++count;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (sums[i].rss == 0) continue;
    std::fprintf(out, "%8ld %8ld %8ld  %s\n", sums[i].rss, sums[i].dirty,
                 sums[i].anonymous, sums[i].name);
  }
  std::FILE* status = std::fopen("/proc/self/status", "r");
  while (status != nullptr && std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM", 5) == 0 ||
        std::strncmp(line, "VmRSS", 5) == 0) {
      std::fputs(line, out);
    }
  }
  if (status != nullptr) std::fclose(status);
  std::fclose(out);
  std::fclose(in);
}

}  // namespace
