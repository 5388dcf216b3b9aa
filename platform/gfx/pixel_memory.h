// Memory for pixel blocks. A picture's pages each cost a fault when first
// touched, and on a virtual machine a fault costs more than decoding the
// pixels on it; where the system grants transparent huge pages only on
// request, a large block is advised for them, which cuts its faults 512-fold.
#ifndef VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_
#define VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vistamorph::gfx {

// A block of `bytes` from the C library (std::free gives it back), zeroed
// when asked; none when memory is short or `bytes` is 0. The whole huge
// pages inside a large block are advised before anything touches them.
uint8_t* AllocatePixels(size_t bytes, bool zeroed);

// Blocks from AllocatePixels for containers of pixels and picture bytes.
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}  // NOLINT: as allocators are
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* block = AllocatePixels(n * sizeof(T), /*zeroed=*/false);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { std::free(block); }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }
};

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
