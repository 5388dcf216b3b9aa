// The codec against libjpeg's own tools: encoding must give cjpeg's bytes,
// decoding djpeg's pixels, and the shared corpus must behave as its manifest
// says.
#include "jpeg/jpeg_codec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>
// clang-format on

#include "picture/testing/corpus.h"
#include "platform/file/testing/temp_folder.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// --- Files and oracles ------------------------------------------------------

Bytes ReadBytes(const fs::path& path) {
  return testing::ReadFileBytes(path.string());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; true when it exits with status 0 (or 2, djpeg's
// "finished with warnings").
bool Shell(const std::string& command, bool warnings_ok = false) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return false;
  const int code = WEXITSTATUS(status);
  return code == 0 || (warnings_ok && code == 2);
}

// Top-down pixels, 1 (gray) or 3 (red, green, blue) bytes each.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 3;
  Bytes pixels;

  bool operator==(const Image&) const = default;
};

// Something photo-like: smooth gradients, an edge and some noise.
Image SyntheticImage(int width, int height, uint32_t seed = 1) {
  Image image{width, height, 3, {}};
  image.pixels.reserve(size_t{3} * width * height);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28);
      const int edge = (x * 3 + y * 2) % 97 < 40 ? 60 : 0;
      image.pixels.push_back(
          static_cast<uint8_t>((x * 255 / width + noise) & 0xFF));
      image.pixels.push_back(
          static_cast<uint8_t>((y * 200 / height + edge) & 0xFF));
      image.pixels.push_back(
          static_cast<uint8_t>(((x + y) * 5 + noise * 3) & 0xFF));
    }
  }
  return image;
}

void WritePnm(const fs::path& path, const Image& image) {
  std::ofstream out(path, std::ios::binary);
  out << (image.channels == 1 ? "P5" : "P6") << "\n"
      << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
}

// Binary PGM or PPM with maxval 255, as djpeg and the corpus write them.
std::optional<Image> ReadPnm(const fs::path& path) {
  testing::PnmImage pnm;
  if (!testing::ReadPnm(path.string(), &pnm)) return std::nullopt;
  Image image;
  image.width = pnm.width;
  image.height = pnm.height;
  image.channels = pnm.channels;
  image.pixels = std::move(pnm.samples);
  return image;
}

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<uint32_t>(b[at + 3]) << 24);
}

// An 8-bit BMP as djpeg writes it: indices top-down, table as blue, green,
// red triples.
struct IndexedImage {
  int width = 0;
  int height = 0;
  Bytes indices;
  Bytes table;  // 256 x (blue, green, red)

  bool operator==(const IndexedImage&) const = default;
};

std::optional<IndexedImage> ReadBmp8(const fs::path& path) {
  const Bytes b = ReadBytes(path);
  if (b.size() < 54 + 1024 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  IndexedImage image;
  const uint32_t offset = Le32(b, 10);
  image.width = static_cast<int>(Le32(b, 18));
  image.height = static_cast<int>(Le32(b, 22));
  if ((b[28] | (b[29] << 8)) != 8 || image.height <= 0) return std::nullopt;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) image.table.push_back(b[54 + 4 * i + c]);
  }
  const size_t stride = (size_t(image.width) + 3) & ~size_t{3};
  if (b.size() < offset + stride * image.height) return std::nullopt;
  for (int y = 0; y < image.height; ++y) {
    const size_t row = offset + stride * (image.height - 1 - y);
    image.indices.insert(image.indices.end(), b.begin() + row,
                         b.begin() + row + image.width);
  }
  return image;
}

// --- Bitmaps ----------------------------------------------------------------

std::unique_ptr<Bitmap> Bitmap24(const Image& image) {
  auto bitmap = NewDibBitmap(image.width, image.height, PixelFormat::Bits24);
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    const uint8_t* rgb = &image.pixels[size_t{3} * image.width * y];
    for (int x = 0; x < image.width; ++x) {
      row[3 * x] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x];
    }
  }
  return bitmap;
}

// Colour pixels of a Bits24 or Bits8 bitmap (the latter through its table).
Image ImageOf(Bitmap& bitmap) {
  Image image{bitmap.Width(), bitmap.Height(), 3, {}};
  const PixelFormat format = bitmap.GetPixelFormat();
  const uint8_t* table = bitmap.DibHeader() + kInfoHeaderSize;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* bgr =
          format == PixelFormat::Bits8 ? table + 4 * row[x] : row + 3 * x;
      image.pixels.insert(image.pixels.end(), {bgr[2], bgr[1], bgr[0]});
    }
  }
  return image;
}

IndexedImage IndexedOf(Bitmap& bitmap) {
  IndexedImage image{bitmap.Width(), bitmap.Height(), {}, {}};
  const uint8_t* table = bitmap.DibHeader() + kInfoHeaderSize;
  for (int i = 0; i < 256; ++i) {
    image.table.insert(image.table.end(), table + 4 * i, table + 4 * i + 3);
  }
  for (int y = 0; y < image.height; ++y) {
    image.indices.insert(image.indices.end(), bitmap.ScanLine(y),
                         bitmap.ScanLine(y) + image.width);
  }
  return image;
}

Image Gray(const Image& image) {
  Image rgb{image.width, image.height, 3, {}};
  for (uint8_t v : image.pixels) rgb.pixels.insert(rgb.pixels.end(), {v, v, v});
  return rgb;
}

int MaxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  }
  return worst;
}

// --- Hooks that record what they see -------------------------------------

std::vector<Rect> g_progress;
void RecordProgress(JpegCodec&, const Rect& rect) {
  g_progress.push_back(rect);
}

int g_cmyk_calls = 0;
PixelFormat g_cmyk_format = PixelFormat::Device;
void RecordCmyk(Bitmap& bitmap) {
  ++g_cmyk_calls;
  g_cmyk_format = bitmap.GetPixelFormat();
}

void CountChange(void* receiver, JpegCodec&) { ++*static_cast<int*>(receiver); }

// --- Fixture ----------------------------------------------------------------

class JpegCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    g_progress.clear();
    g_cmyk_calls = 0;
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }
  std::string Quoted(const std::string& name) const {
    return "'" + Path(name).string() + "'";
  }

  // Writes `image` and compresses it with cjpeg.
  fs::path MakeJpeg(const Image& image, const std::string& cjpeg_args,
                    const std::string& name = "in.jpg") {
    WritePnm(Path("src.pnm"), image);
    EXPECT_TRUE(Shell("cjpeg " + cjpeg_args + " " + Quoted("src.pnm") + " > " +
                      Quoted(name)));
    return Path(name);
  }

  testing::TempFolder folder_;
  const fs::path dir_ = folder_.path();
};

// --- Encoding ---------------------------------------------------------------

