#include "platform/gfx/pixel_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VM_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_OWN_ALLOCATOR 1
#endif
#endif

namespace vistamorph::gfx {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Whether the heap's free top holds `bytes`: calloc then clears used
// memory. Only a hint; either way the block is sound. Under a sanitizer's
// own allocator the C library's heap is never set up, and asking it from
// several threads at once sets it up in a race that crashes.
bool FitsTheHeap(size_t bytes) {
#if defined(__GLIBC__) && !defined(VM_OWN_ALLOCATOR)
  return bytes <= mallinfo2().keepcost;
#else
  (void)bytes;
  return false;
#endif
}

std::atomic<bool> advice{true};

// Where the heap starts (the "[heap]" mapping), read once; 0 when there is
// none.
uintptr_t HeapStart() {
  static const uintptr_t start = [] {
    uintptr_t found = 0;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0;
        if (std::strstr(line, "[heap]") != nullptr &&
            std::sscanf(line, "%lx-", &from) == 1) {
          found = from;
          break;
        }
      }
      std::fclose(maps);
    }
    return found;
  }();
  return start;
}

// A block from the heap shares huge pages with its neighbours there, and
// the heap writes its own bookkeeping right after each block it hands out,
// which would make the next block's first huge page small: so the advice
// covers the heap from its first huge page to its end, the free top
// included, before the next blocks are carved from it. Elsewhere it covers
// the whole huge pages inside the block.
void AdviseBlock(void* block, size_t bytes) {
  if (block == nullptr || !HugePageAdvice()) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t heap_start = HeapStart();
  const uintptr_t heap_end = reinterpret_cast<uintptr_t>(sbrk(0));
  if (heap_start == 0 || start < heap_start || start > heap_end ||
      bytes > heap_end - start) {
    AdviseHugePages(block, bytes);
    return;
  }
  const uintptr_t first = (heap_start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = heap_end & ~(kHugePage - 1);
  if (end > first) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

}  // namespace

void SetHugePageAdvice(bool on) { advice.store(on, std::memory_order_relaxed); }

bool HugePageAdvice() { return advice.load(std::memory_order_relaxed); }

size_t AdviseHugePages(void* block, size_t bytes) {
  if (block == nullptr || !HugePageAdvice()) return 0;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  if (bytes > UINTPTR_MAX - start) return 0;
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end <= first) return 0;
  // Only advice: where the kernel takes none, the block has small pages.
  if (madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) !=
      0) {
    return 0;
  }
  return (end - first) / kHugePage;
}

uint8_t* AllocatePixels(size_t bytes, bool zeroed) {
  if (bytes == 0) return nullptr;
  if (zeroed && !FitsTheHeap(bytes)) {
    // Memory the heap does not hold yet comes zero and untouched, so a
    // picture a short file declares costs only the pages it fills, and the
    // advice is in time.
    void* block = std::calloc(bytes, 1);
    AdviseBlock(block, bytes);
    return static_cast<uint8_t*>(block);
  }
  // From memory the heap holds, which calloc would clear before the advice:
  // cleared after it instead, the pages fault in huge.
  void* block = std::malloc(bytes);
  if (block == nullptr) return nullptr;
  AdviseBlock(block, bytes);
  if (zeroed) std::memset(block, 0, bytes);
  return static_cast<uint8_t*>(block);
}

}  // namespace vistamorph::gfx
