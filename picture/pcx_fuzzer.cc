// ReadPcx on arbitrary bytes; a loaded picture is drawn so that rows the
// reader filled wrongly show up too.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/canvas.h"
#include "picture/pcx.h"
#include "picture/stream.h"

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
  auto target =
      vistamorph::NewDibBitmap(16, 16, vistamorph::PixelFormat::Bits24);
  vistamorph::Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) bitmap->StretchDraw(canvas->Handle(), {0, 0, 16, 16});
  return 0;
}