TEST_F(JpegCodecTest, EncodingGivesTheBytesOfCjpegBaseline) {
  struct Case {
    int width, height, quality;
    bool gray, progressive;
  };
  std::vector<Case> cases;
  for (auto [w, h] : {std::pair{1, 1}, {7, 1}, {1, 9}, {17, 5}, {601, 399}}) {
    for (int q : {0, 1, 23, 24, 70, 100, 255})
      cases.push_back({w, h, q, false, false});
  }
  cases.push_back({17, 5, 70, true, false});
  cases.push_back({601, 399, 90, true, false});
  cases.push_back({601, 399, 85, false, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " q"
                                      << c.quality << (c.gray ? " gray" : "")
                                      << (c.progressive ? " progressive" : ""));
    const Image image = SyntheticImage(c.width, c.height, c.quality + 7);
    std::string args = "-baseline -quality " + std::to_string(c.quality);
    if (c.gray) args += " -grayscale";
    if (c.progressive) args += " -progressive";
    const Bytes expected = ReadBytes(MakeJpeg(image, args, "cjpeg.jpg"));

    auto codec = NewJpegCodec();
    auto bitmap = Bitmap24(image);
    codec->AssignBitmap(bitmap.get());
    codec->Quality = static_cast<uint8_t>(c.quality);
    codec->Grayscale = c.gray;
    codec->ProgressiveEncoding = c.progressive;
    ASSERT_TRUE(codec->SaveToFile(Path("codec.jpg").string()));
    EXPECT_EQ(ReadBytes(Path("codec.jpg")), expected);
    EXPECT_EQ(codec->Data().width, c.width);
    EXPECT_EQ(codec->Data().height, c.height);
  }
}

// Palette and 32-bit pictures are encoded from a 24-bit copy; the codec's own
// bitmap keeps its format and pixels.
TEST_F(JpegCodecTest, OtherFormatsAreEncodedFromA24BitCopy) {
  const int w = 37, h = 11;
  const Image image = SyntheticImage(w, h);
  for (PixelFormat format : {PixelFormat::Bits8, PixelFormat::Bits32}) {
    SCOPED_TRACE(static_cast<int>(format));
    auto bitmap = NewDibBitmap(w, h, format);
    Image expected{w, h, 3, {}};
    if (format == PixelFormat::Bits8) {
      for (int i = 0; i < 256; ++i) {
        const uint32_t r = i, g = (i * 7) & 0xFF, b = 255 - i;
        bitmap->SetPaletteEntry(i, (r << 16) | (g << 8) | b);
      }
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t index = image.pixels[3 * (y * w + x)];
          bitmap->ScanLine(y)[x] = index;
          expected.pixels.insert(
              expected.pixels.end(),
              {index, uint8_t(index * 7), uint8_t(255 - index)});
        }
      }
    } else {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* rgb = &image.pixels[3 * (y * w + x)];
          uint8_t* px = bitmap->ScanLine(y) + 4 * x;
          px[0] = rgb[2];
          px[1] = rgb[1];
          px[2] = rgb[0];
          px[3] = 0xA5;  // the fourth byte is dropped
        }
      }
      expected = image;
    }
    const Bytes before(bitmap->DibBits(),
                       bitmap->DibBits() + bitmap->DibSize());

    auto codec = NewJpegCodec();
    codec->AssignBitmap(bitmap.get());
    codec->Quality = 70;
    codec->Encode();
    MemoryStream& stream = *codec->Data().bytes;
    const Bytes produced(stream.Memory(), stream.Memory() + stream.Size());
    EXPECT_EQ(produced, ReadBytes(MakeJpeg(expected, "-baseline -quality 70")));
    Bitmap* held = codec->HeldBitmap();
    EXPECT_EQ(held->GetPixelFormat(), format);
    EXPECT_EQ(Bytes(held->DibBits(), held->DibBits() + held->DibSize()),
              before);
  }
}

// A top-down 24-bit picture is handed to libjpeg in one call for all rows.
TEST_F(JpegCodecTest, TopDownRowsEncodeLikeBottomUpOnes) {
  const Image image = SyntheticImage(33, 21);
  auto bitmap = NewDibBitmap(33, 21, PixelFormat::Bits24);
  const int32_t negative = -21;
  std::memcpy(bitmap->DibHeader() + 8, &negative, 4);
  ASSERT_EQ(bitmap->ScanLine(0), bitmap->DibBits());
  auto filled = Bitmap24(image);
  for (int y = 0; y < 21; ++y) {
    std::memcpy(bitmap->ScanLine(y), filled->ScanLine(y), 99);
  }
  auto codec = NewJpegCodec();
  codec->AssignBitmap(bitmap.get());
  ASSERT_TRUE(codec->SaveToFile(Path("codec.jpg").string()));
  EXPECT_EQ(ReadBytes(Path("codec.jpg")),
            ReadBytes(MakeJpeg(image, "-baseline -quality 90")));
}

TEST_F(JpegCodecTest, NothingToEncodeWritesNoFile) {
  auto codec = NewJpegCodec();
  EXPECT_FALSE(codec->SaveToFile(Path("none.jpg").string()));
  auto empty = NewBitmap(0, 0);
  codec->AssignBitmap(empty.get());
  EXPECT_FALSE(codec->SaveToFile(Path("none.jpg").string()));
  codec->AssignBitmap(nullptr);
  EXPECT_TRUE(codec->IsEmpty());
  EXPECT_FALSE(codec->SaveToFile(Path("none.jpg").string()));
  EXPECT_FALSE(fs::exists(Path("none.jpg")));
  // Encode leaves an empty stream, and EncodeIfNeeded then does nothing.
  codec->Encode();
  ASSERT_NE(codec->Data().bytes, nullptr);
  EXPECT_EQ(codec->Data().bytes->Size(), 0);
}

TEST_F(JpegCodecTest, SavingOverALongerFileLeavesOnlyTheNewBytes) {
  WriteBytes(Path("out.jpg"), Bytes(100000, 0x55));
  auto bitmap = Bitmap24(SyntheticImage(9, 4));
  auto codec = NewJpegCodec();
  codec->AssignBitmap(bitmap.get());
  ASSERT_TRUE(codec->SaveToFile(Path("out.jpg").string()));
  const Bytes written = ReadBytes(Path("out.jpg"));
  MemoryStream& held = *codec->Data().bytes;
  EXPECT_EQ(written, Bytes(held.Memory(), held.Memory() + held.Size()));
}

// Libjpeg refuses more than 65500 pixels a side: the failure reaches the
// caller as JpegError, and the codec holds no half-written bytes.
TEST_F(JpegCodecTest, AFatalEncodingErrorIsThrownAndLeavesNoBytes) {
  auto bitmap = NewDibBitmap(65501, 1, PixelFormat::Bits24);
  auto codec = NewJpegCodec();
  codec->AssignBitmap(bitmap.get());
  EXPECT_THROW(codec->Encode(), JpegError);
  EXPECT_EQ(codec->Data().bytes, nullptr);
  EXPECT_THROW(codec->SaveToFile(Path("big.jpg").string()), JpegError);
  // A throwing progress hook inside libjpeg becomes such an error too.
  auto small = Bitmap24(SyntheticImage(8, 8));
  codec->AssignBitmap(small.get());
  codec->LibraryProgress = [](jpeg_common_struct*) { throw std::bad_alloc(); };
  EXPECT_THROW(codec->Encode(), JpegError);
  EXPECT_EQ(codec->Data().bytes, nullptr);
  codec->Clear();
}

