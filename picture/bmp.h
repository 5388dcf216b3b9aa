// BMP files: the reader behind Bitmap::LoadFromStream and the writer behind
// Bitmap::SaveToStream. Those members are defined with them in bmp.cc, so
// the bitmap's own code needs no reader.
#ifndef VISTAMORPH_PICTURE_BMP_H_
#define VISTAMORPH_PICTURE_BMP_H_

#include <cstdint>
#include <memory>
#include <span>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "picture/stream.h"

namespace vistamorph {

// Reads a BMP file, or a bare info header with its colour table and pixels,
// at the stream's position into `bitmap` (made a Dib picture). On failure
// the bitmap may hold parts of the picture; Bitmap::LoadFromStream clears it
// and moves the stream back.
Result<> ReadBmp(Stream& stream, Bitmap& bitmap);

// A BMP read in two steps, for a reader that needs only some of its rows:
// the headers first, then the whole picture or the rows asked for.
class BmpRows {
 public:
  BmpRows();
  ~BmpRows();
  BmpRows(const BmpRows&) = delete;
  BmpRows& operator=(const BmpRows&) = delete;

  // The headers and colour table at the stream's position, with every
  // failure ReadBmp has before the pixels; the bitmap (made a Dib picture)
  // and the stream are used until the pixels are read.
  Result<> Open(Stream& stream, Bitmap& bitmap);
  // After an Open that succeeded: the picture's size in pixels.
  int32_t Width() const;
  int32_t Height() const;
  // The header's bits per pixel.
  int BitCount() const;
  // Whether ReadRows can take its rows apart: uncompressed, one plane of 1,
  // 4, 8 or 24 bits.
  bool CanPickRows() const;
  // The whole picture into the bitmap, as ReadBmp reads it.
  Result<> ReadAll();
  // Only the picture's rows `rows` (counted from the top, each at most
  // Height() - 1), one after another from the top, into a bitmap of that
  // many rows of the same format and colours: the bytes ReadAll would give
  // those rows, zeros where the file ends first. Reads each row where it
  // lies in the file; the stream ends where ReadAll would leave it.
  Result<> ReadRows(std::span<const int32_t> rows);
  // An uncompressed 24-bit picture sampled by the centre rule straight into
  // a new 24-bit one of width x height, reading only the rows it takes: the
  // pixels of the whole picture read and then sampled.
  Result<std::unique_ptr<Bitmap>> ReadSampled24(int32_t width, int32_t height);

 private:
  struct State;
  std::unique_ptr<State> state_;
  Bitmap* bitmap_ = nullptr;
};

// Writes a non-empty bitmap as a BMP file (making it a Dib picture first).
// On a short write the stream goes back to where writing began; false then.
bool WriteBmp(Bitmap& bitmap, Stream& stream);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_BMP_H_
