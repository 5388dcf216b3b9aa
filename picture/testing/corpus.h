// Test helpers for the shared picture corpus: the manifest rows, reference
// PPMs, and comparing a bitmap with a reference. For tests only.
#ifndef VISTAMORPH_PICTURE_TESTING_CORPUS_H_
#define VISTAMORPH_PICTURE_TESTING_CORPUS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/result.h"

namespace vistamorph::testing {

// One row of MANIFEST.tsv. Sizes and tolerance are -1 where the row has "-".
struct CorpusRow {
  std::string file;
  std::string format;
  std::string expected;
  int width = -1;
  int height = -1;
  std::string ref_ppm;  // empty for "-"
  int tol = -1;
  std::string ref_source;
  std::vector<std::string> accept;
  std::string note;

  bool Accepts(const std::string& outcome) const;
  // Huge pictures: test only for no crash and bounded memory.
  bool Heavy() const;
};

// gtest prints a row by its file name, not as raw bytes.
void PrintTo(const CorpusRow& row, std::ostream* out);
// A test name made of the row's file name.
std::string RowName(const ::testing::TestParamInfo<CorpusRow>& info);

// The process's peak resident memory so far, in KiB.
long PeakRssKb();

// Checks a loaded or refused picture (none or empty) against its row: the
// outcome, the size, and the reference within the row's tolerance; without a
// reference, drawing 1:1 and scaled must still be safe. For a heavy row with
// `peak_rss_before_kb` given, only that memory stayed bounded.
void CheckAgainstRow(const CorpusRow& row, Bitmap* bitmap,
                     long peak_rss_before_kb = -1);

// $VM_TESTDATA, or empty when unset.
std::string TestDataDir();
// The rows of `format` ("bmp", "pcx", "ico", "jpeg"); empty when the manifest
// cannot be read.
std::vector<CorpusRow> ReadManifest(const std::string& format);
// A path below the corpus folder.
std::string CorpusPath(const std::string& relative);

struct PpmImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top-down, red, green, blue
};
// Binary P5 (gray) or P6 (red, green, blue) with maxval 255, as djpeg and
// the corpus write them; false otherwise.
struct PnmImage {
  int width = 0;
  int height = 0;
  int channels = 0;              // 1 or 3
  std::vector<uint8_t> samples;  // rows top-down
};
bool ReadPnm(const std::string& path, PnmImage* image);
// P6 only.
bool ReadPpm(const std::string& path, PpmImage* image);

// The bitmap drawn 1:1 into a fresh 24-bit bitmap of its size (what a
// viewer would show).
std::unique_ptr<Bitmap> DrawTo24(Bitmap& bitmap);

// Empty when every channel of every pixel is within `tol` of the reference;
// otherwise a description of the size mismatch or the first pixel that
// differs, and how many do.
std::string CompareWithPpm(Bitmap& bitmap, const PpmImage& reference, int tol);

// The whole file, or empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// The rows of a tab-separated manifest, its first line (the column names)
// left out, each row its fields.
std::vector<std::vector<std::string>> ReadTable(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A path in the temporary folder named for this process, so that runs side
// by side never share it.
std::string TempPath(const std::string& name);

// Red, green and blue of every pixel of a 24-bit picture, top row first.
std::vector<uint8_t> RgbRows(Bitmap& bitmap);

// The bytes of an encoding that must succeed: a failure fails the test.
inline std::vector<uint8_t> Encoded(
    const Result<std::vector<uint8_t>>& encoded) {
  EXPECT_TRUE(encoded.ok()) << encoded.reason();
  return encoded.ok() ? encoded.value() : std::vector<uint8_t>{};
}

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_PICTURE_TESTING_CORPUS_H_
