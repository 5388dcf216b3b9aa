// Test helpers for the readers that hand their rows through a RowSink: a
// sink that records what it is given and checks the order as it comes, and
// the check that a row read gave what the whole decode gives.
#ifndef VISTAMORPH_PICTURE_TESTING_ROWS_CHECK_H_
#define VISTAMORPH_PICTURE_TESTING_ROWS_CHECK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/decoded.h"
#include "picture/result.h"
#include "picture/rows.h"
#include "picture/stream.h"

namespace vistamorph::testing {

// Records the rows as red, green and blue, top down; any call out of order
// (rows before Begin, a row twice or skipped, Begin twice) is kept as a
// fault. With `stop_after` set, refuses the block that brings that many
// rows, and faults on any call after.
class RecordingSink : public RowSink {
 public:
  explicit RecordingSink(int32_t stop_after = -1) : stop_after_(stop_after) {}
  bool Begin(const RowShape& shape) override;
  bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override;

  bool begun() const { return begun_; }
  const RowShape& shape() const { return shape_; }
  int32_t rows() const { return next_; }
  const std::vector<uint8_t>& rgb() const { return rgb_; }
  const std::string& fault() const { return fault_; }

 private:
  int32_t stop_after_;
  bool begun_ = false, stopped_ = false;
  RowShape shape_;
  int32_t next_ = 0;
  std::vector<uint8_t> rgb_;
  std::string fault_;
};

// Expects the row read's outcome (failure, partial, reason) to be the whole
// decode's, and, where there is a picture, every row of it handed on in
// order, byte for byte.
void ExpectRowsOfWhole(const Result<>& read, const RecordingSink& sink,
                       PictureResult& whole);

// A memory stream holding the bytes, at its start.
std::unique_ptr<Stream> StreamOf(const std::vector<uint8_t>& bytes);

// The corpus files below `folder` whose extension (small letters, the dot
// included) is one of `extensions`, sorted.
std::vector<std::string> CorpusFiles(const std::vector<std::string>& extensions,
                                     const std::string& folder = "");

// For every corpus file of the extensions, whole and cut to three lengths
// (inside the pixels for most): `read_rows` and `decode` on the same bytes
// give the same outcome and rows. Returns how many files gave a picture.
int ExpectRowsOfWholeOverCorpus(
    const std::vector<std::string>& extensions,
    const std::function<Result<>(Stream&, RowSink&)>& read_rows,
    const std::function<PictureResult(Stream&)>& decode);

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_PICTURE_TESTING_ROWS_CHECK_H_
