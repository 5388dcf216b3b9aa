#include "road/road.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/testing/corpus.h"
#include "platform/file/testing/temp_folder.h"
#include "road/reshape.h"

namespace vistamorph {
namespace {

class RoadTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return folder_.Path(name); }
  // A 24-bit w x h picture saved under `name`, its format by the name.
  void Save(const std::string& name, int32_t w, int32_t h) {
    std::unique_ptr<Bitmap> picture = NewDibBitmap(w, h, PixelFormat::Bits24);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < 3 * w; ++x) {
        picture->ScanLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
      }
    }
    SaveSettings settings;
    settings.quality = [] { return 90; };
    ASSERT_TRUE(road::SavePicture(*picture, *WritableFormatOfName(name),
                                  Path(name), settings)
                    .ok());
  }
  testing::TempFolder folder_;
};

// What an input is, known from one open: its kind, and its format by its
// first bytes before its name.
TEST_F(RoadTest, AnInputIsKnownFromOneOpen) {
  Save("a.png", 5, 4);
  Save("b.jpg", 5, 4);
  ASSERT_EQ(std::rename(Path("b.jpg").c_str(), Path("b.png").c_str()), 0);
  testing::WriteFileBytes(Path("c.pcx"), {'t', 'e', 'x', 't'});
  testing::WriteFileBytes(Path("d.txt"), {'t', 'e', 'x', 't'});
  ASSERT_EQ(mkdir(Path("e.jpg").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("f.jpg").c_str(), 0644), 0);  // no writer: no wait
  struct Case {
    const char* name;
    const char* format;  // none: nullptr
    bool regular;
    mode_t kind;
  } cases[] = {
      {"a.png", "PNG", true, S_IFREG},   {"b.png", "JPEG", true, S_IFREG},
      {"c.pcx", "PCX", true, S_IFREG},   {"d.txt", nullptr, true, S_IFREG},
      {"e.jpg", "JPEG", false, S_IFDIR}, {"f.jpg", "JPEG", false, S_IFIFO},
  };
  for (const Case& c : cases) {
    Result<road::Input> input = road::OpenInput(Path(c.name));
    ASSERT_TRUE(input.ok()) << c.name << ": " << input.reason();
    EXPECT_EQ(input->IsRegular(), c.regular) << c.name;
    EXPECT_EQ(input->info.st_mode & S_IFMT, c.kind) << c.name;
    if (c.format == nullptr) {
      EXPECT_EQ(input->format, nullptr) << c.name;
    } else {
      ASSERT_NE(input->format, nullptr) << c.name;
      EXPECT_EQ(input->format->name, c.format) << c.name;
    }
    EXPECT_EQ(input->Reader() != nullptr, c.regular && c.format != nullptr)
        << c.name;
  }
  Result<road::Input> missing = road::OpenInput(Path("none.jpg"));
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), ENOENT);
}

// A JPEG's header tells its size and EXIF before anything is decoded; the
// decode then takes the scale and the sampled size it is asked for.
TEST_F(RoadTest, AJpegHeaderComesBeforeItsPixels) {
  Save("p.jpg", 64, 40);
  Result<road::Input> input = road::OpenInput(Path("p.jpg"));
  ASSERT_TRUE(input.ok());
  std::unique_ptr<PictureReader> reader = input->Reader();
  ASSERT_NE(reader, nullptr);
  HeaderWants wants;
  wants.exif = true;
  wants.icc = true;
  Result<PictureHeader> header = reader->ReadHeader(wants);
  ASSERT_TRUE(header.ok()) << header.reason();
  EXPECT_EQ(header->width, 64);
  EXPECT_EQ(header->height, 40);
  EXPECT_EQ(header->orientation, 1);  // none written
  EXPECT_TRUE(header->exif.empty());
  EXPECT_TRUE(header->icc.empty());
  DecodeRequest request;
  request.scale = 2;  // 1/4
  Result<std::unique_ptr<Bitmap>> picture = reader->Decode(request);
  ASSERT_TRUE(picture.ok()) << picture.reason();
  EXPECT_EQ(picture.value()->Width(), 16);
  EXPECT_EQ(picture.value()->Height(), 10);
}

// Every reader gives the same picture by its two steps as the loader does,
// and a file no reader takes says why.
TEST_F(RoadTest, TheLoaderIsTheTwoSteps) {
  for (const char* name : {"q.jpg", "q.bmp", "q.png", "q.webp"}) {
    Save(name, 7, 3);
    Result<std::unique_ptr<Bitmap>> loaded = road::LoadPicture(Path(name));
    ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.reason();
    Result<road::Input> input = road::OpenInput(Path(name));
    std::unique_ptr<PictureReader> reader = input->Reader();
    ASSERT_TRUE(reader->ReadHeader({}).ok()) << name;
    Result<std::unique_ptr<Bitmap>> decoded = reader->Decode({});
    ASSERT_TRUE(decoded.ok()) << name;
    EXPECT_EQ(loaded.value()->Width(), 7) << name;
    Bitmap& a = *loaded.value();
    Bitmap& b = *decoded.value();
    ASSERT_EQ(a.Height(), b.Height()) << name;
    for (int32_t y = 0; y < a.Height(); ++y) {
      EXPECT_EQ(std::vector<uint8_t>(a.ScanLine(y), a.ScanLine(y) + 21),
                std::vector<uint8_t>(b.ScanLine(y), b.ScanLine(y) + 21))
          << name << " row " << y;
    }
  }
  testing::WriteFileBytes(Path("bad.png"), {0x89, 'P', 'N', 'G', 1, 2});
  Result<std::unique_ptr<Bitmap>> bad = road::LoadPicture(Path("bad.png"));
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.reason(), "");
}

// A save answers with the system's own error number, and a name given no
// format writes nothing.
TEST_F(RoadTest, ASaveSaysWhyItFailed) {
  std::unique_ptr<Bitmap> picture = NewDibBitmap(3, 3, PixelFormat::Bits24);
  SaveSettings settings;
  settings.quality = [] { return 50; };
  const Result<> missing_folder = road::SavePicture(
      *picture, *WritableFormatOfName("x.jpg"), Path("no/x.jpg"), settings);
  EXPECT_EQ(missing_folder.error(), ENOENT) << missing_folder.reason();
  settings.existing = file::Existing::kKeep;
  testing::WriteFileBytes(Path("k.png"), {'o', 'l', 'd'});
  EXPECT_EQ(road::SavePicture(*picture, *WritableFormatOfName("k.png"),
                              Path("k.png"), settings)
                .error(),
            EEXIST);
  EXPECT_EQ(WritableFormatOfName("x.gif"), nullptr);  // read only
  EXPECT_EQ(WritableFormatOfName("x.txt"), nullptr);
}

}  // namespace
}  // namespace vistamorph