// --- Decoding against djpeg -------------------------------------------------

TEST_F(JpegCodecTest, DecodingGivesThePixelsOfDjpeg) {
  using F = JpegDecodeFormat;
  using P = JpegPerformance;
  struct Case {
    const char* name;
    int width, height;
    const char* cjpeg;  // how the picture is made
    F format;
    bool grayscale;
    uint8_t scale;
    P performance;
    bool progressive_display;
    const char* djpeg;  // the reference; "-bmp" ones compare indices and table
  };
  const Case cases[] = {
      {"4:2:0", 97, 61, "-quality 80", F::Format24Bit, false, 0, P::BestQuality,
       false, "-ppm"},
      {"4:4:4 one row", 7, 1, "-sample 1x1", F::Format24Bit, false, 0,
       P::BestQuality, false, "-ppm"},
      {"4:2:2 one column", 1, 9, "-sample 2x1", F::Format24Bit, false, 0,
       P::BestQuality, false, "-ppm"},
      {"restarts", 120, 40, "-restart 1", F::Format24Bit, false, 0,
       P::BestQuality, false, "-ppm"},
      {"progressive", 97, 61, "-progressive", F::Format24Bit, false, 0,
       P::BestQuality, false, "-ppm"},
      {"best speed", 97, 61, "", F::Format24Bit, false, 0, P::BestSpeed, false,
       "-dct fast -ppm"},
      {"scale 1/2", 1001, 3, "", F::Format24Bit, false, 1, P::BestQuality,
       false, "-scale 1/2 -ppm"},
      {"scale 1/4", 97, 61, "", F::Format24Bit, false, 2, P::BestQuality, false,
       "-scale 1/4 -ppm"},
      {"scale 1/8", 97, 61, "", F::Format24Bit, false, 3, P::BestQuality, false,
       "-scale 1/8 -ppm"},
      {"8-bit colour", 97, 61, "", F::Format8Bit, false, 0, P::BestQuality,
       false, "-colors 236 -bmp"},
      {"8-bit colour, best speed", 97, 61, "", F::Format8Bit, false, 0,
       P::BestSpeed, false,
       "-dct fast -colors 236 -onepass -dither ordered -bmp"},
      {"gray", 97, 61, "-grayscale", F::Format24Bit, false, 0, P::BestQuality,
       false, "-colors 236 -bmp"},
      {"gray, best speed", 97, 61, "-grayscale", F::Format24Bit, false, 0,
       P::BestSpeed, false, "-dct fast -colors 236 -dither ordered -bmp"},
      {"gray, scale 1/2", 97, 61, "-grayscale", F::Format24Bit, false, 1,
       P::BestQuality, false, "-scale 1/2 -colors 236 -bmp"},
      {"decoded to gray", 97, 61, "", F::Format24Bit, true, 0, P::BestQuality,
       false, "-grayscale -colors 236 -bmp"},
      {"progressive display", 97, 61, "-progressive", F::Format24Bit, false, 0,
       P::BestQuality, true, "-ppm"},
      {"progressive display, best speed", 97, 61, "-progressive",
       F::Format24Bit, false, 0, P::BestSpeed, true, "-dct fast -ppm"},
      {"progressive display, 8-bit", 97, 61, "-progressive", F::Format8Bit,
       false, 0, P::BestQuality, true, "-colors 236 -bmp"},
      {"progressive display, gray", 97, 61, "-progressive -grayscale",
       F::Format24Bit, false, 0, P::BestQuality, true, "-colors 236 -bmp"},
      {"progressive display, scale 1/2", 97, 61, "-progressive", F::Format24Bit,
       false, 1, P::BestQuality, true, "-scale 1/2 -ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path jpeg = MakeJpeg(SyntheticImage(c.width, c.height), c.cjpeg);
    const std::string reference =
        std::string(c.djpeg).find("-bmp") != std::string::npos ? "ref.bmp"
                                                               : "ref.pnm";
    ASSERT_TRUE(Shell(std::string("djpeg ") + c.djpeg + " " + Quoted("in.jpg") +
                      " > " + Quoted(reference)));

    auto codec = NewJpegCodec();
    ASSERT_TRUE(codec->LoadFromFile(jpeg.string()));
    EXPECT_EQ(codec->ProgressiveEncoding,
              std::string(c.cjpeg).find("-progressive") == 0);
    codec->DecodeFormat = c.format;
    codec->Grayscale = c.grayscale;
    codec->Scale = c.scale;
    codec->Performance = c.performance;
    codec->ProgressiveDisplay = c.progressive_display;
    const int32_t width = codec->PictureWidth();
    const int32_t height = codec->PictureHeight();
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), width);
    EXPECT_EQ(bitmap->Height(), height);

    if (reference == "ref.bmp") {
      const auto expected = ReadBmp8(Path(reference));
      ASSERT_TRUE(expected.has_value());
      ASSERT_EQ(bitmap->GetPixelFormat(), PixelFormat::Bits8);
      EXPECT_TRUE(IndexedOf(*bitmap) == *expected);
    } else {
      const auto expected = ReadPnm(Path(reference));
      ASSERT_TRUE(expected.has_value());
      ASSERT_EQ(bitmap->GetPixelFormat(), PixelFormat::Bits24);
      EXPECT_TRUE(ImageOf(*bitmap) == *expected);
    }
  }
}

// Gray rows the same as the rows before them are dithered as djpeg dithers
// them, though the codec repeats levels it gave before once the dither's
// state repeats: even areas of a gradient and of one grey, then noise, also
// as a complete arithmetic-coded file.
TEST_F(JpegCodecTest, EvenGrayAreasAreDitheredAsDjpegDithersThem) {
  Image image{300, 400, 3, {}};
  uint32_t state = 5;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int value = y < 100   ? x * 255 / image.width
                        : y < 300 ? 100
                                  : static_cast<int>(state >> 24);
      image.pixels.insert(image.pixels.end(), 3, static_cast<uint8_t>(value));
    }
  }
  for (const char* cjpeg :
       {"-grayscale -quality 100", "-grayscale -arithmetic"}) {
    SCOPED_TRACE(cjpeg);
    const fs::path jpeg = MakeJpeg(image, cjpeg);
    ASSERT_TRUE(Shell("djpeg -colors 236 -bmp " + Quoted("in.jpg") + " > " +
                      Quoted("ref.bmp")));
    auto codec = NewJpegCodec();
    ASSERT_TRUE(codec->LoadFromFile(jpeg.string()));
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(IndexedOf(*bitmap) == *ReadBmp8(Path("ref.bmp")));
  }
}

