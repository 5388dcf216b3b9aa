// PNG files over libspng: every colour type and depth read into a 24-bit
// picture (alpha composed on white, 16-bit samples cut to their high byte,
// gamma and colour chunks ignored), and 8-bit RGB written.
#ifndef VISTAMORPH_PNG_PNG_H_
#define VISTAMORPH_PNG_PNG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/rows.h"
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

// A PNG read in two steps: its header first, then its rows through a sink,
// top to bottom, each as it is decoded (an interlaced picture is built whole
// first, its passes reaching every row again and again). The rows are those
// Decode and Read give, and so are the partial result and its reason.
class RowReader {
 public:
  RowReader();
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // The header from the bytes, which must outlive the reader, or from the
  // rest of the stream, read as libspng asks for it: every refusal Decode
  // and Read have before the pixels, the limits among them.
  Result<RowShape> Open(const uint8_t* bytes, size_t size);
  Result<RowShape> Open(Stream& stream);
  // Once, after an Open that succeeded.
  Result<> ReadRows(RowSink& sink);
  // The rows into a picture: Decode's or Read's result.
  PictureResult ReadAll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Open and ReadRows in one.
Result<> ReadRows(Stream& stream, RowSink& sink);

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
