// TIFF files over libtiff: the first page, read through libtiff's RGBA
// interface (every photometric interpretation it knows, 1 to 16 bits, strips
// and tiles, its Orientation tag applied), alpha composed on white.
#ifndef VISTAMORPH_TIFF_TIFF_H_
#define VISTAMORPH_TIFF_TIFF_H_

#include <memory>

#include "picture/decoded.h"
#include "picture/rows.h"
#include "picture/stream.h"

namespace vistamorph::tiff {

// The first page of the TIFF or BigTIFF file at the stream's position, read
// through the stream as libtiff asks for its parts. A page damaged or cut
// off after its header gives what libtiff could read (partial); anything else
// is refused with libtiff's reason, or the limit the declared size passes,
// told before any pixel is read. libtiff prints nothing.
PictureResult Read(Stream& stream);

// A TIFF read in two steps: up to its first page, then the page's rows
// through a sink, top to bottom, a strip or a row of tiles at a time as
// libtiff decodes them (a page its orientation turns or mirrors is read
// whole first). The rows are those Read gives, and so are the partial
// result and its reason; a page libtiff cannot read at all fails after the
// rows it gave.
class RowReader {
 public:
  RowReader();
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // Every refusal Read has before the pixels, the limits among them.
  Result<RowShape> Open(Stream& stream);
  // Once, after an Open that succeeded.
  Result<> ReadRows(RowSink& sink);
  // The rows into a picture: Read's result.
  PictureResult ReadAll();

 private:
  friend PictureResult ReadThroughRaster(Stream& stream);
  struct State;
  std::unique_ptr<State> state_;
};

// Open and ReadRows in one.
Result<> ReadRows(Stream& stream, RowSink& sink);

// Read's picture through one raster of the whole page, as a turned page is
// read: what the rows of every other page are held to.
PictureResult ReadThroughRaster(Stream& stream);

}  // namespace vistamorph::tiff

#endif  // VISTAMORPH_TIFF_TIFF_H_