// An 8-bit decode onto a given palette maps like djpeg -map; libjpeg maps
// only colour pictures that way, and a gray one keeps its own gray levels
// with a table that matches them.
TEST_F(JpegCodecTest, TargetPaletteMapsLikeDjpegMap) {
  Image palette{37, 1, 3, {}};
  for (int i = 0; i < 37; ++i) {
    palette.pixels.insert(
        palette.pixels.end(),
        {uint8_t(i * 7), uint8_t(255 - i * 5), uint8_t((i * 53) & 0xFF)});
  }
  WritePnm(Path("map.ppm"), palette);
  auto list = [&] {
    auto colors = std::make_unique<ColorList>();
    for (int i = 0; i < 37; ++i) {
      const uint8_t* p = &palette.pixels[3 * i];
      colors->push_back(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    return colors;
  };
  struct Case {
    std::string cjpeg;
    std::string djpeg;
    bool progressive_display;
  };
  const Case cases[] = {
      {"", "-map " + Quoted("map.ppm"), false},
      // The last pass of a progressive display keeps mapping to the palette.
      {"-progressive", "-map " + Quoted("map.ppm"), true},
      {"-grayscale", "-colors 236", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cjpeg);
    MakeJpeg(SyntheticImage(64, 48), c.cjpeg);
    ASSERT_TRUE(Shell("djpeg " + c.djpeg + " -bmp " + Quoted("in.jpg") + " > " +
                      Quoted("ref.bmp")));
    auto codec = NewJpegCodec();
    ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
    codec->DecodeFormat = JpegDecodeFormat::Format8Bit;
    codec->ProgressiveDisplay = c.progressive_display;
    codec->TargetPalette = list();
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(IndexedOf(*bitmap) == *ReadBmp8(Path("ref.bmp")));
  }

  // Without Format8Bit the palette is dropped and the picture is 24-bit.
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
  codec->TargetPalette = list();
  ASSERT_NE(codec->Decode(), nullptr);
  EXPECT_EQ(codec->TargetPalette, nullptr);
}

// A gray picture: 236 gray levels in entries 0..235, the rest untouched, and
// one OnChange at the end of decoding; a colour one changes no palette.
TEST_F(JpegCodecTest, PaletteChangesAreReportedOnce) {
  for (bool gray : {true, false}) {
    MakeJpeg(SyntheticImage(40, 30), gray ? "-grayscale" : "");
    auto codec = NewJpegCodec();
    ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
    int changes = 0;
    codec->OnChange = {CountChange, &changes};
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(changes, gray ? 1 : 0);
    if (gray) {
      const uint8_t* table = bitmap->DibHeader() + kInfoHeaderSize;
      for (int i = 0; i < 256; ++i) {
        const int level = i < 236 ? (i * 255 + 117) / 235 : 0;
        ASSERT_EQ(table[4 * i], level) << i;
        ASSERT_EQ(table[4 * i + 2], level) << i;
      }
    }
  }
}

TEST_F(JpegCodecTest, DecodingTwiceReturnsTheSameBitmap) {
  MakeJpeg(SyntheticImage(20, 10), "");
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
  codec->ProgressHook = RecordProgress;
  Bitmap* first = codec->Decode();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(codec->Decode(), first);
  ASSERT_EQ(g_progress.size(), 2u);  // start and end of the one real decode
  EXPECT_EQ(g_progress[0].right, 0);
  EXPECT_EQ(g_progress[1].right, 20);
  EXPECT_EQ(g_progress[1].bottom, 10);
  codec->Clear();
  EXPECT_TRUE(codec->IsEmpty());
  EXPECT_EQ(codec->Decode(), nullptr);
}

TEST_F(JpegCodecTest, FilesWithoutAJpegHeaderAreRefused) {
  WriteBytes(Path("empty.jpg"), {});
  const std::string text = "This is not a picture.\n";
  WriteBytes(Path("text.jpg"), Bytes(text.begin(), text.end()));
  const Bytes whole = ReadBytes(MakeJpeg(SyntheticImage(50, 50), ""));
  WriteBytes(Path("header-only.jpg"),
             Bytes(whole.begin(), whole.begin() + 100));
  for (const char* name :
       {"empty.jpg", "text.jpg", "header-only.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    auto codec = NewJpegCodec();
    int changes = 0;
    codec->OnChange = {CountChange, &changes};
    EXPECT_FALSE(codec->LoadFromFile(Path(name).string()));
    EXPECT_EQ(codec->Decode(), nullptr);
    EXPECT_FALSE(codec->SaveToFile(Path("copy.jpg").string()));
    EXPECT_EQ(changes, std::string(name) == "text.jpg" ||
                               std::string(name) == "header-only.jpg"
                           ? 1
                           : 0);
    codec->Scale = 2;
    EXPECT_EQ(codec->PictureWidth(), 0);
  }
  EXPECT_FALSE(fs::exists(Path("copy.jpg")));
}

// The rows past the end of a cut-off file are those of libjpeg's recovery,
// as djpeg shows them.
TEST_F(JpegCodecTest, ACutOffFileIsCompletedLikeDjpegDoes) {
  for (const char* args : {"", "-progressive"}) {
    SCOPED_TRACE(args);
    const Bytes whole = ReadBytes(MakeJpeg(SyntheticImage(200, 150), args));
    WriteBytes(Path("cut.jpg"),
               Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    ASSERT_TRUE(Shell(
        "djpeg -ppm " + Quoted("cut.jpg") + " > " + Quoted("ref.ppm"), true));
    auto codec = NewJpegCodec();
    ASSERT_TRUE(codec->LoadFromFile(Path("cut.jpg").string()));
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(ImageOf(*bitmap) == *ReadPnm(Path("ref.ppm")));
  }
}

// --- ICC profiles
// -------------------------------------------------------------

// The profile libjpeg's own reader puts together from the APP2 segments it
// saved; empty for none.
Bytes LibjpegProfile(const Bytes& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr errors;
  d.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JOCTET* data = nullptr;
  unsigned int size = 0;
  Bytes profile;
  if (jpeg_read_icc_profile(&d, &data, &size)) {
    profile.assign(data, data + size);
    std::free(data);
  }
  jpeg_destroy_decompress(&d);
  return profile;
}

// An APP2 segment holding chunk `number` of `count` of an ICC profile.
Bytes IccChunk(int number, int count, const Bytes& data) {
  const std::string name("ICC_PROFILE", 12);
  Bytes payload(name.begin(), name.end());
  payload.push_back(static_cast<uint8_t>(number));
  payload.push_back(static_cast<uint8_t>(count));
  payload.insert(payload.end(), data.begin(), data.end());
  Bytes segment = {0xFF, 0xE2, static_cast<uint8_t>((payload.size() + 2) >> 8),
                   static_cast<uint8_t>(payload.size() + 2)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  return segment;
}

// The codec reads the APP2 segments in one pass of its own and joins the same
// chunks into the same profile as libjpeg does: in the order of their
// numbers, and none at all when a number is missing, repeated or out of
// range or the counts disagree. Tens of thousands of empty APP2 segments
// cost a pass over their bytes, not a walk over the ones before each.
TEST_F(JpegCodecTest, IccProfilesAreJoinedAsLibjpegJoinsThem) {
  const Bytes whole = ReadBytes(MakeJpeg(SyntheticImage(16, 16), ""));
  Bytes part[4];
  for (int i = 1; i <= 3; ++i) part[i].assign(65519 - i * 1000, uint8_t(i));
  const Bytes empty_app2 = {0xFF, 0xE2, 0, 2};
  const Bytes other_app2 = {0xFF, 0xE2, 0, 7, 'M', 'P', 'F', 0, 1};
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    bool found;
    int repeat_empty = 0;  // empty APP2 segments before them
  };
  const Case cases[] = {
      {"in order",
       {IccChunk(1, 3, part[1]), IccChunk(2, 3, part[2]),
        IccChunk(3, 3, part[3])},
       true},
      {"out of order, among other APP2 segments",
       {IccChunk(3, 3, part[3]), other_app2, IccChunk(1, 3, part[1]),
        empty_app2, IccChunk(2, 3, part[2])},
       true},
      {"one chunk", {IccChunk(1, 1, part[2])}, true},
      {"an empty chunk among them",
       {IccChunk(2, 2, {}), IccChunk(1, 2, part[1])},
       true},
      {"a number missing",
       {IccChunk(1, 3, part[1]), IccChunk(3, 3, part[3])},
       false},
      {"a number twice",
       {IccChunk(1, 2, part[1]), IccChunk(1, 2, part[2]),
        IccChunk(2, 2, part[3])},
       false},
      {"counts disagree",
       {IccChunk(1, 2, part[1]), IccChunk(2, 3, part[2])},
       false},
      {"number 0", {IccChunk(0, 1, part[1])}, false},
      {"number past the count", {IccChunk(2, 1, part[1])}, false},
      {"empty chunks only", {IccChunk(1, 2, {}), IccChunk(2, 2, {})}, false},
      {"too short to be a chunk", {other_app2, empty_app2}, false},
      {"after 262000 empty APP2 segments",
       {IccChunk(2, 2, part[2]), IccChunk(1, 2, part[1])},
       true,
       262000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes jpeg(whole.begin(), whole.begin() + 2);
    for (int i = 0; i < c.repeat_empty; ++i) {
      jpeg.insert(jpeg.end(), empty_app2.begin(), empty_app2.end());
    }
    for (const Bytes& segment : c.segments) {
      jpeg.insert(jpeg.end(), segment.begin(), segment.end());
    }
    jpeg.insert(jpeg.end(), whole.begin() + 2, whole.end());
    MemoryStream stream;
    stream.Write(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    stream.SetPosition(0);
    auto codec = NewJpegCodec();
    codec->LoadFromStream(stream);
    ASSERT_FALSE(codec->IsEmpty());
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    std::vector<uint8_t> profile;
    EXPECT_EQ(codec->ReadIccProfile(&profile), c.found);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    // Libjpeg's own list takes a minute over 262000 segments.
    EXPECT_LT(after.ru_utime.tv_sec - before.ru_utime.tv_sec, 10);
    if (c.repeat_empty == 0) {
      EXPECT_EQ(profile, LibjpegProfile(jpeg));
    } else {
      Bytes joined = part[1];
      joined.insert(joined.end(), part[2].begin(), part[2].end());
      EXPECT_EQ(profile, joined);
    }
    EXPECT_EQ(profile.empty(), !c.found);
  }
}

TEST_F(JpegCodecTest, LoadedBytesAreSavedUnchanged) {
  const Bytes jpeg =
      ReadBytes(MakeJpeg(SyntheticImage(31, 17), "-progressive"));
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
  ASSERT_NE(codec->Decode(), nullptr);
  ASSERT_TRUE(codec->SaveToFile(Path("out.jpg").string()));
  EXPECT_EQ(ReadBytes(Path("out.jpg")), jpeg);

  // From a stream: the bytes from its position to its end.
  MemoryStream stream;
  const std::string junk = "junk before";
  stream.Write(junk.data(), static_cast<int64_t>(junk.size()));
  stream.Write(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  stream.SetPosition(static_cast<int64_t>(junk.size()));
  codec->LoadFromStream(stream);
  EXPECT_EQ(codec->PictureWidth(), 31);
  EXPECT_TRUE(codec->ProgressiveEncoding);
  MemoryStream copy;
  codec->SaveToStream(copy);
  EXPECT_EQ(Bytes(copy.Memory(), copy.Memory() + copy.Size()), jpeg);
}

// Four channels decode to C, M, Y, K unconverted, as libjpeg delivers them,
// and the hook gets the bitmap.
TEST_F(JpegCodecTest, FourChannelPicturesGive32BitsAndCallTheHook) {
  const char* root = std::getenv("VM_TESTDATA");
  ASSERT_NE(root, nullptr);
  const fs::path file = fs::path(root) / "pillow/pil_sample_cmyk.jpg";
  const Bytes bytes = ReadBytes(file);

  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
  ASSERT_EQ(d.out_color_space, JCS_CMYK);
  jpeg_start_decompress(&d);
  Bytes expected(size_t{4} * d.output_width * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &expected[size_t{4} * d.output_width * d.output_scanline];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);

  for (bool hook : {false, true}) {
    auto codec = NewJpegCodec();
    if (hook) codec->CmykHook = RecordCmyk;
    ASSERT_TRUE(codec->LoadFromFile(file.string()));
    EXPECT_TRUE(codec->SawAdobeMarker());  // its samples are inverted
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetPixelFormat(), PixelFormat::Bits32);
    Bytes pixels;
    for (int y = 0; y < bitmap->Height(); ++y) {
      pixels.insert(pixels.end(), bitmap->ScanLine(y),
                    bitmap->ScanLine(y) + 4 * bitmap->Width());
    }
    EXPECT_EQ(pixels, expected);
  }
  EXPECT_EQ(g_cmyk_calls, 1);
  EXPECT_EQ(g_cmyk_format, PixelFormat::Bits32);
}

// A header that promises more pixels than memory may hold loads, but Decode
// refuses it before allocating anything.
TEST_F(JpegCodecTest, PicturesTooBigForMemoryAreNotDecoded) {
  Bytes jpeg = ReadBytes(MakeJpeg(SyntheticImage(16, 16), ""));
  size_t sof = 0;
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  for (size_t at : {sof + 5, sof + 7}) {  // height, width: 60000
    jpeg[at] = 60000 >> 8;
    jpeg[at + 1] = 60000 & 0xFF;
  }
  WriteBytes(Path("huge.jpg"), jpeg);
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("huge.jpg").string()));
  EXPECT_EQ(codec->PictureWidth(), 60000);
  EXPECT_EQ(codec->Decode(), nullptr);
  EXPECT_EQ(codec->HeldBitmap(), nullptr);
  EXPECT_EQ(codec->Refusal(), "60000 x 60000 is larger than the memory limit");
}

// A progressive file's coefficient buffers are libjpeg's own memory: they
// count against the process's budget beside what other workers hold, so a
// decode that would pass it is refused, and decodes once the budget has room.
TEST_F(JpegCodecTest, CoefficientBuffersCountAgainstTheMemoryBudget) {
  MakeJpeg(SyntheticImage(400, 300), "-progressive");
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
  // Another worker holds all but a little more than this picture's own
  // bytes: the buffers (400 x 300 samples, 2 bytes each, 3 channels) do not
  // fit beside it.
  const uint64_t others = gfx::MemoryBudget() - 400 * 300 * 3 - 4096;
  ASSERT_TRUE(gfx::ReserveMemory(others));
  EXPECT_EQ(codec->Decode(), nullptr);
  EXPECT_EQ(codec->Refusal(), "400 x 300 is larger than the memory limit");
  gfx::ReleaseMemory(others);
  EXPECT_NE(codec->Decode(), nullptr);
  EXPECT_EQ(codec->Refusal(), "");
}

TEST_F(JpegCodecTest, StopRequestEndsAProgressiveDisplayEarly) {
  MakeJpeg(SyntheticImage(97, 61), "-progressive");
  ASSERT_TRUE(
      Shell("djpeg -ppm " + Quoted("in.jpg") + " > " + Quoted("ref.ppm")));
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
  codec->ProgressiveDisplay = true;
  codec->ProgressHook = RecordProgress;
  codec->LibraryProgress = [](jpeg_common_struct* cinfo) {
    JpegCodec::FromLibraryObject(cinfo)->StopRequest = true;
  };
  Bitmap* bitmap = codec->Decode();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 97);
  EXPECT_FALSE(ImageOf(*bitmap) == *ReadPnm(Path("ref.ppm")));
  EXPECT_EQ(g_progress.size(), 2u);  // the end steps still run
}

// A hook that throws inside libjpeg ends decoding; the bitmap is returned.
TEST_F(JpegCodecTest, AThrowingLibraryHookEndsDecoding) {
  MakeJpeg(SyntheticImage(30, 20), "");
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("in.jpg").string()));
  codec->LibraryProgress = [](jpeg_common_struct*) {
    throw std::runtime_error("stop");
  };
  Bitmap* bitmap = codec->Decode();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 30);
  codec->Clear();
  EXPECT_EQ(codec->HeldBitmap(), nullptr);
}

