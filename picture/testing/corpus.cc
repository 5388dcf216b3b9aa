/*
 * Reads the corpus manifest and its reference images, and holds a loaded bitmap against its
 * manifest row. ReadTable splits the lines into fields, ReadManifest keeps the rows of one format,
 * and such a row is what CheckAgainstRow judges a picture by. Where the row names a reference, the
 * bitmap is drawn into 24 bits and compared pixel by pixel. Corpus paths hang on an environment
 * variable; when the manifest cannot be opened there, the result is no rows rather than an error.
 */
#include "picture/testing/corpus.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "picture/canvas.h"
#include "platform/gfx/draw.h"

namespace vistamorph::testing {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no last field when the text ends in a separator, so it is added here: "a|b|"
  // gives three parts, the last one empty. Empty text gives none.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Text that is no number gives 0, not -1, as atoi does.
int NumberOrMinusOne(const std::string& text) {
  if (text.empty() || text == "-") return -1;
  return std::atoi(text.c_str());
}

}  // namespace

bool CorpusRow::Accepts(const std::string& outcome) const {
  for (const std::string& a : accept) {
    if (a == outcome) return true;
  }
  return false;
}

bool CorpusRow::Heavy() const {
  return note.find("HEAVY") != std::string::npos;
}

void PrintTo(const CorpusRow& row, std::ostream* out) { *out << row.file; }

std::string TestDataDir() {
  const char* dir = std::getenv("VM_TESTDATA");
  return dir == nullptr ? std::string() : std::string(dir);
}

std::string CorpusPath(const std::string& relative) {
  return TestDataDir() + "/" + relative;
}

std::vector<CorpusRow> ReadManifest(const std::string& format) {
  std::vector<CorpusRow> rows;
  for (const std::vector<std::string>& f :
       ReadTable(CorpusPath("MANIFEST.tsv"))) {
    // The note is the tenth field and may be absent; a line with fewer than nine fields is passed
    // over without a word.
    if (f.size() < 9 || f[1] != format) continue;
    CorpusRow row;
    row.file = f[0];
    row.format = f[1];
    row.expected = f[2];
    row.width = NumberOrMinusOne(f[3]);
    row.height = NumberOrMinusOne(f[4]);
    row.ref_ppm = f[5] == "-" ? std::string() : f[5];
    row.tol = NumberOrMinusOne(f[6]);
    row.ref_source = f[7];
    row.accept = Split(f[8], '|');
    if (f.size() > 9) row.note = f[9];
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    rows.push_back(Split(line, '\t'));
  }
  return rows;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string TempPath(const std::string& name) {
  return "/tmp/vm_test_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> RgbRows(Bitmap& bitmap) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      // Rows hold blue first: pixel 1 is in bytes 3 to 5, and its red is byte 5.
      out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return out;
}

bool ReadPnm(const std::string& path, PnmImage* image) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  size_t pos = 0;
  // Skips whitespace and # comments, then takes everything up to the next whitespace, leaving pos
  // on that byte. At the end of the data it gives an empty string, which atoi turns into 0.
  auto token = [&]() -> std::string {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(bytes[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos]))
      t += static_cast<char>(bytes[pos++]);
    return t;
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return false;
  const int channels = magic == "P5" ? 1 : 3;
  int width = std::atoi(token().c_str());
  int height = std::atoi(token().c_str());
  int maxval = std::atoi(token().c_str());
  // Only one byte is skipped, since a first sample of 10 or 32 would look like whitespace too.
  ++pos;  // the one whitespace byte before the samples
  size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) *
                static_cast<size_t>(channels);
  // The signs are tested before need is used, as a negative size wraps to a huge one. The image is
  // filled only after all tests, so a refusal leaves it unchanged.
  if (width <= 0 || height <= 0 || maxval != 255 || bytes.size() < pos + need)
    return false;
  image->width = width;
  image->height = height;
  image->channels = channels;
  image->samples.assign(
      bytes.begin() + static_cast<std::ptrdiff_t>(pos),
      bytes.begin() + static_cast<std::ptrdiff_t>(pos + need));
  return true;
}

bool ReadPpm(const std::string& path, PpmImage* image) {
  PnmImage pnm;
  if (!ReadPnm(path, &pnm) || pnm.channels != 3) return false;
  image->width = pnm.width;
  image->height = pnm.height;
  image->rgb = std::move(pnm.samples);
  return true;
}

