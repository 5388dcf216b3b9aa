// Every PCX and icon of the shared corpus (files other projects wrote) loads
// or is refused as its manifest row allows, and matches its reference.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "picture/icon.h"
#include "picture/pcx.h"
#include "picture/testing/corpus.h"
#include "platform/gfx/surface.h"

namespace vistamorph {
namespace {

using testing::CorpusRow;

class PcxCorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(PcxCorpusTest, LoadsAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  PcxImage pcx;
  bool loaded = pcx.LoadFromFile(testing::CorpusPath(row.file));
  EXPECT_EQ(loaded, pcx.GetBitmap() != nullptr);
  testing::CheckAgainstRow(row, pcx.GetBitmap());
}

INSTANTIATE_TEST_SUITE_P(Manifest, PcxCorpusTest,
                         ::testing::ValuesIn(testing::ReadManifest("pcx")),
                         testing::RowName);

class IconCorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(IconCorpusTest, LoadsAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  // As the loader does it: the icon composed on white into a device bitmap.
  Icon icon;
  auto bitmap = NewBitmap(0, 0);
  icon.LoadFromFile(testing::CorpusPath(row.file));
  bitmap->AttachSurface(icon.ToBitmapSurface(0xFFFFFF));
  EXPECT_EQ(icon.IsEmpty(), bitmap->IsEmpty());
  testing::CheckAgainstRow(row, bitmap.get());
}

INSTANTIATE_TEST_SUITE_P(Manifest, IconCorpusTest,
                         ::testing::ValuesIn(testing::ReadManifest("ico")),
                         testing::RowName);

TEST(ReaderCorpusManifestTest, HasThePcxAndIconRows) {
  ASSERT_FALSE(testing::TestDataDir().empty()) << "VM_TESTDATA is not set";
  EXPECT_GE(testing::ReadManifest("pcx").size(), 10u);
  EXPECT_GE(testing::ReadManifest("ico").size(), 30u);
}

}  // namespace
}  // namespace vistamorph
