// Memory for pixel blocks. A picture's pages each cost a fault when first
// touched, and on a virtual machine a fault costs more than decoding the
// pixels on it; where the system grants transparent huge pages only on
// request, a large block is advised for them, which cuts its faults 512-fold.
#ifndef VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_
#define VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace vistamorph::gfx {

// Whether one pixel block of `bytes` may be allocated: at most 1 GiB, and at
// most half of the machine's physical memory.
bool PixelBlockAllowed(uint64_t bytes);
// That bound in bytes: the picture limit.
uint64_t PixelBlockLimit();

// One memory budget for the whole process, every thread together: pixel
// blocks, the file bytes a reader holds and what it sets aside for the
// library it calls are reserved from it before they are allocated, and go
// back when freed. It is the picture limit and a little more, so that one
// picture within the limit still has room for its output, a filter's lines
// (a Lanczos3 shrink of 18900 x 18900 to 1024 x 768 wants 58 MiB of lines)
// and the window's own small pictures beside it.
inline constexpr uint64_t kBudgetHeadroom = uint64_t{64} << 20;
uint64_t MemoryBudget();
// Another budget (tests); 0 for the default again.
void SetMemoryBudget(uint64_t bytes);
// Takes `bytes` from the budget; false, with nothing taken, when they would
// pass it. A refusal is counted on the calling thread.
bool ReserveMemory(uint64_t bytes);
void ReleaseMemory(uint64_t bytes);
// What every thread holds now.
uint64_t MemoryReserved();
// Refusals on this thread: all of them, and those whose bytes would have
// fit beside what this thread holds itself, had the other threads held
// nothing (blocks freed by another thread than the one that took them blur
// the second count, never the budget).
uint64_t MemoryRefusals();
uint64_t MemoryRefusalsForOthers();

// Bytes held from the budget for as long as it lives.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  // Check ok(): nothing is held when the budget refused.
  explicit MemoryReservation(uint64_t bytes);
  ~MemoryReservation() { Reset(); }
  MemoryReservation(MemoryReservation&& other) noexcept : bytes_(other.bytes_) {
    other.bytes_ = 0;
  }
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  bool ok() const { return bytes_ != 0; }
  uint64_t bytes() const { return bytes_; }
  void Reset();

 private:
  uint64_t bytes_ = 0;
};

// A block of `bytes` from the C library, reserved from the budget, zeroed
// when asked; none when the budget refuses, memory is short or `bytes` is
// 0. FreePixels gives it back. The whole huge pages inside a large block
// are advised before anything touches them.
uint8_t* AllocatePixels(size_t bytes, bool zeroed);
// Frees a block, and gives the budget back what AllocatePixels reserved for
// it; any other block of the C library (or none) is only freed.
void FreePixels(void* block);

// On by default. Many threads faulting huge pages in at once queue in the
// kernel's page allocator, so a program that runs many pictures side by side
// may turn the advice off before it starts them.
void SetHugePageAdvice(bool on);
bool HugePageAdvice();

// Advises the whole huge pages inside [block, block + bytes); returns how
// many there are (0: the block is too small, or the advice is off).
size_t AdviseHugePages(void* block, size_t bytes);

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_
