// The BMP reader on arbitrary bytes, its rows picked apart against the whole
// read, then every drawing path over what it read, then the writer: what it
// writes must read back as the same picture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/bitmap.h"
#include "picture/bmp.h"
#include "picture/canvas.h"
#include "picture/stream.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/sample.h"

namespace {

using vistamorph::Bitmap;
using vistamorph::MemoryStream;

// The reader runs with the program's own limit on pixel blocks. Only the
// checks that cost a pass over the whole picture here (a same-size copy, the
// smoothing stretch, the round trip) are kept to small pictures, in pixels
// and in bytes: a header may give a few pixels thousands of bits each.
constexpr int64_t kMaxDrawnPixels = 1 << 18;
constexpr int64_t kMaxDrawnBytes = 1 << 23;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

int BitCount(Bitmap& bitmap) {
  const uint8_t* h = bitmap.DibHeader();
  return h[14] | (h[15] << 8);
}

// Stretched into a small 24-bit picture in `mode`, as the resizer does with
// every loaded picture, and once partly outside the target.
void StretchSmall(Bitmap& bitmap, vistamorph::gfx::StretchMode mode) {
  auto small =
      vistamorph::NewDibBitmap(37, 23, vistamorph::PixelFormat::Bits24);
  vistamorph::Canvas* canvas = small->GetCanvas();
  Check(canvas != nullptr, "no canvas on a 24-bit target");
  canvas->SetStretchMode(mode);
  bitmap.StretchDraw(canvas->Handle(), {0, 0, 37, 23});
  bitmap.StretchDraw(canvas->Handle(), {-3, -2, 70, 5});
}

void DrawSameSize(Bitmap& bitmap) {
  auto same_size = vistamorph::NewDibBitmap(bitmap.Width(), bitmap.Height(),
                                            vistamorph::PixelFormat::Bits24);
  if (vistamorph::Canvas* canvas = same_size->GetCanvas())
    bitmap.Draw(canvas->Handle(), 0, 0);
}

// Written and read back, the header, the colour table the writer keeps and
// the pixel bytes come back unchanged.
void RoundTrip(Bitmap& bitmap) {
  MemoryStream out;
  vistamorph::WriteBmp(bitmap, out);
  out.SetPosition(0);
  Bitmap back;
  back.LoadFromStream(out);
  Check(!back.IsEmpty(), "a written picture does not read back");
  Check(back.DibSize() == bitmap.DibSize(), "DibSize changed");
  Check(std::memcmp(back.DibHeader(), bitmap.DibHeader(), 40) == 0,
        "header changed");
  const int bits = BitCount(bitmap);
  if (bits == 1 || bits == 4 || bits == 8) {
    Check(std::memcmp(back.DibHeader() + 40, bitmap.DibHeader() + 40,
                      size_t{4} << bits) == 0,
          "colour table changed");
  }
  Check(std::memcmp(back.DibBits(), bitmap.DibBits(),
                    static_cast<size_t>(bitmap.DibSize())) == 0,
        "pixels changed");
}

// Rows picked out of the file, and a 24-bit picture sampled while read, are
// the whole picture's rows and pixels byte for byte.
void PickedRows(const uint8_t* data, size_t size, Bitmap& whole) {
  MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  Bitmap part;
  vistamorph::BmpRows rows;
  Check(rows.Open(stream, part).ok(), "the headers fail the second time");
  if (!rows.CanPickRows() || whole.Height() < 2) return;
  const int32_t count = std::min(23, whole.Height() - 1);
  const std::vector<int32_t> picked =
      vistamorph::gfx::CentreRows(count, 0, whole.Height());
  if (rows.BitCount() == 24) {
    constexpr int32_t kWidth = 37;
    auto sampled = rows.ReadSampled24(kWidth, count);
    Check(sampled.ok(), "a sampled read fails where the whole one did not");
    for (int32_t t = 0; t < count; ++t) {
      const uint8_t* from = whole.ScanLine(picked[static_cast<size_t>(t)]);
      const uint8_t* to = sampled.value()->ScanLine(t);
      for (int32_t x = 0; x < kWidth; ++x) {
        const int64_t source =
            vistamorph::gfx::CentreIndex(x, kWidth, whole.Width());
        Check(std::memcmp(to + 3 * x, from + 3 * source, 3) == 0,
              "a sampled pixel is not the whole picture's");
      }
    }
    return;
  }
  Check(rows.ReadRows(picked).ok(), "picked rows fail where all did not");
  Check(part.Width() == whole.Width() && part.Height() == count,
        "picked rows give another size");
  for (int32_t t = 0; t < count; ++t) {
    Check(std::memcmp(part.ScanLine(t),
                      whole.ScanLine(picked[static_cast<size_t>(t)]),
                      static_cast<size_t>(whole.ScanLineSize())) == 0,
          "a picked row is not the whole picture's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);

  Bitmap bitmap;
  bitmap.LoadFromStream(stream);
  Check(bitmap.Storage() == vistamorph::BitmapStorage::Dib, "not a Dib");
  Check(stream.Size() == static_cast<int64_t>(size), "the stream grew");
  if (bitmap.IsEmpty()) {
    Check(stream.Position() == 0, "a failed read moved the stream");
    return 0;
  }
  PickedRows(data, size, bitmap);
  StretchSmall(bitmap, vistamorph::gfx::StretchMode::COLORONCOLOR);
  if (int64_t{bitmap.Width()} * bitmap.Height() > kMaxDrawnPixels ||
      bitmap.DibSize() > kMaxDrawnBytes) {
    return 0;
  }
  DrawSameSize(bitmap);
  StretchSmall(bitmap, vistamorph::gfx::StretchMode::HALFTONE);
  // Drawing may have moved the pixels into a surface; the bytes stay the
  // picture's.
  RoundTrip(bitmap);
  return 0;
}
