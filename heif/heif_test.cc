// The HEIC and AVIF reader on grids that declare more than they hold, and
// the AVIF writer read back. The corpus test (road/camera_corpus_test.cc)
// holds the reader to heif-convert's pixels.
#include "heif/heif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "heif/grid.h"
#include "picture/bitmap.h"
#include "picture/testing/corpus.h"

namespace vistamorph {
namespace {

std::vector<uint8_t> Grid(const char* file) {
  std::vector<uint8_t> bytes = testing::ReadFileBytes(
      testing::CorpusPath(std::string("camera/own/") + file));
  EXPECT_FALSE(bytes.empty()) << file;
  return bytes;
}

// `from` replaced by `to` where it first stands.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes,
                             const std::vector<uint8_t>& from,
                             const std::vector<uint8_t>& to) {
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(at, bytes.end());
  if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
  return bytes;
}

// The 2 x 2 grids' descriptor: version 0, 32-bit sizes, 2 x 2, 128 x 128.
const std::vector<uint8_t> kDescriptor = {0, 1,   1, 1, 0, 0,
                                          0, 128, 0, 0, 0, 128};
// Their size property: "ispe", version 0, 128 x 128.
const std::vector<uint8_t> kIspe = {'i', 's', 'p', 'e', 0, 0, 0, 0,
                                    0,   0,   0,   128, 0, 0, 0, 128};
// Their tiles, items 2 to 5, as the grid names them.
const std::vector<uint8_t> kTiles = {0, 4, 0, 2, 0, 3, 0, 4, 0, 5};

TEST(HeifGridTest, TheBoxesTellTheGridBeforeDecoding) {
  // pillow-heif writes a 1 x 1 grid, its descriptor in the meta box's idat.
  const std::vector<uint8_t> small = testing::ReadFileBytes(
      testing::CorpusPath("camera/heif/RGB_8__29x100.heif"));
  std::optional<heif::GridSize> one =
      heif::PrimaryGrid(small.data(), small.size());
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->width, 29u);
  EXPECT_EQ(one->height, 100u);
  EXPECT_EQ(one->tiles, 1u);

  for (const char* file : {"heic-grid-2x2.heic", "avif-grid-2x2.avif"}) {
    const std::vector<uint8_t> bytes = Grid(file);
    std::optional<heif::GridSize> grid =
        heif::PrimaryGrid(bytes.data(), bytes.size());
    ASSERT_TRUE(grid.has_value()) << file;
    EXPECT_EQ(grid->width, 128u);
    EXPECT_EQ(grid->height, 128u);
    EXPECT_EQ(grid->rows * grid->columns, 4u);
    EXPECT_EQ(grid->tiles, 4u);
    EXPECT_EQ(grid->distinct_tiles, 4u);
    // A picture that is no grid, and every cut of a grid's boxes.
    const std::vector<uint8_t> plain = Grid("avif-alpha-37x23.avif");
    EXPECT_FALSE(heif::PrimaryGrid(plain.data(), plain.size()).has_value());
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
      heif::PrimaryGrid(bytes.data(), cut);  // within bounds (ASan)
    }
  }
}

// A few hundred bytes that declare a huge picture end at once, with the
// reason, before libheif makes a single plane.
TEST(HeifTest, GridsThatDeclareMoreThanTheyHoldAreRefusedAtOnce) {
  const std::vector<uint8_t> huge_descriptor = {
      0, 1, 1, 1, 0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};  // 60000
  const std::vector<uint8_t> huge_ispe = {
      'i', 's', 'p', 'e', 0, 0, 0, 0, 0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
  const std::vector<uint8_t> one_tile = {0, 4, 0, 2, 0, 2, 0, 2, 0, 2};
  for (const char* file : {"heic-grid-2x2.heic", "avif-grid-2x2.avif"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> grid = Grid(file);
    const struct {
      const char* name;
      std::vector<uint8_t> bytes;
      const char* reason;
    } cases[] = {
        // libheif would make the grid's 60000 x 60000 planes whatever the
        // size property says.
        {"the grid alone says 60000 x 60000",
         Patched(grid, kDescriptor, huge_descriptor),
         "60000 x 60000 is larger than the memory limit"},
        {"both say 60000 x 60000",
         Patched(Patched(grid, kDescriptor, huge_descriptor), kIspe, huge_ispe),
         "60000 x 60000 is larger than the memory limit"},
        {"four places, one tile", Patched(grid, kTiles, one_tile),
         "the grid names 4 tiles but holds 1"},
        {"cut in half",
         std::vector<uint8_t>(grid.begin(), grid.begin() + grid.size() / 2),
         "HEIF error"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const long peak_before = testing::PeakRssKb();
      const auto start = std::chrono::steady_clock::now();
      PictureResult read = heif::Decode(c.bytes.data(), c.bytes.size());
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(2));
      EXPECT_LT(testing::PeakRssKb() - peak_before, 64 * 1024);
      ASSERT_FALSE(read.ok());
      EXPECT_NE(read.reason().find(c.reason), std::string::npos)
          << read.reason();
    }
    // The grid itself reads whole.
    PictureResult read = heif::Decode(grid.data(), grid.size());
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_EQ(read.value()->Width(), 128);
  }
}

std::unique_ptr<Bitmap> Gradient(int w, int h) {
  auto picture = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = picture->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / (w - 1));
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / (h - 1));
      row[3 * x + 2] = 128;
    }
  }
  return picture;
}

// Written as AVIF, read back: the same size, close pixels, and the same
// bytes every time; a lower quality makes a smaller file.
// An overlay's canvas, like a grid's picture, is made whole by libheif
// before any picture is decoded: its declared size is refused first.
TEST(HeifTest, AnOverlaysCanvasIsHeldToTheLimitBeforeDecoding) {
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(
      testing::CorpusPath("camera/fuzz/overlay-canvas-19379x32767.heic"));
  ASSERT_FALSE(bytes.empty());
  const PictureResult result = heif::Decode(bytes.data(), bytes.size());
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), "19379 x 32767 is larger than the memory limit");
}

TEST(HeifTest, AvifWrittenReadsBack) {
  if (!heif::CanEncodeAvif()) GTEST_SKIP() << "no AV1 encoder here";
  auto picture = Gradient(67, 41);
  const std::vector<uint8_t> good =
      testing::Encoded(heif::EncodeAvif(*picture, 90));
  ASSERT_GT(good.size(), 12u);
  EXPECT_EQ(std::string(good.begin() + 4, good.begin() + 12), "ftypavif");
  EXPECT_EQ(testing::Encoded(heif::EncodeAvif(*picture, 90)), good);
  EXPECT_LT(testing::Encoded(heif::EncodeAvif(*picture, 10)).size(),
            good.size());
  PictureResult read = heif::Decode(good.data(), good.size());
  ASSERT_TRUE(read.ok()) << read.reason();
  ASSERT_EQ(read.value()->Width(), 67);
  ASSERT_EQ(read.value()->Height(), 41);
  const std::vector<uint8_t> a = testing::RgbRows(*picture);
  const std::vector<uint8_t> b = testing::RgbRows(*read.value());
  int64_t total = 0;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(a[i] - b[i]);
  EXPECT_LT(static_cast<double>(total) / static_cast<double>(a.size()), 4.0);
  // One pixel is a picture too.
  EXPECT_TRUE(heif::EncodeAvif(*Gradient(2, 2), 50).ok());
}

}  // namespace
}  // namespace vistamorph