// --- Hostile files -----------------------------------------------------------

// The same file declaring `width` x `height`, cut `data` bytes into the data
// of its first scan.
Bytes Declare(const Bytes& jpeg, int width, int height, size_t data) {
  Bytes out = jpeg;
  size_t at = 2;
  while (at + 4 <= out.size()) {
    const uint8_t marker = out[at + 1];
    const size_t length = size_t{out[at + 2]} << 8 | out[at + 3];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 ||
        marker == 0xCA) {
      out[at + 5] = static_cast<uint8_t>(height >> 8);
      out[at + 6] = static_cast<uint8_t>(height);
      out[at + 7] = static_cast<uint8_t>(width >> 8);
      out[at + 8] = static_cast<uint8_t>(width);
    }
    if (marker == 0xDA) {
      out.resize(std::min(out.size(), at + 2 + length + data));
      return out;
    }
    at += 2 + length;
  }
  ADD_FAILURE() << "no scan";
  return out;
}

void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}

// A greyscale progressive file built by hand: a DC scan of 16 bytes, then
// `scans` AC scans of `data` bytes each. A zero bit is a DC difference of 0
// and an end of block, so that 8 bytes cover 64 blocks.
Bytes ProgressiveScans(int width, int height, int scans, int data) {
  Bytes out;
  Append(out, {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0});
  out.insert(out.end(), 64, 1);
  Append(out, {0xFF, 0xC2, 0, 11, 8, height >> 8, height & 0xFF, width >> 8,
               width & 0xFF, 1, 1, 0x11, 0});
  for (int table_class : {0, 1}) {  // one code, "0", for symbol 0
    Append(out, {0xFF, 0xC4, 0, 20, table_class << 4, 1});
    out.insert(out.end(), 15, 0);
    Append(out, {0});
  }
  Append(out, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0});
  out.insert(out.end(), 16, 0);
  for (int i = 0; i < scans; ++i) {
    Append(out, {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 63, 0});
    out.insert(out.end(), static_cast<size_t>(data), 0);
  }
  Append(out, {0xFF, 0xD9});
  return out;
}

