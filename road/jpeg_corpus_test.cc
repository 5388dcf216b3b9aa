// Every JPEG of the shared corpus (files other projects wrote) goes through
// the loader: it loads or is refused as its manifest row allows, and what it
// fires matches the reference picture. Four-channel files come out in their
// real colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/testing/corpus.h"
#include "road/picture_stream.h"
#include "road/testing/road.h"

namespace vistamorph {
namespace {

using testing::CorpusRow;

std::vector<CorpusRow> Rows() { return testing::ReadManifest("jpeg"); }

// djpeg turns a four-channel file into red, green and blue as such files are
// meant: the samples stored inverted, each channel light x black light / 255.
bool DjpegReference(const std::string& file, testing::PpmImage* reference) {
  const std::string out = ::testing::TempDir() + "/vm_jpeg_corpus_ref.ppm";
  const std::string command =
      "djpeg -dct int -pnm '" + file + "' > '" + out + "' 2>/dev/null";
  bool ok =
      std::system(command.c_str()) == 0 && testing::ReadPpm(out, reference);
  std::remove(out.c_str());
  return ok;
}

class JpegCorpusTest : public ::testing::TestWithParam<CorpusRow> {
 protected:
  void SetUp() override { SetEventDispatch(true); }
  void TearDown() override { SetEventDispatch(false); }
};

TEST_P(JpegCorpusTest, LoadsThroughTheLoaderAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  const std::string path = testing::CorpusPath(row.file);
  TPictureStream loader;
  loader.QualitySetting = 100;
  testing::Catcher caught;
  loader.OnLoaded = MakeLink<&testing::Catcher::Take>(caught);
  TData data = TData::String(path);
  loader.Load(data, 0);
  if (caught.count == 0) {
    EXPECT_TRUE(row.Accepts("refused"))
        << "nothing fired; the manifest says " << row.expected;
    return;
  }
  ASSERT_EQ(caught.count, 1);
  ASSERT_EQ(caught.without_picture, 0);
  Bitmap& bitmap = *caught.last;
  EXPECT_TRUE(row.Accepts("loads") || row.Accepts("loads-partial"))
      << "loaded; the manifest says " << row.expected;
  if (row.width > 0) {
    EXPECT_EQ(bitmap.Width(), row.width);
    EXPECT_EQ(bitmap.Height(), row.height);
  }
  if (row.note.find("CMYK") != std::string::npos) {
    testing::PpmImage reference;
    ASSERT_TRUE(DjpegReference(path, &reference));
    EXPECT_EQ(testing::CompareWithPpm(bitmap, reference, 0), "");
    return;
  }
  if (!row.ref_ppm.empty()) {
    testing::PpmImage reference;
    ASSERT_TRUE(testing::ReadPpm(testing::CorpusPath(row.ref_ppm), &reference));
    EXPECT_EQ(testing::CompareWithPpm(bitmap, reference, row.tol), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Manifest, JpegCorpusTest, ::testing::ValuesIn(Rows()),
                         testing::RowName);

TEST(JpegCorpusManifestTest, HasTheJpegRowsAndAFourChannelOne) {
  ASSERT_FALSE(testing::TestDataDir().empty()) << "VM_TESTDATA is not set";
  const std::vector<CorpusRow> rows = Rows();
  EXPECT_GE(rows.size(), 20u);
  int four_channel = 0;
  for (const CorpusRow& row : rows)
    four_channel += row.note.find("CMYK") != std::string::npos;
  EXPECT_GE(four_channel, 1);
}

}  // namespace
}  // namespace vistamorph
