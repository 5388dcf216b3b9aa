/*
 * Checks that a picture read row by row comes out the same as one decoded whole. A recording sink
 * gathers the blocks it is given into one run of red, green and blue bytes and keeps a fault text
 * when a call breaks the order. The comparison then sets that record and the read's outcome
 * against the decoded bitmap. The corpus check drives this over the matching files, whole and cut
 * short, giving both readers the same bytes.
 */
#include "picture/testing/rows_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "picture/testing/corpus.h"

namespace vistamorph::testing {

bool RecordingSink::Begin(const RowShape& shape) {
  if (begun_ && fault_.empty()) fault_ = "Begin twice";
  begun_ = true;
  shape_ = shape;
  if (shape.format != PixelFormat::Bits24 && fault_.empty()) {
    fault_ = "rows not 24-bit";
  }
  // A fault does not refuse the shape here; it makes the next Rows call return false.
  return true;
}

bool RecordingSink::Rows(int32_t first_row, int32_t count, const uint8_t* rows,
                         ptrdiff_t stride) {
  if (fault_.empty()) {
    if (!begun_) fault_ = "rows before Begin";
    if (stopped_) fault_ = "rows after a stop";
    // Subtracting from the height avoids the overflow that first_row + count could have. With
    // height 10 and 8 rows taken, 2 more fit and 3 are a fault.
    if (first_row != next_ || count < 1 || count > shape_.height - next_) {
      fault_ = "rows " + std::to_string(first_row) + " + " +
               std::to_string(count) + " after " + std::to_string(next_);
    }
  }
  if (!fault_.empty()) return false;
  for (int32_t k = 0; k < count; ++k, rows += stride) {
    for (int32_t x = 0; x < shape_.width; ++x) {
      // The input holds blue, green, red. Only 3 * width bytes of a row are read, so padding
      // within the stride stays out of the record.
      rgb_.push_back(rows[3 * x + 2]);
      rgb_.push_back(rows[3 * x + 1]);
      rgb_.push_back(rows[3 * x]);
    }
  }
  next_ += count;
  // The refused block is already recorded: with a stop after 5 and blocks of 4 rows, the second
  // makes 8 and returns false.
  if (stop_after_ >= 0 && next_ >= stop_after_) {
    stopped_ = true;
    return false;
  }
  return true;
}

void ExpectRowsOfWhole(const Result<>& read, const RecordingSink& sink,
                       PictureResult& whole) {
  EXPECT_EQ(sink.fault(), "");
  ASSERT_EQ(read.ok(), whole.ok()) << read.reason() << " | " << whole.reason();
  EXPECT_EQ(read.reason(), whole.reason());
  // Where both fail alike, rows handed on before the failure are not compared.
  if (!whole.ok()) return;
  EXPECT_EQ(read.partial(), whole.partial());
  Bitmap& picture = *whole.value();
  EXPECT_EQ(sink.shape().width, picture.Width());
  EXPECT_EQ(sink.shape().height, picture.Height());
  ASSERT_EQ(sink.rows(), picture.Height());
  EXPECT_TRUE(sink.rgb() == RgbRows(picture)) << "the rows differ";
}

std::unique_ptr<Stream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<MemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, where a reader would find nothing.
  stream->Seek(0, Stream::kFromBeginning);
  return stream;
}

std::vector<std::string> CorpusFiles(const std::vector<std::string>& extensions,
                                     const std::string& folder) {
  std::vector<std::string> files;
  const std::string root = TestDataDir();
  if (root.empty()) return files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root + "/" + folder)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() &&
        std::find(extensions.begin(), extensions.end(), extension) !=
            extensions.end()) {
      files.push_back(entry.path().string());
    }
  }
  // Directory iteration has no fixed order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

int ExpectRowsOfWholeOverCorpus(
    const std::vector<std::string>& extensions,
    const std::function<Result<>(Stream&, RowSink&)>& read_rows,
    const std::function<PictureResult(Stream&)>& decode) {
  int pictures = 0;
  for (const std::string& file : CorpusFiles(extensions)) {
    const std::vector<uint8_t> whole = ReadFileBytes(file);
    for (size_t length : {whole.size(), whole.size() * 3 / 4, whole.size() / 2,
                          whole.size() - 1}) {
      SCOPED_TRACE(file + " cut to " + std::to_string(length));
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + length);
      RecordingSink sink;
      // Each reader gets its own stream at the start. It is gone after the statement, so neither
      // result may refer to it.
      const Result<> read = read_rows(*StreamOf(bytes), sink);
      PictureResult want = decode(*StreamOf(bytes));
      ExpectRowsOfWhole(read, sink, want);
      // Each length counts by itself, so one file can add up to four.
      if (want.ok()) ++pictures;
    }
  }
  return pictures;
}

}  // namespace vistamorph::testing
