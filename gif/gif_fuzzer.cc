// The GIF reader on arbitrary bytes, in memory and from a stream that gives
// a few bytes at a time, whole and row by row: all say the same.
#include <cstddef>
#include <cstdint>

#include "gif/gif.h"
#include "picture/testing/fuzz_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace testing = vistamorph::testing;
  vistamorph::PictureResult decoded = vistamorph::gif::Decode(data, size);
  testing::CheckDecoded(decoded);
  if (size == 0 || !testing::CheapToReadAgain(decoded)) return 0;
  const testing::Summary whole = testing::Summarize(decoded);
  decoded = vistamorph::Failure{};
  testing::TrickleStream stream(data, size);
  vistamorph::PictureResult read = vistamorph::gif::Read(stream);
  if (!(testing::Summarize(read) == whole)) __builtin_trap();
  read = vistamorph::Failure{};
  testing::TrickleStream again(data, size);
  testing::SummarySink rows;
  const vistamorph::Result<> given = vistamorph::gif::ReadRows(again, rows);
  if (!(rows.Finish(given) == whole)) __builtin_trap();
  return 0;
}
