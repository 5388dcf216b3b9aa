// TIFF files over libtiff: the first page, read through libtiff's RGBA
// interface (every photometric interpretation it knows, 1 to 16 bits, strips
// and tiles, its Orientation tag applied), alpha composed on white.
#ifndef VISTAMORPH_TIFF_TIFF_H_
#define VISTAMORPH_TIFF_TIFF_H_

#include "picture/decoded.h"
#include "picture/stream.h"

namespace vistamorph::tiff {

// The first page of the TIFF or BigTIFF file at the stream's position, read
// through the stream as libtiff asks for its parts. A page damaged or cut
// off after its header gives what libtiff could read (partial); anything else
// is refused with libtiff's reason, or the limit the declared size passes,
// told before any pixel is read. libtiff prints nothing.
PictureResult Read(Stream& stream);

}  // namespace vistamorph::tiff

#endif  // VISTAMORPH_TIFF_TIFF_H_
