// The TIFF reader on files made here: declared sizes past the limit, chains
// of directories, a directory that points at itself, damaged strips, and a
// file that starts partway into its stream. The corpus test
// (road/camera_corpus_test.cc) holds it to tiff2rgba's pixels.
#include "tiff/tiff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picture/stream.h"
#include "picture/testing/corpus.h"
#include "picture/testing/rows_check.h"

namespace vistamorph {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct Page {
  uint32_t width = 2, height = 2;
  uint32_t rows_per_strip = 2;
  // Grey samples, one strip; none for a strip that lies past the file.
  std::vector<uint8_t> pixels = {0, 80, 160, 240};
  uint32_t strip_bytes = 4;  // as declared
};

// A little-endian grey TIFF of `pages` chained directories; the last one's
// next offset ends the chain, or with `loop` points back at itself.
std::vector<uint8_t> Tiff(const std::vector<Page>& pages, bool loop = false) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (size_t p = 0; p < pages.size(); ++p) {
    const Page& page = pages[p];
    const uint32_t ifd = static_cast<uint32_t>(out.size());
    const uint16_t entries = 9;
    const uint32_t data = ifd + 2 + entries * 12 + 4;
    Put16(out, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
      Put16(out, tag);
      Put16(out, type);
      Put32(out, 1);
      Put32(out, type == 3 ? value & 0xFFFF : value);
    };
    entry(256, 4, page.width);
    entry(257, 4, page.height);
    entry(258, 3, 8);                                      // bits per sample
    entry(259, 3, 1);                                      // no compression
    entry(262, 3, 1);                                      // black is zero
    entry(273, 4, page.pixels.empty() ? 1u << 30 : data);  // strip offset
    entry(277, 3, 1);                                      // one sample a pixel
    entry(278, 4, page.rows_per_strip);
    entry(279, 4, page.strip_bytes);
    const uint32_t next = data + static_cast<uint32_t>(page.pixels.size());
    const bool last = p + 1 == pages.size();
    Put32(out, last ? (loop ? ifd : 0) : next);
    out.insert(out.end(), page.pixels.begin(), page.pixels.end());
  }
  return out;
}

PictureResult ReadBytes(const std::vector<uint8_t>& bytes, size_t prefix = 0) {
  MemoryStream stream;
  stream.SetSize(static_cast<int64_t>(prefix + bytes.size()));
  if (!bytes.empty()) {
    std::memcpy(stream.Memory() + prefix, bytes.data(), bytes.size());
  }
  stream.SetPosition(static_cast<int64_t>(prefix));
  return tiff::Read(stream);
}

TEST(TiffTest, ReadsTheFirstPageFromWhereTheStreamStands) {
  for (size_t prefix : {0, 5}) {
    PictureResult read = ReadBytes(Tiff({Page{}}), prefix);
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_FALSE(read.partial());
    EXPECT_EQ(testing::RgbRows(*read.value()),
              (std::vector<uint8_t>{0, 0, 0, 80, 80, 80, 160, 160, 160, 240,
                                    240, 240}))
        << prefix;
  }
}

// Hostile files end within the bounds the other readers keep, and libtiff
// prints nothing of what it finds: it is all in the reason.
TEST(TiffTest, HostileFilesEndQuicklyWithAReason) {
  Page huge;
  huge.width = huge.height = huge.rows_per_strip = 100000;
  std::vector<Page> thousand(1000);
  thousand[0].width = 1;
  thousand[0].height = 4;
  thousand[0].rows_per_strip = 4;
  Page damaged;
  damaged.pixels.clear();  // the strip lies past the end
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* outcome;  // "refused", "loads" or "loads-partial"
    std::string reason;
  } cases[] = {
      {"100000 x 100000 in one strip", Tiff({huge}), "refused",
       "100000 x 100000 is larger than the memory limit"},
      {"1,000 directories", Tiff(thousand), "loads", ""},
      {"a directory pointing at itself", Tiff({Page{}}, true), "loads", ""},
      {"a strip past the end", Tiff({damaged}), "loads-partial", "TIFF error"},
      {"the header only",
       {'I', 'I', 42, 0, 8, 0, 0, 0},
       "refused",
       "TIFF error"},
      {"BigTIFF's header only",
       {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0},
       "refused",
       "TIFF error"},
      {"empty", {}, "refused", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long peak_before = testing::PeakRssKb();
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    PictureResult read = ReadBytes(c.bytes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(2));
    EXPECT_LT(testing::PeakRssKb() - peak_before, 64 * 1024);
    const std::string outcome = !read.ok()       ? "refused"
                                : read.partial() ? "loads-partial"
                                                 : "loads";
    EXPECT_EQ(outcome, c.outcome) << read.reason();
    EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
  }
}

// Handed on a strip or a row of tiles at a time, every corpus TIFF, whole
// and cut off, gives the rows of one raster read of the whole page: every
// photometric and planar layout, subsampled YCbCr, tiles clipped at the
// right and the bottom, strips that fail to decode, and pages turned by
// their orientation (read whole).
TEST(TiffRowsTest, TheRowsAreThoseOfOneRasterReadOverTheCorpus) {
  EXPECT_GT(testing::ExpectRowsOfWholeOverCorpus(
                {".tif", ".tiff"}, tiff::ReadRows, tiff::ReadThroughRaster),
            150);
}

// A sink that refuses a row ends the read with that strip, and is called no
// more.
TEST(TiffRowsTest, ASinkThatRefusesARowEndsTheRead) {
  for (const char* name : {"camera/own/hopper_packbits.tif",
                           "camera/own/hopper_tiled_deflate.tif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file =
        testing::ReadFileBytes(testing::CorpusPath(name));
    ASSERT_FALSE(file.empty());
    testing::RecordingSink sink(3);
    const Result<> read = tiff::ReadRows(*testing::StreamOf(file), sink);
    EXPECT_EQ(read.reason(), kRowsStopped);
    EXPECT_EQ(sink.fault(), "");
    EXPECT_EQ(sink.rows(), 3);
  }
}

}  // namespace
}  // namespace vistamorph
