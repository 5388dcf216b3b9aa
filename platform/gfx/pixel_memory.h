// Memory for pixel blocks. A picture's pages each cost a fault when first
// touched, and on a virtual machine a fault costs more than decoding the
// pixels on it; where the system grants transparent huge pages only on
// request, a large block is advised for them, which cuts its faults 512-fold.
#ifndef VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_
#define VISTAMORPH_PLATFORM_GFX_PIXEL_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace vistamorph::gfx {

// A block of `bytes` from the C library (std::free gives it back), zeroed
// when asked; none when memory is short or `bytes` is 0. The whole huge
// pages inside a large block are advised before anything touches them.
uint8_t* AllocatePixels(size_t bytes, bool zeroed);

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
