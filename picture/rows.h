// Pictures handed over row by row as a reader decodes them, so that a
// receiver that keeps only some rows (a sampled decode) or works on them as
// they come (a filter on another thread) never needs the whole picture: the
// JPEG, PNG, GIF and TIFF readers give their rows through a RowSink, and
// their whole decode is the same rows into a picture.
#ifndef VISTAMORPH_PICTURE_ROWS_H_
#define VISTAMORPH_PICTURE_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/result.h"
#include "picture/stream.h"

namespace vistamorph {

// What a reader tells before its first row.
struct RowShape {
  int32_t width = 0;  // as decoded, after any scaling on load
  int32_t height = 0;
  // Bits24 (packed blue, green, red), Bits32 (a JPEG's four samples, or
  // blue, green, red and 0) or Bits8 with `palette`.
  PixelFormat format = PixelFormat::Bits24;
  // Bits8 only: 256 entries of blue, green, red and 0, as a DIB keeps them;
  // read during Begin, and set by then.
  const uint8_t* palette = nullptr;
  // The rows stay where they are handed over until the decode has returned
  // and its picture is dropped (a reader that decodes whole); otherwise each
  // block is valid only during its call, and a sink that keeps it copies it.
  bool held = false;
};

// The reason a read gives when its sink stopped it.
inline constexpr char kRowsStopped[] = "stopped by the receiver of the rows";

// Where a reader hands its rows: the shape once, then blocks of rows from
// the top down, each row once, every row of the picture by the end of a
// read that succeeds, whole or partial (the rows below a cut stand as the
// whole decode leaves them). A read that fails may have called Begin.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // False stops the read: it ends with kRowsStopped.
  virtual bool Begin(const RowShape& shape) = 0;
  // Rows [first_row, first_row + count), the first at `rows`, each the next
  // `stride` bytes on; valid only during the call. False stops the read.
  virtual bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
                    ptrdiff_t stride) = 0;
  // Where the reader may build row y itself, a whole row wide, before it
  // hands it to Rows there: a picture in memory then takes no copy. A sink
  // gives a place for every row or for none (the reader's own row, the
  // default); the reader asks for row 0 to know which.
  virtual uint8_t* RowPlace(int32_t /*y*/) { return nullptr; }
  // A decode that fails after Begin frees its held rows once this returns:
  // the sink reads none of them from then on.
  virtual void Withdraw() {}
};

// A whole picture's rows handed over as held rows, in blocks of
// kRowBlock rows; false when the sink stopped them or the picture has no
// plain rows to hand over (not in memory, not 8, 24 or 32 bits, run-length
// coded or under bit masks).
inline constexpr int32_t kRowBlock = 64;
bool HandOverRows(Bitmap& picture, RowSink& sink);

// The rows into a 24-bit picture of the shape, reserved from the budget at
// Begin; the reason when it cannot be made is kept.
class PictureSink : public RowSink {
 public:
  bool Begin(const RowShape& shape) override;
  bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override;
  uint8_t* RowPlace(int32_t y) override;

  // The read's result with the picture: its failure, or the picture made
  // partial as the read was.
  PictureResult Finish(const Result<>& read);
  // The picture being made, from Begin on; none before or where it could
  // not be made.
  Bitmap* Picture() { return made_.ok() ? made_.value().get() : nullptr; }

 private:
  PictureResult made_ = Failure{"no rows"};
};

// The rows sampled by the centre rule straight into a width x height 24-bit
// picture, only the rows it takes held: the pixels of the whole picture
// reshaped to that size.
class SampledSink : public RowSink {
 public:
  SampledSink(int32_t width, int32_t height) : width_(width), height_(height) {}
  bool Begin(const RowShape& shape) override;
  bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override;

  PictureResult Finish(const Result<>& read);

 private:
  int32_t width_, height_;
  PictureResult made_ = Failure{"no rows"};
  std::vector<int32_t> rows_;  // the source row of each output row
  std::vector<ptrdiff_t> columns_;
  size_t next_ = 0;  // the next output row to fill
};

// A row reader's rows into a picture: the whole decode of a reader that
// hands its rows over (Reader has ReadRows(RowSink&)).
template <class Reader>
PictureResult RowsIntoPicture(Reader& reader) {
  PictureSink sink;
  const Result<> read = reader.ReadRows(sink);
  return sink.Finish(read);
}

// A new Reader opened on `from` (Open's arguments), then its rows into a
// picture; Open's refusal where it has one.
template <class Reader, class... From>
PictureResult OpenRowsIntoPicture(From&&... from) {
  Reader reader;
  const Result<RowShape> opened = reader.Open(std::forward<From>(from)...);
  if (!opened.ok()) return opened.failure();
  return RowsIntoPicture(reader);
}

// A new Reader opened on the rest of `stream`, its rows into `sink`.
template <class Reader>
Result<> OpenRowsInto(Stream& stream, RowSink& sink) {
  Reader reader;
  const Result<RowShape> opened = reader.Open(stream);
  if (!opened.ok()) return opened.failure();
  return reader.ReadRows(sink);
}

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_ROWS_H_
