// The HEIC, AVIF and TIFF files of the corpus against their manifest, read
// as the window program's loader reads them: each file's outcome, size and
// pixels within one level of heif-convert's or tiff2rgba's, or a refusal
// with a reason where that decoder refuses the file. The converter reads a
// HEIC and an AVIF named .jpg by their content.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/testing/corpus.h"
#include "png/png.h"
#include "road/formats.h"
#include "road/road.h"

namespace vistamorph {
namespace {

struct Row {
  std::string file, format, expected;
  int width = -1, height = -1;
  std::string ref, accept, note;
  int tol = 0;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

std::string Camera(const std::string& relative) {
  return testing::CorpusPath("camera/" + relative);
}

std::vector<Row> ReadRows() {
  std::vector<Row> rows;
  for (const std::vector<std::string>& f :
       testing::ReadTable(Camera("MANIFEST.tsv"))) {
    if (f.size() < 9) continue;
    Row row;
    row.file = f[0];
    row.format = f[1];
    row.expected = f[2];
    row.width = f[3] == "-" ? -1 : std::stoi(f[3]);
    row.height = f[4] == "-" ? -1 : std::stoi(f[4]);
    row.ref = f[5];
    row.tol = f[6] == "-" ? 0 : std::stoi(f[6]);
    row.accept = "|" + f[8] + "|";
    row.note = f.size() > 9 ? f[9] : "";
    rows.push_back(row);
  }
  return rows;
}

// FNV-1a 64 over red, green and blue, top row first.
std::string Digest(const std::vector<uint8_t>& rgb) {
  uint64_t h = 0xcbf29ce484222325u;
  for (uint8_t c : rgb) h = (h ^ c) * 0x100000001b3u;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(h));
  return text;
}

// The reference PNG as rows of red, green and blue.
bool ReadReference(const std::string& path, testing::PpmImage* image) {
  std::unique_ptr<FileStream> file = FileStream::OpenRead(path);
  PictureResult decoded = png::Read(*file);
  if (!decoded.ok() || decoded.partial()) return false;
  image->width = decoded.value()->Width();
  image->height = decoded.value()->Height();
  image->rgb = testing::RgbRows(*decoded.value());
  return true;
}

// Where the reference is: a PNG, or the digest of one we match exactly.
void ExpectReference(const Row& row, Bitmap& picture) {
  if (row.ref == "-") return;
  if (row.ref.rfind("fnv:", 0) == 0) {
    EXPECT_EQ(Digest(testing::RgbRows(picture)), row.ref.substr(4));
    return;
  }
  testing::PpmImage reference;
  ASSERT_TRUE(ReadReference(Camera(row.ref), &reference)) << row.ref;
  EXPECT_EQ(testing::CompareWithPpm(picture, reference, row.tol), "");
}

class CameraCorpusTest : public ::testing::TestWithParam<Row> {};

TEST_P(CameraCorpusTest, AsTheReferenceDecoderReadsIt) {
  const Row& row = GetParam();
  const std::string path = Camera(row.file);
  // Chosen by content, whatever the name says.
  const PictureFormat* sniffed = road::FormatOfFile(path);
  ASSERT_NE(sniffed, nullptr);
  if (row.file.find("empty") == std::string::npos &&
      row.file.find("header-only") == std::string::npos) {
    std::ifstream in(path, std::ios::binary);
    uint8_t first[kMagicBytes] = {};
    in.read(reinterpret_cast<char*>(first), sizeof first);
    EXPECT_EQ(FormatOfContent(first, static_cast<size_t>(in.gcount())),
              sniffed);
  }
  // HEIC and AVIF rows are read by the same reader, whichever the brand.
  EXPECT_EQ(sniffed->code == "tiff", row.format == "tiff");

  Result<std::unique_ptr<Bitmap>> decoded = road::LoadPicture(path);
  const std::string outcome = !decoded.ok()       ? "refused"
                              : decoded.partial() ? "loads-partial"
                                                  : "loads";
  EXPECT_NE(row.accept.find("|" + outcome + "|"), std::string::npos)
      << outcome << " (" << decoded.reason() << "); expected " << row.expected
      << ": " << row.note;
  if (!decoded.ok()) {
    EXPECT_FALSE(decoded.reason().empty());
    return;
  }
  Bitmap& picture = *decoded.value();
  if (row.width >= 0) {
    EXPECT_EQ(picture.Width(), row.width);
    EXPECT_EQ(picture.Height(), row.height);
  }
  ExpectReference(row, picture);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (char c : info.param.file) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CameraCorpusTest,
                         ::testing::ValuesIn(ReadRows()), RowName);

TEST(CameraCorpusTest, TheManifestCoversEachFormat) {
  int heic = 0, avif = 0, tiff = 0;
  for (const Row& row : ReadRows()) {
    heic += row.format == "heic";
    avif += row.format == "avif";
    tiff += row.format == "tiff";
  }
  EXPECT_GT(heic, 20);
  EXPECT_GT(avif, 10);
  EXPECT_GT(tiff, 60);
}

// The converter is handed a phone's HEIC and an AVIF saved as .jpg, and
// writes each at its own size exactly as the reference shows it.
TEST(CameraConverterTest, ReadsHeicAndAvifNamedJpgByContent) {
  const char* convert = std::getenv("VM_CONVERT");
  ASSERT_NE(convert, nullptr);
  namespace fs = std::filesystem;
  const fs::path folder = testing::TempPath("camera-named-jpg");
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* file :
       {"heif/RGB_8__29x100.heif", "avif/Link-U_kimono.rotate90.avif"}) {
    SCOPED_TRACE(file);
    Row row;
    for (const Row& r : ReadRows()) {
      if (r.file == file) row = r;
    }
    ASSERT_EQ(row.file, file);
    const fs::path input = folder / "photo.jpg";
    fs::copy_file(Camera(file), input, fs::copy_options::overwrite_existing);
    const fs::path output = folder / "photo.png";
    const std::string command = std::string(convert) + " --force -f png -s " +
                                std::to_string(row.width) + "x" +
                                std::to_string(row.height) + " -o '" +
                                output.string() + "' '" + input.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    Result<std::unique_ptr<Bitmap>> written =
        road::LoadPicture(output.string());
    ASSERT_TRUE(written.ok()) << written.reason();
    ExpectReference(row, *written.value());
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vistamorph
