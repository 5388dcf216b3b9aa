#include "png/png.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/stream.h"
#include "picture/testing/corpus.h"

namespace vistamorph::png {
namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<Bitmap> Noise(int w, int h, uint32_t seed = 7) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int i = 0; i < 3 * w; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Runs of equal bytes, so that the rows compress into several chunks.
      row[i] = static_cast<uint8_t>((seed >> 16) & 0xF0);
    }
  }
  return b;
}

Bytes Chunk(const char* type, const Bytes& data) {
  Bytes out = {static_cast<uint8_t>(data.size() >> 24),
               static_cast<uint8_t>(data.size() >> 16),
               static_cast<uint8_t>(data.size() >> 8),
               static_cast<uint8_t>(data.size())};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
  for (uint8_t byte : data) out.push_back(byte);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(crc >> shift));
  }
  return out;
}

// A PNG whose header declares `width` x `height` 8-bit RGB pixels, followed
// by `idat` (a deflate stream or anything else).
Bytes Declared(uint32_t width, uint32_t height, const Bytes& idat) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      ihdr.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  for (const Bytes& c :
       {Chunk("IHDR", ihdr), Chunk("IDAT", idat), Chunk("IEND", {})}) {
    png.insert(png.end(), c.begin(), c.end());
  }
  return png;
}

// The writer's bytes decode, by libpng's pngtopnm, to the very pixels given,
// as plain 8-bit RGB.
TEST(PngTest, WrittenFilesAreEightBitRgbThatPngtopnmReadsBack) {
  for (auto [w, h] : {std::pair{1, 1}, {37, 23}, {300, 7}}) {
    auto picture = Noise(w, h);
    const Bytes png = testing::Encoded(Encode(*picture));
    ASSERT_FALSE(png.empty());
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "colour type";
    EXPECT_EQ(png[28], 0) << "interlace";
    const std::string in = testing::TempPath("out.png"),
                      out = testing::TempPath("out.ppm");
    testing::WriteFileBytes(in, png);
    const std::string command = "pngtopnm '" + in + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    testing::PpmImage ppm;
    ASSERT_TRUE(testing::ReadPpm(out, &ppm));
    EXPECT_EQ(ppm.width, w);
    EXPECT_EQ(ppm.height, h);
    EXPECT_TRUE(ppm.rgb == testing::RgbRows(*picture)) << w << "x" << h;
    std::remove(in.c_str());
    std::remove(out.c_str());

    PictureResult back = Decode(png.data(), png.size());
    ASSERT_TRUE(back.ok()) << back.reason();
    EXPECT_FALSE(back.partial());
    EXPECT_TRUE(testing::RgbRows(*back.value()) == testing::RgbRows(*picture));
  }
}

// A picture of another pixel format is written as it is drawn.
TEST(PngTest, APalettePictureIsWrittenAsItsColours) {
  auto picture = NewDibBitmap(3, 2, PixelFormat::Bits8);
  picture->SetPaletteEntry(1, 0x00112233);
  picture->ScanLine(0)[1] = 1;
  const Bytes png = testing::Encoded(Encode(*picture));
  PictureResult back = Decode(png.data(), png.size());
  ASSERT_TRUE(back.ok()) << back.reason();
  const Bytes want = {0, 0, 0, 0x11, 0x22, 0x33, 0, 0, 0,
                      0, 0, 0, 0,    0,    0,    0, 0, 0};
  EXPECT_TRUE(testing::RgbRows(*back.value()) == want);
}

// Sizes that cannot be held, or that the file is far too short for, are
// refused from the header alone, before any pixel block is made.
TEST(PngTest, DeclaredSizesAreCheckedBeforeAllocating) {
  const Bytes tiny_idat = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  const struct {
    uint32_t width, height;
    const char* reason;
  } cases[] = {
      {50000, 50000, "50000 x 50000 is larger than the memory limit"},
      {0x7FFFFFFF, 0x7FFFFFFF, ""},
      // 300 MB of rows cannot come out of a few dozen bytes.
      {10000, 10000, "cut off: 65 bytes cannot hold 10000 x 10000 pixels"},
      {0, 5, "PNG error"},
  };
  for (const auto& c : cases) {
    const Bytes png = Declared(c.width, c.height, tiny_idat);
    const long rss_before = testing::PeakRssKb();
    PictureResult d = Decode(png.data(), png.size());
    EXPECT_FALSE(d.ok()) << c.width;
    EXPECT_NE(d.reason().find(c.reason), std::string::npos)
        << c.width << ": " << d.reason();
    EXPECT_LT(testing::PeakRssKb() - rss_before, 64 * 1024) << c.width;
  }
}

// Cut anywhere, a file gives either a reason, or the rows it still holds,
// exactly, with black below them; cut after its last pixel, the whole.
TEST(PngTest, EveryCutOffFileGivesItsRowsOrAReason) {
  // Big enough for libspng to write several IDAT chunks.
  auto picture = Noise(160, 64);
  const Bytes png = testing::Encoded(Encode(*picture));
  const Bytes want = testing::RgbRows(*picture);
  int partial = 0;
  for (size_t size = 0; size < png.size(); size += size < 100 ? 1 : 37) {
    PictureResult d = Decode(png.data(), size);
    if (!d.ok()) {
      EXPECT_FALSE(d.reason().empty()) << size;
      continue;
    }
    const Bytes got = testing::RgbRows(*d.value());
    if (!d.partial()) {
      // Only what follows the pixels is missing.
      EXPECT_TRUE(got == want) << size;
      continue;
    }
    ++partial;
    EXPECT_FALSE(d.reason().empty()) << size;
    ASSERT_EQ(got.size(), want.size());
    const size_t row = 160 * 3;
    bool ended = false;  // a row was missing: all below must be black too
    for (size_t at = 0; at < got.size(); at += row) {
      const bool whole = std::equal(got.begin() + at, got.begin() + at + row,
                                    want.begin() + at);
      const bool black = std::all_of(got.begin() + at, got.begin() + at + row,
                                     [](uint8_t v) { return v == 0; });
      ASSERT_TRUE(black || (whole && !ended))
          << "size " << size << " row " << at / row;
      if (!whole) ended = true;
    }
  }
  EXPECT_GT(partial, 0);
}

// A stream is read from its position on, as far as libspng asks; one with
// nothing left says so as ReadAll does.
TEST(PngTest, ReadTakesTheRestOfTheStream) {
  auto picture = Noise(9, 4);
  const Bytes png = testing::Encoded(Encode(*picture));
  MemoryStream stream;
  const Bytes junk(5, 0xEE);
  stream.Write(junk.data(), static_cast<int64_t>(junk.size()));
  stream.Write(png.data(), static_cast<int64_t>(png.size()));
  stream.SetPosition(5);
  PictureResult read = Read(stream);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_FALSE(read.partial());
  EXPECT_TRUE(testing::RgbRows(*read.value()) == testing::RgbRows(*picture));
  stream.SetPosition(stream.Size());
  PictureResult after = Read(stream);
  EXPECT_FALSE(after.ok());
  EXPECT_EQ(after.reason(), "is empty");
}

TEST(PngTest, OnlyTheSignatureMakesAPng) {
  const Bytes text = {'P', 'N', 'G', ' ', 'f', 'i', 'l', 'e', 0, 0};
  EXPECT_FALSE(HasSignature(text.data(), text.size()));
  PictureResult d = Decode(text.data(), text.size());
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.reason(), "not a PNG file");
}

}  // namespace
}  // namespace vistamorph::png