// Every scan costs a pass over the picture: past the scan limit, or past a
// few passes' worth of scans whose data ran out, the file is refused with a
// reason, not decoded at length nor returned blank.
TEST_F(JpegCodecTest, FilesPastTheScanLimitsAreRefused) {
  struct Case {
    const char* name;
    int side, scans, data;
    const char* refusal;  // none when decoded
  };
  const char* const kScans = "more than the limit of 500 scans";
  const char* const kStarved = "scans without data past the limit of 8 passes";
  const Case cases[] = {
      {"at the scan limit", 64, JpegCodec::kScanLimit - 1, 8, nullptr},
      {"past the scan limit", 64, JpegCodec::kScanLimit, 8, kScans},
      {"100000 scans without data", 64, 100000, 0, kStarved},
      {"a few scans without data", 512, 4, 0, nullptr},
      {"many scans without data", 512, 12, 0, kStarved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("scans.jpg"),
               ProgressiveScans(c.side, c.side, c.scans, c.data));
    auto codec = NewJpegCodec();
    codec->ProgressHook = RecordProgress;
    ASSERT_TRUE(codec->LoadFromFile(Path("scans.jpg").string()));
    g_progress.clear();
    Bitmap* bitmap = codec->Decode();
    EXPECT_EQ(g_progress.size(), 2u);
    if (c.refusal != nullptr) {
      EXPECT_EQ(bitmap, nullptr);
      EXPECT_EQ(codec->HeldBitmap(), nullptr);
      EXPECT_EQ(codec->Refusal(), c.refusal);
      continue;
    }
    ASSERT_NE(bitmap, nullptr) << codec->Refusal();
    EXPECT_EQ(codec->Refusal(), "");
    ASSERT_TRUE(Shell("djpeg -colors 236 -bmp " + Quoted("scans.jpg") + " > " +
                          Quoted("ref.bmp"),
                      true));
    EXPECT_TRUE(IndexedOf(*bitmap) == *ReadBmp8(Path("ref.bmp")));
  }
}

// Libjpeg's own storage counts in the picture limit: a progressive header
// declaring 18000 x 18000 leaves room for the bitmap but not for its
// coefficients too, and is refused before either is taken.
TEST_F(JpegCodecTest, LibjpegMemoryCountsInThePictureLimit) {
  const Bytes whole =
      ReadBytes(MakeJpeg(SyntheticImage(16, 16), "-progressive"));
  WriteBytes(Path("huge.jpg"), Declare(whole, 18000, 18000, 30));
  ASSERT_TRUE(PixelBlockAllowed(uint64_t{18000} * 18000 * 3));
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("huge.jpg").string()));
  EXPECT_EQ(codec->Decode(), nullptr);
  EXPECT_EQ(codec->HeldBitmap(), nullptr);
  EXPECT_EQ(codec->Refusal(), "decoding needs more than the memory limit");
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 << 10);  // KiB
}

