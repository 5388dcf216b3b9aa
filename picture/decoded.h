// What the readers built over outside libraries share: a picture or the
// reason there is none, the rest of a stream's bytes within the memory
// limit, and the 24-bit rows a writer takes.
#ifndef VISTAMORPH_PICTURE_DECODED_H_
#define VISTAMORPH_PICTURE_DECODED_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "picture/stream.h"

namespace vistamorph {

// A picture read whole, or cut off or damaged with part of it left black
// (partial), or the reason there is none.
using PictureResult = Result<std::unique_ptr<Bitmap>>;

// The stream's bytes from its position to its end, which is where it stands
// after; a stream that ends early while read keeps the bytes it gave. The
// reason when there are none, or when they are more than the memory limit
// allows.
Result<std::vector<uint8_t>> ReadAll(Stream& stream);

// A width x height 24-bit picture, zeroed; the reason when the memory limit
// refuses it.
PictureResult New24BitPicture(int64_t width, int64_t height);

// The picture as 24-bit rows: itself when it is one, else a 24-bit copy
// drawn 1:1 and kept in `copy`. None when no copy can be made.
Bitmap* As24Bit(Bitmap& picture, std::unique_ptr<Bitmap>* copy);

// A sample of alpha `a` composed on white, rounded.
inline uint8_t OnWhite(unsigned c, unsigned a) {
  return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_DECODED_H_
