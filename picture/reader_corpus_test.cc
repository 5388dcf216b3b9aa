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

std::string NameOf(const ::testing::TestParamInfo<CorpusRow>& info) {
  std::string name;
  for (char c : info.param.file)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Checks a loaded (or refused) picture against its row; `bitmap` is none or
// empty for a refusal.
void CheckAgainstRow(const CorpusRow& row, Bitmap* bitmap) {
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
  if (!row.ref_ppm.empty()) {
    testing::PpmImage reference;
    ASSERT_TRUE(testing::ReadPpm(testing::CorpusPath(row.ref_ppm), &reference));
    EXPECT_EQ(testing::CompareWithPpm(*bitmap, reference, row.tol), "");
    return;
  }
  // No reference: drawing must still be safe, 1:1 and scaled.
  auto target = NewDibBitmap(64, 48, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  ASSERT_NE(canvas, nullptr);
  bitmap->Draw(canvas->Handle(), 0, 0);
  bitmap->StretchDraw(canvas->Handle(), {0, 0, 64, 48});
}

class PcxCorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(PcxCorpusTest, LoadsAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  PcxImage pcx;
  bool loaded = pcx.LoadFromFile(testing::CorpusPath(row.file));
  EXPECT_EQ(loaded, pcx.GetBitmap() != nullptr);
  CheckAgainstRow(row, pcx.GetBitmap());
}

INSTANTIATE_TEST_SUITE_P(Manifest, PcxCorpusTest,
                         ::testing::ValuesIn(testing::ReadManifest("pcx")),
                         NameOf);

class IconCorpusTest : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(IconCorpusTest, LoadsAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  // As the loader does it: the icon composed on white into a device bitmap.
  Icon icon;
  auto bitmap = NewBitmap(0, 0);
  icon.LoadFromFile(testing::CorpusPath(row.file));
  bitmap->AttachSurface(icon.ToBitmapSurface(0xFFFFFF));
  EXPECT_EQ(icon.IsEmpty(), bitmap->IsEmpty());
  CheckAgainstRow(row, bitmap.get());
}

INSTANTIATE_TEST_SUITE_P(Manifest, IconCorpusTest,
                         ::testing::ValuesIn(testing::ReadManifest("ico")),
                         NameOf);

TEST(ReaderCorpusManifestTest, HasThePcxAndIconRows) {
  ASSERT_FALSE(testing::TestDataDir().empty()) << "VM_TESTDATA is not set";
  EXPECT_GE(testing::ReadManifest("pcx").size(), 10u);
  EXPECT_GE(testing::ReadManifest("ico").size(), 30u);
}

}  // namespace
}  // namespace vistamorph
