// PNG files over libspng: every colour type and depth read into a 24-bit
// picture (alpha composed on white, 16-bit samples cut to their high byte,
// gamma and colour chunks ignored), and 8-bit RGB written.
#ifndef VISTAMORPH_PNG_PNG_H_
#define VISTAMORPH_PNG_PNG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/stream.h"

namespace vistamorph::png {

// Whether the bytes begin with the PNG signature.
bool HasSignature(const uint8_t* bytes, size_t size);

// The picture in the bytes. A file cut off or damaged after its first rows
// gives those rows and black below (partial); one that gives no row is
// refused with the reason.
PictureResult Decode(const uint8_t* bytes, size_t size);
// The same for the rest of the stream from its position, read as libspng
// asks for it, so that the file's bytes are never all held at once; the
// stream stands after what was read. A file cut off gives the rows it gives
// from memory.
PictureResult Read(Stream& stream);

// How hard the encoder works: every row through the Sub filter, or the
// filter libspng picks for each row; zlib's level, libspng's own (6) where
// not given.
struct Compression {
  bool sub_filter_only = false;
  std::optional<int> level;
};

// The picture as an 8-bit RGB PNG at that compression (libspng's default
// unless told); the reason when it cannot be made.
Result<std::vector<uint8_t>> Encode(Bitmap& picture,
                                    const Compression& compression = {});

}  // namespace vistamorph::png

#endif  // VISTAMORPH_PNG_PNG_H_
