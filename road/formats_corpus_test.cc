// The PNG, WebP and GIF files of the corpus against their manifest: each
// file's outcome, size and pixels as an independent decoder gives them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif/gif.h"
#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/testing/corpus.h"
#include "png/png.h"
#include "road/picture_stream.h"
#include "road/road.h"
#include "webp/webp.h"

namespace vistamorph {
namespace {

// One manifest row. A width and height of -1 and a digest of "-" mean the manifest gives no value,
// and the test then skips that check.
struct Row {
  std::string file, format, expected;
  int width = -1, height = -1;
  std::string digest, accept, note;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its file name
// instead of the struct's bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

std::vector<Row> ReadRows() {
  std::vector<Row> rows;
  for (const std::vector<std::string>& f :
       testing::ReadTable(testing::CorpusPath("formats/MANIFEST.tsv"))) {
    // Column eight, f[7], is read below, so shorter lines are dropped; only the ninth, the note,
    // may be absent.
    if (f.size() < 8) continue;
    Row row;
    row.file = f[0];
    row.format = f[1];
    row.expected = f[2];
    row.width = f[3] == "-" ? -1 : std::stoi(f[3]);
    row.height = f[4] == "-" ? -1 : std::stoi(f[4]);
    row.digest = f[5];
    // The bars at both ends let the test search for a whole outcome: "|loads-partial|" does not
    // contain "|loads|".
    row.accept = "|" + f[7] + "|";
    row.note = f.size() > 8 ? f[8] : "";
    rows.push_back(row);
  }
  return rows;
}

// FNV-1a 64 over red, green and blue, top row first: the manifest's digest.
std::string Digest(Bitmap& picture) {
  uint64_t h = 0xcbf29ce484222325u;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.ScanLine(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      // Pixels are read as three bytes stored blue, green, red, so the picture must be 24-bit;
      // indices 2, 1, 0 feed red first.
      for (int c : {2, 1, 0}) {
        h = (h ^ row[3 * x + c]) * 0x100000001b3u;
      }
    }
  }
  // Sixteen hex digits and the terminator; leading zeros are kept, so the text compares equal to
  // the manifest's.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(h));
  return text;
}

// Picks the decoder by the manifest's format column, not by the file's bytes; sniffing is checked
// separately at the end of the test.
PictureResult Read(const Row& row, const std::string& path) {
  std::unique_ptr<FileStream> file = FileStream::OpenRead(path);
  if (row.format == "png") return png::Read(*file);
  if (row.format == "webp") return webp::Read(*file);
  if (row.format == "gif") return gif::Read(*file);
  return Failure{"no reader for " + row.format};
}

class FormatsCorpusTest : public ::testing::TestWithParam<Row> {};

TEST_P(FormatsCorpusTest, AsTheManifestSays) {
  const Row& row = GetParam();
  const std::string path = testing::CorpusPath("formats/" + row.file);
  PictureResult decoded = Read(row, path);
  const bool loaded = decoded.ok();
  const std::string outcome = !loaded             ? "refused"
                              : decoded.partial() ? "loads-partial"
                                                  : "loads";
  EXPECT_NE(row.accept.find("|" + outcome + "|"), std::string::npos)
      << outcome << " (" << decoded.reason() << "); expected " << row.expected
      << ": " << row.note;
  // A refused file has no picture to measure, so only its reason is checked.
  if (!loaded) {
    EXPECT_FALSE(decoded.reason().empty());
    return;
  }
  if (row.width >= 0) {
    EXPECT_EQ(decoded.value()->Width(), row.width);
    EXPECT_EQ(decoded.value()->Height(), row.height);
  }
  if (row.digest != "-") {
    EXPECT_EQ(Digest(*decoded.value()), row.digest);
  }
  // The loader takes every such file by its first bytes, whatever its name.
  const PictureFormat* sniffed = road::FormatOfFile(path);
  ASSERT_NE(sniffed, nullptr);
  EXPECT_EQ(sniffed->code, row.format);
}

// GoogleTest allows only letters, digits and underscores in these names, and each must be unique:
// "a-b.png" becomes "a_b_png", as "a_b.png" would.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (char c : info.param.file) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FormatsCorpusTest,
                         ::testing::ValuesIn(ReadRows()), RowName);
// An empty row list yields no cases; without this line GoogleTest would report that as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FormatsCorpusTest);

}  // namespace
}  // namespace vistamorph
