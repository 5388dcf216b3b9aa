// ReadPcx on arbitrary bytes, its rows picked apart against the whole read;
// a loaded picture is drawn so that rows the
// reader filled wrongly show up too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/canvas.h"
#include "picture/pcx.h"
#include "picture/stream.h"
#include "platform/gfx/sample.h"

namespace {

// Rows picked out of the file, and a 24-bit picture sampled while read, are
// the whole picture's rows and pixels byte for byte.
void PickedRows(const uint8_t* data, size_t size, vistamorph::Bitmap& whole) {
  vistamorph::MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  vistamorph::PcxRows rows;
  if (!rows.Open(stream).ok()) __builtin_trap();
  if (whole.Height() < 2) return;  // one row: nothing to pick apart
  const int32_t count = std::min(23, whole.Height() - 1);
  const std::vector<int32_t> picked =
      vistamorph::gfx::CentreRows(count, 0, whole.Height());
  if (rows.Is24Bit()) {
    constexpr int32_t kWidth = 37;
    auto sampled = rows.ReadSampled24(kWidth, count);
    if (!sampled.ok()) __builtin_trap();
    for (int32_t t = 0; t < count; ++t) {
      const uint8_t* from = whole.ScanLine(picked[static_cast<size_t>(t)]);
      const uint8_t* to = sampled.value()->ScanLine(t);
      for (int32_t x = 0; x < kWidth; ++x) {
        const int64_t source =
            vistamorph::gfx::CentreIndex(x, kWidth, whole.Width());
        if (std::memcmp(to + 3 * x, from + 3 * source, 3) != 0)
          __builtin_trap();
      }
    }
    return;
  }
  auto part = rows.ReadRows(picked);
  if (!part.ok() || part.value()->Height() != count) __builtin_trap();
  for (int32_t t = 0; t < count; ++t) {
    if (std::memcmp(part.value()->ScanLine(t),
                    whole.ScanLine(picked[static_cast<size_t>(t)]),
                    static_cast<size_t>(whole.ScanLineSize())) != 0)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  vistamorph::Result<std::unique_ptr<vistamorph::Bitmap>> read =
      vistamorph::ReadPcx(stream);
  // A read gives the whole picture or none, and says why only when none.
  if (read.partial() || read.ok() == !read.reason().empty()) __builtin_trap();
  if (!read.ok()) {
    if (stream.Position() != 0 || stream.Size() != static_cast<int64_t>(size))
      __builtin_trap();
    return 0;
  }
  vistamorph::Bitmap* bitmap = read.value().get();
  if (bitmap == nullptr || bitmap->IsEmpty()) __builtin_trap();
  PickedRows(data, size, *bitmap);
  auto target =
      vistamorph::NewDibBitmap(16, 16, vistamorph::PixelFormat::Bits24);
  vistamorph::Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) bitmap->StretchDraw(canvas->Handle(), {0, 0, 16, 16});
  return 0;
}
