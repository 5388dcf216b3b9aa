#include "platform/gfx/pixel_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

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

uint64_t ComputePixelBlockLimit() {
  static const uint64_t limit = [] {
    uint64_t bytes = uint64_t{1} << 30;
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) {
      uint64_t half =
          static_cast<uint64_t>(pages) / 2 * static_cast<uint64_t>(page_size);
      if (half < bytes) bytes = half;
    }
    return bytes;
  }();
  return limit;
}

// The budget: 0 stands for the default, which needs the limit first.
std::atomic<uint64_t> budget{0};
std::atomic<uint64_t> reserved{0};
// What this thread took and has not given back, and its refusals.
thread_local uint64_t held_here = 0;
thread_local uint64_t refusals = 0;
thread_local uint64_t refusals_for_others = 0;

// The bytes reserved for each block AllocatePixels gave, so that any block
// may be handed to FreePixels. Blocks are few and large: one lock is cheap.
// Never destroyed, as blocks may be freed while the program ends.
struct Blocks {
  std::mutex mutex;
  std::unordered_map<const void*, size_t> bytes;
};
Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;
  return *blocks;
}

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

uint64_t PixelBlockLimit() { return ComputePixelBlockLimit(); }

bool PixelBlockAllowed(uint64_t bytes) { return bytes <= PixelBlockLimit(); }

uint64_t MemoryBudget() {
  const uint64_t set = budget.load(std::memory_order_relaxed);
  return set != 0 ? set : PixelBlockLimit() + kBudgetHeadroom;
}

void SetMemoryBudget(uint64_t bytes) {
  budget.store(bytes, std::memory_order_relaxed);
}

bool ReserveMemory(uint64_t bytes) {
  if (bytes == 0) return true;
  const uint64_t most = MemoryBudget();
  uint64_t now = reserved.load(std::memory_order_relaxed);
  do {
    if (bytes > most || now > most - bytes) {
      ++refusals;
      if (bytes <= most && held_here <= most - bytes) ++refusals_for_others;
      return false;
    }
  } while (!reserved.compare_exchange_weak(now, now + bytes,
                                           std::memory_order_relaxed));
  held_here += bytes;
  return true;
}

void ReleaseMemory(uint64_t bytes) {
  reserved.fetch_sub(bytes, std::memory_order_relaxed);
  held_here -= std::min(held_here, bytes);
}

uint64_t MemoryReserved() { return reserved.load(std::memory_order_relaxed); }

uint64_t MemoryRefusals() { return refusals; }

uint64_t MemoryRefusalsForOthers() { return refusals_for_others; }

MemoryReservation::MemoryReservation(uint64_t bytes) {
  if (ReserveMemory(bytes)) bytes_ = bytes;
}

MemoryReservation& MemoryReservation::operator=(
    MemoryReservation&& other) noexcept {
  if (this != &other) {
    Reset();
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void MemoryReservation::Reset() {
  if (bytes_ != 0) ReleaseMemory(bytes_);
  bytes_ = 0;
}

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

namespace {

uint8_t* AllocateAdvised(size_t bytes, bool zeroed) {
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

}  // namespace

uint8_t* AllocatePixels(size_t bytes, bool zeroed) {
  if (bytes == 0 || !ReserveMemory(bytes)) return nullptr;
  uint8_t* block = AllocateAdvised(bytes, zeroed);
  if (block == nullptr) {
    ReleaseMemory(bytes);
    return nullptr;
  }
  Blocks& blocks = TheBlocks();
  try {
    std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.bytes[block] = bytes;
  } catch (...) {  // no room to note it: as if the heap had none
    std::free(block);
    ReleaseMemory(bytes);
    return nullptr;
  }
  return block;
}

void FreePixels(void* block) {
  if (block == nullptr) return;
  size_t bytes = 0;
  {
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    auto found = blocks.bytes.find(block);
    if (found != blocks.bytes.end()) {
      bytes = found->second;
      blocks.bytes.erase(found);
    }
  }
  std::free(block);
  if (bytes != 0) ReleaseMemory(bytes);
}

}  // namespace vistamorph::gfx
