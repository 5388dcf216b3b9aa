// Every BMP of the shared corpus (files other projects wrote) loads or is
// refused as its manifest row allows, and matches its reference picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/testing/corpus.h"

namespace vistamorph {
namespace {

using testing::CorpusRow;

std::vector<CorpusRow> Rows() { return testing::ReadManifest("bmp"); }

class BmpCorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(BmpCorpusTest, LoadsAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  long rss_before = testing::PeakRssKb();
  auto bitmap = NewBitmap(0, 0);
  bitmap->LoadFromFile(testing::CorpusPath(row.file));
  testing::CheckAgainstRow(row, bitmap.get(), rss_before);
}

INSTANTIATE_TEST_SUITE_P(Manifest, BmpCorpusTest, ::testing::ValuesIn(Rows()),
                         testing::RowName);

TEST(BmpCorpusManifestTest, HasTheBmpRows) {
  ASSERT_FALSE(testing::TestDataDir().empty()) << "VM_TESTDATA is not set";
  EXPECT_GE(Rows().size(), 100u);
}

}  // namespace
}  // namespace vistamorph
