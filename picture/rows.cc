/*
 * Carries decoded rows from a reader, or from a finished picture, into a sink that builds a 24-bit
 * picture. A sink's Begin checks the format and makes the picture in made_, Rows fills it block by
 * block, and Finish weighs the read's outcome against made_ to choose the result. Rows
 * dereferences made_ unchecked, so it may be called only after Begin has returned true.
 */
#include "picture/rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/gfx/sample.h"

namespace vistamorph {
namespace {

PictureResult Finished(PictureResult& made, const Result<>& read) {
  if (!read.ok()) {
    // The sink's own refusal says more than the stop it caused.
    if (read.reason() == kRowsStopped && !made.ok()) return made.failure();
    return read.failure();
  }
  // A read that succeeds without calling Begin ends here, with made_ still holding "no rows".
  if (!made.ok()) return made.failure();
  if (read.partial()) {
    return PictureResult::Partial(std::move(made.value()), read.reason());
  }
  return std::move(made);
}

}  // namespace

bool PictureSink::Begin(const RowShape& shape) {
  if (shape.format != PixelFormat::Bits24) {
    made_ = Failure{"not 24-bit rows"};
    return false;
  }
  made_ = New24BitPicture(shape.width, shape.height);
  return made_.ok();
}

uint8_t* PictureSink::RowPlace(int32_t y) {
  return made_.ok() ? made_.value()->ScanLine(y) : nullptr;
}

bool PictureSink::Rows(int32_t first_row, int32_t count, const uint8_t* rows,
                       ptrdiff_t stride) {
  Bitmap& picture = *made_.value();
  const auto bytes = static_cast<size_t>(picture.Width()) * 3;
  for (int32_t k = 0; k < count; ++k, rows += stride) {
    uint8_t* out = picture.ScanLine(first_row + k);
    // A reader that built the row in RowPlace hands back the same address, and memcpy must not be
    // given overlapping ranges.
    if (out != rows) std::memcpy(out, rows, bytes);
  }
  return true;
}

PictureResult PictureSink::Finish(const Result<>& read) {
  return Finished(made_, read);
}

bool SampledSink::Begin(const RowShape& shape) {
  if (shape.format != PixelFormat::Bits24) {
    made_ = Failure{"not 24-bit rows"};
    return false;
  }
  made_ = New24BitPicture(width_, height_);
  if (!made_.ok()) return false;
  rows_ = gfx::CentreRows(height_, 0, shape.height);
  columns_ = gfx::CentreOffsets(width_, 0, shape.width, 3);
  next_ = 0;
  return true;
}

bool SampledSink::Rows(int32_t first_row, int32_t count, const uint8_t* rows,
                       ptrdiff_t stride) {
  Bitmap& picture = *made_.value();
  const size_t out = rows_.size();
  // next_ carries over between blocks. With rows_ 1, 4, 7 and blocks of four, the first call fills
  // output row 0 and the second, from row 4, fills 1 and 2 from offsets 0 and 3.
  while (next_ < out && rows_[next_] < first_row + count) {
    const int32_t y = rows_[next_];
    if (y >= first_row) {
      gfx::GatherPixels24(rows + (y - first_row) * stride, columns_.data(),
                          width_,
                          picture.ScanLine(static_cast<int32_t>(next_)));
    }
    ++next_;
  }
  return true;
}

PictureResult SampledSink::Finish(const Result<>& read) {
  return Finished(made_, read);
}

bool HandOverRows(Bitmap& picture, RowSink& sink) {
  const PixelFormat format = picture.GetPixelFormat();
  if (picture.IsEmpty() || picture.Storage() != BitmapStorage::Dib ||
      picture.ScanLine(0) == nullptr ||
      (format != PixelFormat::Bits8 && format != PixelFormat::Bits24 &&
       format != PixelFormat::Bits32)) {
    return false;
  }
  // Plain rows only: run-length streams and pixels under bit masks (a BMP's)
  // mean something only with their header.
  uint32_t compression = 0;
  // Byte 16 of the info header starts its compression field; memcpy reads it whatever the
  // alignment.
  std::memcpy(&compression, picture.DibHeader() + 16, sizeof compression);
  if (compression != 0) return false;
  RowShape layout;
  layout.width = picture.Width();
  layout.height = picture.Height();
  layout.format = format;
  if (format == PixelFormat::Bits8) {
    layout.palette = picture.DibHeader() + kInfoHeaderSize;
  }
  layout.held = true;
  if (!sink.Begin(layout)) return false;
  // Measured from two rows, so it comes out negative where the DIB stores them bottom-up; a single
  // row has no second to measure.
  const ptrdiff_t stride =
      picture.Height() > 1 ? picture.ScanLine(1) - picture.ScanLine(0) : 0;
  for (int32_t y = 0; y < picture.Height(); y += kRowBlock) {
    // The last block may be short: 150 rows go as 64, 64 and 22.
    const int32_t count = std::min(kRowBlock, picture.Height() - y);
    if (!sink.Rows(y, count, picture.ScanLine(y), stride)) return false;
  }
  return true;
}

}  // namespace vistamorph
