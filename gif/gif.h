// GIF files over giflib: the first frame composed on the logical screen,
// with transparent pixels and the screen around the frame white, interlaced
// rows put in place, and a frame reaching past the screen clipped to it.
#ifndef VISTAMORPH_GIF_GIF_H_
#define VISTAMORPH_GIF_GIF_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/decoded.h"
#include "picture/rows.h"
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

// A GIF read in two steps: up to its first frame, then the screen's rows
// through a sink, top to bottom, each as giflib gives the frame's row (an
// interlaced frame is built whole first). The rows are those Decode and Read
// give, the screen around the frame white, and so are the partial result
// and its reason.
class RowReader {
 public:
  RowReader();
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // From the bytes, which must outlive the reader, or the rest of the
  // stream: every refusal Decode and Read have before the frame's pixels.
  Result<RowShape> Open(const uint8_t* bytes, size_t size);
  Result<RowShape> Open(Stream& stream);
  // Once, after an Open that succeeded. Begin comes with the frame's first
  // row: a frame that gives none fails before it.
  Result<> ReadRows(RowSink& sink);
  // The rows into a picture: Decode's or Read's result.
  PictureResult ReadAll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Open and ReadRows in one.
Result<> ReadRows(Stream& stream, RowSink& sink);

}  // namespace vistamorph::gif

#endif  // VISTAMORPH_GIF_GIF_H_
