// PcxImage::LoadFromStream on arbitrary bytes; a loaded picture is drawn so
// that rows the reader filled wrongly show up too.
#include <cstddef>
#include <cstdint>

#include "picture/canvas.h"
#include "picture/pcx.h"
#include "picture/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  vistamorph::PcxImage pcx;
  bool ok = pcx.LoadFromStream(stream);
  vistamorph::Bitmap* bitmap = pcx.GetBitmap();
  if (ok != (bitmap != nullptr)) __builtin_trap();
  if (!ok) {
    if (stream.Position() != 0 || stream.Size() != static_cast<int64_t>(size))
      __builtin_trap();
    return 0;
  }
  auto target =
      vistamorph::NewDibBitmap(16, 16, vistamorph::PixelFormat::Bits24);
  vistamorph::Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) bitmap->StretchDraw(canvas->Handle(), {0, 0, 16, 16});
  return 0;
}
