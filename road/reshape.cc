#include "road/reshape.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "road/resize.h"

namespace vistamorph {

Result<std::unique_ptr<Bitmap>> Reshape(Bitmap& picture, int orientation,
                                        int32_t width, int32_t height,
                                        const Geometry& g) {
  constexpr char kTooBig[] = "cannot hold a picture of the size asked for";
  const bool turned = orientation >= 5;  // sides swap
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
  const int64_t right =
      int64_t{g.crop_x + g.crop_width} * decoded_width / width;
  const int64_t bottom =
      int64_t{g.crop_y + g.crop_height} * decoded_height / height;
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
  if (rows->GetPixelFormat() != PixelFormat::Bits24 ||
      rows->Width() != source.Width() || rows->Height() != source.Height() ||
      rows->ScanLine(0) == nullptr) {
    return nullptr;
  }
  const int64_t sw = rows->Width();
  const int64_t sh = rows->Height();
  const bool turned = orientation >= 5;
  if (int64_t{part.crop_x} + part.crop_width > (turned ? sh : sw) ||
      int64_t{part.crop_y} + part.crop_height > (turned ? sw : sh)) {
    return nullptr;
  }
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  if (target->IsEmpty() || target->ScanLine(0) == nullptr) return nullptr;
  if (orientation == 1 && part.crop_x == 0 && part.crop_y == 0 &&
      part.crop_width == sw && part.crop_height == sh && width == sw &&
      height == sh) {
    // Already sampled on decoding: every pixel is its own.
    const size_t line = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(target->ScanLine(y), rows->ScanLine(y), line);
    }
    return target;
  }
  const uint8_t* base = rows->ScanLine(0);
  const ptrdiff_t stride = sh > 1 ? rows->ScanLine(1) - base : 0;
  // The stored pixel under upright (u, v) lies at column[u] + row[v] bytes
  // from the top left: each of u and v moves along one stored axis.
  auto offset = [&](int64_t t, bool along_u) -> ptrdiff_t {
    // Upright u runs along stored x for 1 to 4, along stored y for 5 to 8.
    const bool on_x = along_u != turned;
    const int64_t extent = on_x ? sw : sh;
    bool reversed;
    switch (orientation) {
      case 2:
        reversed = along_u;
        break;
      case 3:
        reversed = true;
        break;
      case 4:
        reversed = !along_u;
        break;
      case 6:
        reversed = along_u;
        break;
      case 7:
        reversed = true;
        break;
      case 8:
        reversed = !along_u;
        break;
      default:
        reversed = false;
        break;  // 1 and 5
    }
    const int64_t at = reversed ? extent - 1 - t : t;
    return on_x ? static_cast<ptrdiff_t>(at * 3)
                : static_cast<ptrdiff_t>(at) * stride;
  };
  std::vector<ptrdiff_t> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    const int64_t u =
        part.crop_x + (2 * int64_t{x} + 1) * part.crop_width / (2 * width);
    columns[static_cast<size_t>(x)] = offset(u, true);
  }
  for (int32_t y = 0; y < height; ++y) {
    const int64_t v =
        part.crop_y + (2 * int64_t{y} + 1) * part.crop_height / (2 * height);
    const uint8_t* row = base + offset(v, false);
    uint8_t* out = target->ScanLine(y);
    for (int32_t x = 0; x < width; ++x, out += 3) {
      const uint8_t* p = row + columns[static_cast<size_t>(x)];
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
    }
  }
  return target;
}

}  // namespace vistamorph
