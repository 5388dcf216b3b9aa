// WebP files over libwebp: lossy and lossless pictures read into a 24-bit
// picture with alpha composed on white, the first frame of an animation as
// it shows on its canvas, and lossy WebP written at a quality.
#ifndef VISTAMORPH_WEBP_WEBP_H_
#define VISTAMORPH_WEBP_WEBP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/stream.h"

namespace vistamorph::webp {

// Whether the bytes begin "RIFF", four bytes of size, "WEBP".
bool HasSignature(const uint8_t* bytes, size_t size);

// The picture in the bytes. A still picture cut off after its first rows
// gives those rows and black below (partial); anything that gives no row is
// refused with the reason.
PictureResult Decode(const uint8_t* bytes, size_t size);
// The same for the rest of the stream from its position, read first as far
// as its RIFF header says the file goes (all of it where that is less), and
// held in the memory budget; the reason when it cannot be (ReadHeldBytes').
PictureResult Read(Stream& stream);

// libwebp's own method: the balance of its speed against the size.
inline constexpr int kDefaultMethod = 4;

// The picture as a lossy WebP at `quality` (0 to 100, more is taken as 100)
// and libwebp's `method` (0, fastest, to 6, smallest), with libwebp's
// defaults otherwise: the bytes cwebp -q -m gives for the same pixels; the
// reason when it cannot be made.
Result<std::vector<uint8_t>> Encode(Bitmap& picture, int quality,
                                    int method = kDefaultMethod);

}  // namespace vistamorph::webp

#endif  // VISTAMORPH_WEBP_WEBP_H_
