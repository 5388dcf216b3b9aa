// The TIFF reader on arbitrary bytes, through a stream as the road gives it:
// its rows, a strip at a time, are those of one raster of the whole page.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/stream.h"
#include "picture/testing/fuzz_decoded.h"
#include "tiff/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace testing = vistamorph::testing;
  vistamorph::MemoryStream stream;
  stream.SetSize(static_cast<int64_t>(size));
  if (size > 0) std::memcpy(stream.Memory(), data, size);
  vistamorph::PictureResult decoded = vistamorph::tiff::Read(stream);
  testing::CheckDecoded(decoded);
  if (!testing::CheapToReadAgain(decoded)) return 0;
  const testing::Summary whole = testing::Summarize(decoded);
  decoded = vistamorph::Failure{};
  stream.SetPosition(0);
  vistamorph::PictureResult raster =
      vistamorph::tiff::ReadThroughRaster(stream);
  if (!(testing::Summarize(raster) == whole)) __builtin_trap();
  raster = vistamorph::Failure{};
  stream.SetPosition(0);
  testing::SummarySink rows;
  const vistamorph::Result<> given = vistamorph::tiff::ReadRows(stream, rows);
  if (!(rows.Finish(given) == whole)) __builtin_trap();
  return 0;
}
