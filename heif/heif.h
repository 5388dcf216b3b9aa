// HEIC and AVIF files over libheif: the primary picture with the file's own
// rotation, mirror and crop applied, grids as one picture, deeper samples cut
// to 8 bits, grey as grey and alpha composed on white; and AVIF written
// through libheif's AV1 encoder.
#ifndef VISTAMORPH_HEIF_HEIF_H_
#define VISTAMORPH_HEIF_HEIF_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/stream.h"

namespace vistamorph::heif {

// The picture in the bytes, or the reason there is none: libheif's own, or
// the limit a declared size passes, told before any pixel is decoded. Of
// damaged AV1 data dav1d prints a line of its own to stderr: libheif 1.15
// lets no caller give it a logger.
PictureResult Decode(const uint8_t* bytes, size_t size);
// The same for the rest of the stream from its position, read whole first.
PictureResult Read(Stream& stream);

// The ICC profile of the primary picture, read from the rest of the stream
// and the stream left where it stood after; none (empty) when the file has
// none, gives its colours as an nclx box, or cannot be read.
void FindIccProfile(Stream& stream, std::vector<uint8_t>* profile);

// Whether libheif has an AV1 encoder here: without one AVIF is not written.
bool CanEncodeAvif();
// The picture as an 8-bit 4:2:0 AVIF at `quality` (0 to 100, more is taken
// as 100, mapped to the encoder's own scale as libheif maps it); the reason
// when it cannot be made.
Result<std::vector<uint8_t>> EncodeAvif(Bitmap& picture, int quality);

}  // namespace vistamorph::heif

#endif  // VISTAMORPH_HEIF_HEIF_H_
