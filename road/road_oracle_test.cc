// The whole picture road against independent oracles: a corpus file loaded
// by the loader, stretched by the resizer, held and saved by the saver gives
// exactly the bytes cjpeg writes for the reference pixels (other decoders'
// reading of the file) stretched by point sampling at pixel centres. Saved as
// BMP, it holds exactly those stretched pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "picture/testing/corpus.h"
#include "road/holder.h"
#include "road/picture_stream.h"
#include "road/resize.h"
#include "road/testing/road.h"

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::ReadBytes;

// Target pixel t of n takes source pixel floor((t + 1/2) * source / n).
testing::PpmImage Stretch(const testing::PpmImage& source, int w, int h) {
  testing::PpmImage out;
  out.width = w;
  out.height = h;
  out.rgb.resize(size_t{3} * w * h);
  for (int y = 0; y < h; ++y) {
    const int64_t sy = (2 * int64_t{y} + 1) * source.height / (2 * h);
    for (int x = 0; x < w; ++x) {
      const int64_t sx = (2 * int64_t{x} + 1) * source.width / (2 * w);
      for (int c = 0; c < 3; ++c) {
        out.rgb[(size_t{3} * y * w) + 3 * x + c] =
            source.rgb[3 * (sy * source.width + sx) + c];
      }
    }
  }
  return out;
}

void WritePpm(const std::string& path, const testing::PpmImage& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

struct Input {
  const char* file;
  int quality;
};
void PrintTo(const Input& input, std::ostream* out) {
  *out << input.file << " at quality " << input.quality;
}

// One of each reading road: BMP (24, 8 and 1 bits), PCX (4, 8 and 24 bits),
// an icon (a device picture composed on white), JPEG (colour, grey, and
// four-channel samples turned into colour).
const Input kInputs[] = {
    {"bmpsuite/g/rgb24.bmp", 70},   {"bmpsuite/g/pal8.bmp", 100},
    {"bmpsuite/g/pal1.bmp", 1},     {"kimageformats/16color.pcx", 44},
    {"pillow/odd_stride.pcx", 85},  {"kimageformats/rgb.pcx", 70},
    {"image-rs/ico/smile.ico", 90}, {"libjpeg-turbo/testorig.jpg", 75},
    {"pillow/hopper_gray.jpg", 70}, {"pillow/pil_sample_cmyk.jpg", 70},
};

// The scheme's road for one size: loader -> resizer -> holder <- saver.
class Road {
 public:
  Road(int width, int height) {
    loader_.QualitySetting = 100;
    loader_.OnLoaded = MakeLink<&TResize::Resize>(resize_);
    resize_.WidthSetting = width;
    resize_.HeightSetting = height;
    resize_.OnResized = MakeLink<&ImageHolder::LoadBitmap>(holder_);
    saver_.Picture = MakeLink<&ImageHolder::CurrentBitmap>(holder_);
    saver_.Quality = MakeLink<&Road::QualityText>(*this);
  }
  void Load(const std::string& path) {
    TData data = TData::String(path);
    loader_.Load(data, 0);
  }
  void Save(const std::string& path, int quality) {
    quality_ = quality;
    TData data = TData::String(path);
    saver_.Save(data, 1);
  }
  Bitmap& Held() { return holder_.Held(); }

 private:
  void QualityText(TData& data, uint16_t) { data = TData::Integer(quality_); }

  TPictureStream loader_;
  TResize resize_;
  ImageHolder holder_;
  TPictureStream saver_;
  int quality_ = 70;
};

class RoadOracleTest : public ::testing::TestWithParam<Input> {
 protected:
  void SetUp() override {
    SetEventDispatch(true);
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
  }
  void TearDown() override { SetEventDispatch(false); }

  // The reference pixels: the manifest's, or djpeg's for a file without.
  testing::PpmImage Reference(const std::string& file) {
    testing::PpmImage reference;
    for (const char* format : {"bmp", "pcx", "ico", "jpeg"}) {
      for (const testing::CorpusRow& row : testing::ReadManifest(format)) {
        if (row.file != file) continue;
        std::string path = testing::CorpusPath(row.ref_ppm);
        if (row.ref_ppm.empty()) {
          path = dir_ + "/reference.ppm";
          EXPECT_TRUE(Shell("djpeg -dct int -pnm '" +
                            testing::CorpusPath(file) + "' > '" + path + "'"));
        }
        EXPECT_LE(row.tol, 0) << "an exact reference is needed";
        EXPECT_TRUE(testing::ReadPpm(path, &reference)) << path;
        return reference;
      }
    }
    ADD_FAILURE() << file << " has no manifest row";
    return reference;
  }

  testing::TempFolder folder_;
  std::string dir_;
};

TEST_P(RoadOracleTest, SavedJpegIsCjpegOfTheStretchedPixels) {
  const Input& input = GetParam();
  const testing::PpmImage reference = Reference(input.file);
  ASSERT_GT(reference.width, 0);
  for (auto [w, h] : {std::pair{600, 400}, {1024, 768}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::string ppm = dir_ + "/stretched.ppm";
    const std::string want = dir_ + "/cjpeg.jpg";
    WritePpm(ppm, Stretch(reference, w, h));
    ASSERT_TRUE(Shell("cjpeg -baseline -quality " +
                      std::to_string(input.quality) + " '" + ppm + "' > '" +
                      want + "'"));
    Road road(w, h);
    road.Load(testing::CorpusPath(input.file));
    ASSERT_EQ(road.Held().Width(), w) << "the picture did not arrive";
    const std::string got = dir_ + "/saved.jpg";
    road.Save(got, input.quality);
    const Bytes saved = ReadBytes(got);
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(saved == ReadBytes(want)) << "differs from cjpeg's bytes";
  }
}

TEST_P(RoadOracleTest, SavedBmpHoldsTheStretchedPixels) {
  const Input& input = GetParam();
  const testing::PpmImage reference = Reference(input.file);
  ASSERT_GT(reference.width, 0);
  Road road(800, 600);
  road.Load(testing::CorpusPath(input.file));
  const std::string path = dir_ + "/saved.bmp";
  road.Save(path, 70);
  // Read back by another decoder: netpbm's.
  const std::string ppm = dir_ + "/saved.ppm";
  ASSERT_TRUE(Shell("bmptopnm '" + path + "' > '" + ppm + "' 2>/dev/null"));
  testing::PpmImage saved;
  ASSERT_TRUE(testing::ReadPpm(ppm, &saved));
  EXPECT_EQ(ReadBytes(path).size(), 54u + 2400u * 600u);
  const testing::PpmImage want = Stretch(reference, 800, 600);
  EXPECT_EQ(saved.width, 800);
  EXPECT_EQ(saved.height, 600);
  EXPECT_TRUE(saved.rgb == want.rgb);
}

std::string NameOf(const ::testing::TestParamInfo<Input>& info) {
  std::string name;
  for (const char* c = info.param.file; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoadOracleTest, ::testing::ValuesIn(kInputs),
                         NameOf);

}  // namespace
}  // namespace vistamorph
