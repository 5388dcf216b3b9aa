#include "platform/gfx/pixel_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace vistamorph::gfx {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

std::atomic<bool> advice{true};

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
  void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  // A fresh block is untouched even from calloc (fresh memory is zero
  // already), so the advice comes in time for its first faults.
  AdviseHugePages(block, bytes);
  return static_cast<uint8_t*>(block);
}

}  // namespace vistamorph::gfx
