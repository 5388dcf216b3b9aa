// BMP files: the reader behind Bitmap::LoadFromStream and the writer behind
// Bitmap::SaveToStream. Those members are defined with them in bmp.cc, so
// the bitmap's own code needs no reader.
#ifndef VISTAMORPH_PICTURE_BMP_H_
#define VISTAMORPH_PICTURE_BMP_H_

#include "picture/bitmap.h"
#include "picture/result.h"
#include "picture/stream.h"

namespace vistamorph {

// Reads a BMP file, or a bare info header with its colour table and pixels,
// at the stream's position into `bitmap` (made a Dib picture). On failure
// the bitmap may hold parts of the picture; Bitmap::LoadFromStream clears it
// and moves the stream back.
Result<> ReadBmp(Stream& stream, Bitmap& bitmap);

// Writes a non-empty bitmap as a BMP file (making it a Dib picture first).
// On a short write the stream goes back to where writing began; false then.
bool WriteBmp(Bitmap& bitmap, Stream& stream);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_BMP_H_
