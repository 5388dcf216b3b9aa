// GIF files over giflib: the first frame composed on the logical screen,
// with transparent pixels and the screen around the frame white, interlaced
// rows put in place, and a frame reaching past the screen clipped to it.
#ifndef VISTAMORPH_GIF_GIF_H_
#define VISTAMORPH_GIF_GIF_H_

#include <cstddef>
#include <cstdint>

#include "picture/decoded.h"
#include "picture/stream.h"

namespace vistamorph::gif {

// Whether the bytes begin "GIF87a" or "GIF89a".
bool HasSignature(const uint8_t* bytes, size_t size);

// The first frame on its screen. A frame cut off or damaged after its first
// rows gives those rows, the rest of the screen white (partial); a file that
// gives no row is refused with the reason.
PictureResult Decode(const uint8_t* bytes, size_t size);
// The same for the rest of the stream from its position, read as giflib
// asks for it: a file is never held whole, and a long one costs only what
// is read of it before the first frame is done. The reason also when the
// stream is empty or cannot be read.
PictureResult Read(Stream& stream);

}  // namespace vistamorph::gif

#endif  // VISTAMORPH_GIF_GIF_H_