// A file is held whole up to the most its picture could take: what lies past
// that is never read. A header longer than the first read still loads whole.
TEST_F(JpegCodecTest, LoadingReadsNoMoreThanThePictureCouldTake) {
  const Bytes whole = ReadBytes(MakeJpeg(SyntheticImage(16, 16), ""));
  WriteBytes(Path("long.jpg"), whole);
  fs::resize_file(Path("long.jpg"), uint64_t{1} << 30);  // sparse
  auto codec = NewJpegCodec();
  ASSERT_TRUE(codec->LoadFromFile(Path("long.jpg").string()));
  MemoryStream& bytes = *codec->Data().bytes;
  EXPECT_GT(bytes.Size(), static_cast<int64_t>(whole.size()));
  EXPECT_LT(bytes.Size(), int64_t{4} << 20);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), bytes.Memory()));
  ASSERT_NE(codec->Decode(), nullptr);

  // 200 KB of comments before the picture.
  Bytes commented(whole.begin(), whole.begin() + 2);
  for (int i = 0; i < 4; ++i) {
    Append(commented, {0xFF, 0xFE, 0xC3, 0x52});
    commented.insert(commented.end(), 50000, 'x');
  }
  commented.insert(commented.end(), whole.begin() + 2, whole.end());
  WriteBytes(Path("commented.jpg"), commented);
  ASSERT_TRUE(codec->LoadFromFile(Path("commented.jpg").string()));
  Bitmap* bitmap = codec->Decode();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 16);
  ASSERT_TRUE(codec->SaveToFile(Path("copy.jpg").string()));
  EXPECT_EQ(ReadBytes(Path("copy.jpg")), commented);
}

// A header may take up to the header limit before its first scan; past that
// the file is refused, and the reason names the limit.
TEST_F(JpegCodecTest, AHeaderPastTheHeaderLimitIsRefusedForIt) {
  const Bytes whole = ReadBytes(MakeJpeg(SyntheticImage(16, 16), ""));
  Bytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
  comment.resize(2 + 0xFFFF, 'x');
  struct Case {
    const char* name;
    int comments;  // of 65537 bytes each
    const char* refusal;
  };
  const Case cases[] = {
      {"under the limit", 1000, ""},
      {"past the limit", 1030,
       "more than 64 MiB of header before the first scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(whole.begin(), whole.begin() + 2);
    for (int i = 0; i < c.comments; ++i) {
      bytes.insert(bytes.end(), comment.begin(), comment.end());
    }
    bytes.insert(bytes.end(), whole.begin() + 2, whole.end());
    MemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    auto codec = NewJpegCodec();
    codec->LoadFromStream(stream);
    EXPECT_EQ(codec->Refusal(), c.refusal);
    EXPECT_EQ(codec->IsEmpty(), *c.refusal != '\0');
  }
}

// The most output rows libjpeg was asked for in the last decode.
JDIMENSION g_rows_asked = 0;
void CountRowsAsked(jpeg_common_struct* cinfo) {
  if (!cinfo->is_decompressor) return;
  g_rows_asked = std::max(
      g_rows_asked,
      reinterpret_cast<jpeg_decompress_struct*>(cinfo)->output_scanline);
}

// The rows of `got` that are libjpeg's own, `line` bytes each: those before
// the repeated last row that ends the picture, and that row. They must be
// the same as in `want`.
bool SameUpToRepeatedTail(const Bytes& got, const Bytes& want, size_t line) {
  size_t n = got.size() / line;
  while (n > 1 &&
         std::equal(got.begin() + (n - 1) * line, got.begin() + n * line,
                    got.begin() + (n - 2) * line)) {
    --n;
  }
  return got.size() == want.size() &&
         std::equal(got.begin(), got.begin() + n * line, want.begin());
}

// Rows past the end of the data are those of libjpeg, as djpeg gives them,
// but where nothing but zero blocks can follow from Huffman-coded data, the
// codec completes them without asking libjpeg: uniform colour, and for gray
// the dithered pattern. Arithmetic decoding goes on making values of its own
// from the missing data: it is asked for a few iMCU rows past their end, and
// the last row it gave stands for every later one.
TEST_F(JpegCodecTest, CutOffPicturesEndAsDjpegEndsThem) {
  const std::string scans = Path("scans.txt").string();
  {
    std::ofstream script(scans);
    script << "0;\n1;\n2;\n";
  }
  struct Case {
    const char* name;
    std::string cjpeg;
    int width, height;  // declared; 0 keeps the picture's own size
    size_t data;        // bytes of scan data kept
    uint8_t scale;
  };
  const Case cases[] = {
      {"4:2:0", "", 1500, 1100, 40, 0},
      {"4:4:4", "-sample 1x1", 900, 700, 40, 0},
      {"4:2:2", "-sample 2x1", 900, 700, 40, 0},
      {"gray", "-grayscale", 1500, 1100, 40, 0},
      {"gray, scale 1/2", "-grayscale", 1500, 1100, 40, 1},
      {"gray, cut in its data", "-grayscale", 0, 0, 5000, 0},
      {"4:2:0, cut in its data", "", 0, 0, 9000, 0},
      {"restarts", "-restart 1", 900, 700, 40, 0},
      {"progressive", "-progressive", 900, 700, 8, 0},
      {"progressive gray", "-progressive -grayscale", 900, 700, 8, 0},
      {"progressive, cut in a later scan", "-progressive", 0, 0, 6000, 0},
      {"one scan per component", "-scans " + scans, 900, 700, 8, 0},
      {"arithmetic", "-arithmetic", 900, 700, 40, 0},
      {"arithmetic gray", "-arithmetic -grayscale", 900, 700, 40, 0},
      {"arithmetic progressive gray", "-arithmetic -progressive -grayscale",
       900, 700, 40, 0},
      {"arithmetic with restarts", "-arithmetic -restart 1", 900, 700, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool gray = c.cjpeg.find("-grayscale") != std::string::npos;
    Image image = SyntheticImage(c.width ? 40 : 300, c.width ? 24 : 220);
    const Bytes whole = ReadBytes(MakeJpeg(image, c.cjpeg));
    const Bytes cut = Declare(whole, c.width ? c.width : image.width,
                              c.width ? c.height : image.height, c.data);
    ASSERT_LT(cut.size(), whole.size());
    WriteBytes(Path("cut.jpg"), cut);
    const std::string scale = c.scale ? "-scale 1/2 " : "";
    const std::string reference = gray ? "ref.bmp" : "ref.ppm";
    ASSERT_TRUE(Shell("djpeg " + scale +
                          (gray ? "-colors 236 -bmp " : "-ppm ") +
                          Quoted("cut.jpg") + " > " + Quoted(reference),
                      true));
    auto codec = NewJpegCodec();
    codec->Scale = c.scale;
    codec->LibraryProgress = CountRowsAsked;
    g_rows_asked = 0;
    ASSERT_TRUE(codec->LoadFromFile(Path("cut.jpg").string()));
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr) << codec->Refusal();
    const bool arithmetic = c.cjpeg.find("-arithmetic") != std::string::npos;
    if (arithmetic) {
      EXPECT_LT(g_rows_asked, 250u);
      if (gray) {
        const IndexedImage got = IndexedOf(*bitmap);
        const IndexedImage want = *ReadBmp8(Path(reference));
        EXPECT_EQ(got.table, want.table);
        EXPECT_TRUE(
            SameUpToRepeatedTail(got.indices, want.indices, size_t(got.width)));
      } else {
        const Image got = ImageOf(*bitmap);
        EXPECT_TRUE(SameUpToRepeatedTail(got.pixels,
                                         ReadPnm(Path(reference))->pixels,
                                         size_t(got.width) * 3));
      }
      continue;
    }
    if (c.width != 0) {
      EXPECT_LT(g_rows_asked, 100u);
    }
    if (gray) {
      EXPECT_TRUE(IndexedOf(*bitmap) == *ReadBmp8(Path(reference)));
    } else {
      EXPECT_TRUE(ImageOf(*bitmap) == *ReadPnm(Path(reference)));
    }
  }
}

// The pixel at the centre of each cell of a width x height grid over the
// whole picture, as the converter samples.
Image SampledCentres(const Image& whole, int width, int height) {
  Image image{width, height, whole.channels, {}};
  for (int64_t y = 0; y < height; ++y) {
    const int64_t v = (2 * y + 1) * whole.height / (2 * height);
    for (int64_t x = 0; x < width; ++x) {
      const int64_t u = (2 * x + 1) * whole.width / (2 * width);
      const auto at =
          whole.pixels.begin() + (v * whole.width + u) * whole.channels;
      image.pixels.insert(image.pixels.end(), at, at + whole.channels);
    }
  }
  return image;
}

TEST_F(JpegCodecTest, SampledDecodingTakesTheCentresOfTheWholePicture) {
  struct Case {
    const char* name;
    const char* cjpeg;
    int declared_width, declared_height;  // 0: the picture's own, whole
    size_t data;                          // cut to this much scan data
    uint8_t scale;
  };
  const Case cases[] = {
      {"4:2:0", "", 0, 0, 0, 0},
      {"4:4:4", "-sample 1x1", 0, 0, 0, 0},
      {"restarts", "-restart 1", 0, 0, 0, 0},
      {"progressive", "-progressive", 0, 0, 0, 0},
      {"scale 1/2", "", 0, 0, 0, 1},
      {"cut in its data", "", 0, 0, 9000, 0},
      // Its rows past the data are completed from one steady row.
      {"cut, declared larger", "", 900, 700, 40, 0},
      {"progressive, cut", "-progressive", 0, 0, 6000, 0},
      {"arithmetic, cut", "-arithmetic", 900, 700, 40, 0},
  };
  const std::pair<int, int> sizes[] = {{37, 23}, {1, 1}, {301, 5}, {611, 457}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = SyntheticImage(c.data ? 300 : 97, c.data ? 220 : 61);
    Bytes bytes = ReadBytes(MakeJpeg(image, c.cjpeg));
    if (c.data != 0) {
      bytes =
          Declare(bytes, c.declared_width ? c.declared_width : image.width,
                  c.declared_width ? c.declared_height : image.height, c.data);
    }
    WriteBytes(Path("case.jpg"), bytes);
    auto whole_codec = NewJpegCodec();
    whole_codec->Scale = c.scale;
    ASSERT_TRUE(whole_codec->LoadFromFile(Path("case.jpg").string()));
    Bitmap* whole = whole_codec->Decode();
    ASSERT_NE(whole, nullptr);
    const Image expected_whole = ImageOf(*whole);
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      auto codec = NewJpegCodec();
      codec->Scale = c.scale;
      codec->SampleWidth = width;
      codec->SampleHeight = height;
      ASSERT_TRUE(codec->LoadFromFile(Path("case.jpg").string()));
      Bitmap* sampled = codec->Decode();
      ASSERT_NE(sampled, nullptr);
      EXPECT_TRUE(ImageOf(*sampled) ==
                  SampledCentres(expected_whole, width, height));
    }
  }
  // Pictures that are not 24-bit colour decode whole.
  for (const char* cjpeg : {"-grayscale", ""}) {
    SCOPED_TRACE(cjpeg);
    auto codec = NewJpegCodec();
    if (*cjpeg == 0) codec->DecodeFormat = JpegDecodeFormat::Format8Bit;
    codec->SampleWidth = 10;
    codec->SampleHeight = 10;
    ASSERT_TRUE(
        codec->LoadFromFile(MakeJpeg(SyntheticImage(97, 61), cjpeg).string()));
    Bitmap* bitmap = codec->Decode();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 97);
    EXPECT_EQ(bitmap->Height(), 61);
  }
}

