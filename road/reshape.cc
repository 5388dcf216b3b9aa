/*
 * Turns, cuts and scales a decoded picture into a newly made one. Reshape chooses between two
 * routes: StretchedPicture for an upright, uncut picture without 24-bit rows of its own, and
 * SampleTurned for the rest, after mapping the crop from the planned size to the decoded one.
 * SampleTurned hands bare row addresses to gfx::SampleTurnedRows, so both pictures have to outlive
 * that call.
 */
#include "road/reshape.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gfx/rect.h"
#include "platform/gfx/sample.h"
#include "road/resize.h"

namespace vistamorph {

Result<std::unique_ptr<Bitmap>> Reshape(Bitmap& picture, int orientation,
                                        int32_t width, int32_t height,
                                        const Geometry& g) {
  constexpr char kTooBig[] = "cannot hold a picture of the size asked for";
  const bool turned = orientation >= 5;  // sides swap
  // Only the sizes are compared: a crop as large as the picture is taken to start at 0, 0.
  const bool whole = g.crop_width == width && g.crop_height == height;
  // 24-bit rows are sampled here, which takes fewer steps than the
  // drawing's general road and gives the same pixels.
  const bool rows24 = picture.Storage() == BitmapStorage::Dib &&
                      picture.GetPixelFormat() == PixelFormat::Bits24 &&
                      picture.ScanLine(0) != nullptr;
  if (orientation == 1 && whole && !rows24) {
    std::unique_ptr<Bitmap> target =
        StretchedPicture(picture, g.width, g.height);
    if (target == nullptr) return Failure{kTooBig};
    return target;
  }
  // The part in the pixels of the picture as decoded, which a JPEG scaled
  // on load has fewer of.
  const int64_t decoded_width = turned ? picture.Height() : picture.Width();
  const int64_t decoded_height = turned ? picture.Width() : picture.Height();
  Geometry part;
  part.crop_x = static_cast<int32_t>(g.crop_x * decoded_width / width);
  part.crop_y = static_cast<int32_t>(g.crop_y * decoded_height / height);
  // Both edges are scaled and rounded down, and the size is their difference, so adjoining parts
  // meet. With width 4000 decoded as 1000, crop_x 1002 and crop_width 1002 give edges 250 and 501,
  // so 251 pixels; scaling the width alone would give 250.
  const int64_t right =
      int64_t{g.crop_x + g.crop_width} * decoded_width / width;
  const int64_t bottom =
      int64_t{g.crop_y + g.crop_height} * decoded_height / height;
  // A thin crop can round to nothing: at the same quarter scale, crop_x 1 and crop_width 2 give
  // edges 0 and 0, raised here to one pixel.
  part.crop_width =
      static_cast<int32_t>(std::max<int64_t>(1, right - part.crop_x));
  part.crop_height =
      static_cast<int32_t>(std::max<int64_t>(1, bottom - part.crop_y));
  std::unique_ptr<Bitmap> target =
      SampleTurned(picture, orientation, part, g.width, g.height);
  if (target == nullptr) return Failure{kTooBig};
  return target;
}

std::unique_ptr<Bitmap> SampleTurned(Bitmap& source, int orientation,
                                     const Geometry& part, int32_t width,
                                     int32_t height) {
  // Sampled from 24-bit rows: other pictures are read from a copy.
  std::unique_ptr<Bitmap> copy;
  Bitmap* rows = &source;
  if (rows->Storage() != BitmapStorage::Dib ||
      rows->GetPixelFormat() != PixelFormat::Bits24 ||
      rows->ScanLine(0) == nullptr) {
    copy = NewBitmap(0, 0);
    copy->Assign(&source);
    copy->SetPixelFormat(PixelFormat::Bits24);
    rows = copy.get();
  }
  // The part is given in the source's pixels, so a copy of another size would be sampled in the
  // wrong place.
  if (rows->GetPixelFormat() != PixelFormat::Bits24 ||
      rows->Width() != source.Width() || rows->Height() != source.Height() ||
      rows->ScanLine(0) == nullptr) {
    return nullptr;
  }
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  if (target->IsEmpty() || target->ScanLine(0) == nullptr) return nullptr;
  // Bitmap rows by address, so that the sampler needs no pictures.
  const auto stride = [](Bitmap& b) -> ptrdiff_t {
    // Negative for a bottom-up picture, which stores row 0 last: 601 pixels across give -1804. A
    // single row has no next one to measure.
    return b.Height() > 1 ? b.ScanLine(1) - b.ScanLine(0) : 0;
  };
  const gfx::SourceRows from{rows->ScanLine(0), stride(*rows), 3, rows->Width(),
                             rows->Height()};
  const gfx::TargetRows to{target->ScanLine(0), stride(*target), 3, width,
                           height};
  const int64_t right = int64_t{part.crop_x} + part.crop_width;
  const int64_t bottom = int64_t{part.crop_y} + part.crop_height;
  // Checked in 64 bits, before the edges are narrowed for the Rect.
  if (right > INT32_MAX || bottom > INT32_MAX) return nullptr;
  const gfx::Rect upright{part.crop_x, part.crop_y, static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom)};
  if (!gfx::SampleTurnedRows(from, orientation, upright, to)) return nullptr;
  return target;
}

}  // namespace vistamorph
