// The BMP reader on arbitrary bytes, then every drawing path over what it
// read, then the writer: what it writes must read back as the same picture.
// The caps on pixels live here, not in the reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/bitmap.h"
#include "picture/bmp.h"
#include "picture/canvas.h"
#include "picture/stream.h"
#include "platform/gfx/bytes.h"
#include "platform/gfx/draw.h"

namespace {

using vistamorph::Bitmap;
using vistamorph::Load32;
using vistamorph::MemoryStream;

constexpr int64_t kMaxDrawnPixels = 1 << 18;
// Pixel blocks the reader would allocate up to its memory limit are skipped
// above this size: each costs a whole block per run. Larger declared blocks
// are still read (they are refused before anything is allocated).
constexpr double kMaxBlockBytes = 16.0 * 1024 * 1024;
constexpr double kRefusedBlockBytes = 2147483648.0;

// The pixel block the header declares, found where the reader looks for it.
double DeclaredBlockBytes(const uint8_t* data, size_t size) {
  const size_t at = size >= 2 && data[0] == 'B' && data[1] == 'M' ? 14 : 0;
  if (size < at + 16) return 0;
  const uint8_t* h = data + at;
  double width, height, bits;
  if (Load32(h) == 12) {
    width = h[4] | (h[5] << 8);
    height = h[6] | (h[7] << 8);
    bits = h[10] | (h[11] << 8);
  } else {
    width = std::abs(static_cast<double>(static_cast<int32_t>(Load32(h + 4))));
    height = std::abs(static_cast<double>(static_cast<int32_t>(Load32(h + 8))));
    bits = h[14] | (h[15] << 8);
  }
  return (bits * width / 8 + 4) * height;
}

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

void DrawEveryWay(Bitmap& bitmap) {
  auto same_size = vistamorph::NewDibBitmap(bitmap.Width(), bitmap.Height(),
                                            vistamorph::PixelFormat::Bits24);
  if (vistamorph::Canvas* canvas = same_size->GetCanvas())
    bitmap.Draw(canvas->Handle(), 0, 0);
  auto small =
      vistamorph::NewDibBitmap(37, 23, vistamorph::PixelFormat::Bits24);
  vistamorph::Canvas* canvas = small->GetCanvas();
  Check(canvas != nullptr, "no canvas on a 24-bit target");
  for (auto mode : {vistamorph::gfx::StretchMode::COLORONCOLOR,
                    vistamorph::gfx::StretchMode::HALFTONE}) {
    canvas->SetStretchMode(mode);
    bitmap.StretchDraw(canvas->Handle(), {0, 0, 37, 23});
    bitmap.StretchDraw(canvas->Handle(), {-3, -2, 70, 5});
  }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const double block = DeclaredBlockBytes(data, size);
  if (block > kMaxBlockBytes && block < kRefusedBlockBytes) return 0;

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
  if (int64_t{bitmap.Width()} * bitmap.Height() > kMaxDrawnPixels) return 0;
  DrawEveryWay(bitmap);
  // Drawing may have moved the pixels into a surface; the bytes stay the
  // picture's.
  RoundTrip(bitmap);
  return 0;
}