// --- The shared corpus
// --------------------------------------------------------

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    fields.push_back(field);
  return fields;
}

TEST_F(JpegCodecTest, CorpusFilesBehaveAsTheManifestSays) {
  const char* root_env = std::getenv("VM_TESTDATA");
  ASSERT_NE(root_env, nullptr);
  const fs::path root = root_env;
  std::ifstream manifest(root / "MANIFEST.tsv");
  ASSERT_TRUE(manifest.good());
  std::string line;
  std::getline(manifest, line);  // header
  int rows = 0;
  while (std::getline(manifest, line)) {
    const auto f = SplitTabs(line);
    if (f.size() < 9 || f[1] != "jpeg") continue;
    ++rows;
    SCOPED_TRACE(f[0]);
    const std::string& accept = f[8];
    const bool may_load = accept.find("loads") != std::string::npos;
    const bool may_refuse = accept.find("refused") != std::string::npos;

    auto codec = NewJpegCodec();
    const bool loaded = codec->LoadFromFile((root / f[0]).string());
    Bitmap* bitmap = loaded ? codec->Decode() : nullptr;
    if (bitmap == nullptr) {
      EXPECT_TRUE(may_refuse);
      EXPECT_EQ(codec->Decode(), nullptr);
      continue;
    }
    EXPECT_TRUE(may_load);
    EXPECT_EQ(std::to_string(bitmap->Width()), f[3]);
    EXPECT_EQ(std::to_string(bitmap->Height()), f[4]);
    if (f[5] == "-") continue;
    const auto reference = ReadPnm(root / f[5]);
    ASSERT_TRUE(reference.has_value());
    const Image expected =
        reference->channels == 1 ? Gray(*reference) : *reference;
    const Image decoded = ImageOf(*bitmap);
    ASSERT_EQ(decoded.pixels.size(), expected.pixels.size());
    EXPECT_LE(MaxDifference(decoded, expected), std::stoi(f[6]));
  }
  EXPECT_GT(rows, 20);
}

}  // namespace
}  // namespace vistamorph
