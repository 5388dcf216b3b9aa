// The PNG reader on arbitrary bytes, from memory and through a stream, whole
// and row by row, which must all give the same; a picture is written again
// too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "picture/stream.h"
#include "picture/testing/fuzz_decoded.h"
#include "png/png.h"

// Decodes the input from memory first and holds every later read to that result. A difference in
// outcome, reason, size or pixels traps, which the fuzzer records as a crash. The input needs no
// valid form, since a refusal is a result to compare too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace testing = vistamorph::testing;
  vistamorph::PictureResult decoded = vistamorph::png::Decode(data, size);
  vistamorph::Bitmap* picture = testing::CheckDecoded(decoded);
  // An empty stream gives a reason of its own, "is empty", so empty input is not compared.
  if (size > 0) {
    vistamorph::MemoryStream stream;
    stream.Write(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    vistamorph::PictureResult streamed = vistamorph::png::Read(stream);
    // Past this check both reads succeeded or both failed, which streamed.value() below relies on.
    if (streamed.ok() != decoded.ok() || streamed.reason() != decoded.reason())
      __builtin_trap();
    if (picture != nullptr) {
      vistamorph::Bitmap& other = *streamed.value();
      if (other.Width() != picture->Width() ||
          other.Height() != picture->Height()) {
        __builtin_trap();
      }
      for (int32_t y = 0; y < picture->Height(); ++y) {
        // Three bytes a pixel: a row 5 wide compares 15 bytes, without any padding after them.
        if (std::memcmp(other.ScanLine(y), picture->ScanLine(y),
                        static_cast<size_t>(picture->Width()) * 3) != 0) {
          __builtin_trap();
        }
      }
    }
  }
  if (size > 0 && testing::CheapToReadAgain(decoded)) {
    vistamorph::MemoryStream stream;
    stream.Write(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    testing::SummarySink rows;
    const vistamorph::Result<> given = vistamorph::png::ReadRows(stream, rows);
    if (!(rows.Finish(given) == testing::Summarize(decoded))) __builtin_trap();
  }
  if (picture != nullptr && testing::SmallEnoughToWrite(*picture)) {
    if (!vistamorph::png::Encode(*picture).ok()) __builtin_trap();
  }
  return 0;
}
