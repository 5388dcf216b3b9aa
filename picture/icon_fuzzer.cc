// ReadIcon on arbitrary bytes, and the loaded icon composed on white as the
// loader does it.
#include <cstddef>
#include <cstdint>

#include "picture/icon.h"
#include "picture/stream.h"
#include "platform/gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vistamorph::MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  vistamorph::Icon icon;
  vistamorph::Result<> read = vistamorph::ReadIcon(stream, icon);
  const bool ok = read.ok();
  // A reason only for a failure; the stream never grows, and a failed read
  // leaves it where it was.
  if (read.partial() || ok == !read.reason().empty()) __builtin_trap();
  if (stream.Size() != static_cast<int64_t>(size)) __builtin_trap();
  if (ok == icon.IsEmpty() || (!ok && stream.Position() != 0)) __builtin_trap();
  auto surface = icon.ToBitmapSurface(0xFFFFFF);
  if (ok != (surface != nullptr)) __builtin_trap();
  if (surface != nullptr &&
      (surface->Width() != icon.Size() || surface->Height() != icon.Size()))
    __builtin_trap();
  return 0;
}
