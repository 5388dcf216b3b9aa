// Every BMP of the shared corpus (files other projects wrote) loads or is
// refused as its manifest row allows, and matches its reference picture.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "picture/testing/corpus.h"

namespace vistamorph {
namespace {

using testing::CorpusRow;

std::vector<CorpusRow> Rows() { return testing::ReadManifest("bmp"); }

std::string NameOf(const ::testing::TestParamInfo<CorpusRow>& info) {
  std::string name;
  for (char c : info.param.file)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class BmpCorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(BmpCorpusTest, LoadsAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  long rss_before = PeakRssKb();
  auto bitmap = NewBitmap(0, 0);
  bitmap->LoadFromFile(testing::CorpusPath(row.file));
  if (bitmap->IsEmpty()) {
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
  if (row.Heavy()) {
    // A huge declared picture: the block is reserved, not touched.
    EXPECT_LT(PeakRssKb() - rss_before, 256 * 1024) << "KiB of peak memory";
    return;
  }
  if (!row.ref_ppm.empty()) {
    testing::PpmImage reference;
    ASSERT_TRUE(testing::ReadPpm(testing::CorpusPath(row.ref_ppm), &reference));
    EXPECT_EQ(testing::CompareWithPpm(*bitmap, reference, row.tol), "");
    return;
  }
  // No reference: drawing must still be safe, 1:1 and scaled both ways.
  auto target = NewDibBitmap(64, 48, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  ASSERT_NE(canvas, nullptr);
  bitmap->Draw(canvas->Handle(), 0, 0);
  for (gfx::StretchMode mode :
       {gfx::StretchMode::COLORONCOLOR, gfx::StretchMode::HALFTONE}) {
    canvas->SetStretchMode(mode);
    bitmap->StretchDraw(canvas->Handle(), {0, 0, 64, 48});
  }
}

INSTANTIATE_TEST_SUITE_P(Manifest, BmpCorpusTest, ::testing::ValuesIn(Rows()),
                         NameOf);

TEST(BmpCorpusManifestTest, HasTheBmpRows) {
  ASSERT_FALSE(testing::TestDataDir().empty()) << "VM_TESTDATA is not set";
  EXPECT_GE(Rows().size(), 100u);
}

}  // namespace
}  // namespace vistamorph