std::unique_ptr<Bitmap> DrawTo24(Bitmap& bitmap) {
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(bitmap.Width(), bitmap.Height(), PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) bitmap.Draw(canvas->Handle(), 0, 0);
  return target;
}

std::string CompareWithPpm(Bitmap& bitmap, const PpmImage& reference, int tol) {
  // Must come first: the loops below index both pictures by the reference's size.
  if (bitmap.Width() != reference.width ||
      bitmap.Height() != reference.height) {
    std::ostringstream out;
    out << "size " << bitmap.Width() << "x" << bitmap.Height() << ", reference "
        << reference.width << "x" << reference.height;
    return out.str();
  }
  std::unique_ptr<Bitmap> drawn = DrawTo24(bitmap);
  std::ostringstream first;
  long differing = 0;
  for (int y = 0; y < reference.height; ++y) {
    const uint8_t* row = drawn->ScanLine(y);
    for (int x = 0; x < reference.width; ++x) {
      const uint8_t* want =
          &reference.rgb[(static_cast<size_t>(y) * reference.width + x) * 3];
      const uint8_t got[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
      bool same = true;
      for (int c = 0; c < 3; ++c) {
        // With tol 2, 10 against 13 differs and 11 against 13 does not. A tol of -1, a "-" in the
        // manifest, makes even equal pixels differ, so a row with a reference needs a tolerance.
        if (std::abs(got[c] - want[c]) > tol) same = false;
      }
      if (!same && differing++ == 0) {
        first << "pixel (" << x << ", " << y << ") is " << int{got[0]} << ","
              << int{got[1]} << "," << int{got[2]} << ", reference "
              << int{want[0]} << "," << int{want[1]} << "," << int{want[2]};
      }
    }
  }
  if (differing == 0) return {};
  return first.str() + " (" + std::to_string(differing) + " pixels differ)";
}

// gtest allows only letters, digits and underscores here, and names must be unique: "a-1.bmp" and
// "a_1.bmp" would both become "a_1_bmp".
std::string RowName(const ::testing::TestParamInfo<CorpusRow>& info) {
  std::string name;
  for (char c : info.param.file)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// A high-water mark that never falls, so the difference of two calls shows only growth beyond the
// earlier peak.
long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void CheckAgainstRow(const CorpusRow& row, Bitmap* bitmap,
                     long peak_rss_before_kb) {
  if (bitmap == nullptr || bitmap->IsEmpty()) {
    EXPECT_TRUE(row.Accepts("refused"))
        << "refused; the manifest says " << row.expected;
    return;
  }
  EXPECT_TRUE(row.Accepts("loads") || row.Accepts("loads-partial"))
      << "loaded; the manifest says " << row.expected;
  if (row.width > 0) {
    EXPECT_EQ(bitmap->Width(), row.width);
    EXPECT_EQ(bitmap->Height(), row.height);
  }
  // Heavy rows with a starting figure end here, before anything is drawn, because drawing reads
  // the pixels and could bring the reserved block into memory. The limit is 256 MiB over the
  // earlier peak.
  if (row.Heavy() && peak_rss_before_kb >= 0) {
    // A huge declared picture: the block is reserved, not touched.
    EXPECT_LT(PeakRssKb() - peak_rss_before_kb, 256 * 1024)
        << "KiB of peak memory";
    return;
  }
  if (!row.ref_ppm.empty()) {
    PpmImage reference;
    ASSERT_TRUE(ReadPpm(CorpusPath(row.ref_ppm), &reference));
    EXPECT_EQ(CompareWithPpm(*bitmap, reference, row.tol), "");
    return;
  }
  auto target = NewDibBitmap(64, 48, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  ASSERT_NE(canvas, nullptr);
  bitmap->Draw(canvas->Handle(), 0, 0);
  // No pixels are checked here; getting through both stretch modes is the test.
  for (gfx::StretchMode mode :
       {gfx::StretchMode::COLORONCOLOR, gfx::StretchMode::HALFTONE}) {
    canvas->SetStretchMode(mode);
    bitmap->StretchDraw(canvas->Handle(), {0, 0, 64, 48});
  }
}

}  // namespace vistamorph::testing
