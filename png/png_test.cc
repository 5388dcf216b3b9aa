#include "png/png.h"

#include <gtest/gtest.h>
#include <time.h>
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
#include "picture/testing/rows_check.h"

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

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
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

Bytes Deflated(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  out.resize(size);
  return out;
}

// A PNG of the given header fields, chunks before the pixels (`before`) and
// raw rows (filter byte and samples), deflated into one IDAT chunk.
Bytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour,
          uint8_t interlace, const Bytes& before, const Bytes& raw) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      ihdr.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, interlace});
  for (const Bytes& c : {Chunk("IHDR", ihdr), before,
                         Chunk("IDAT", Deflated(raw)), Chunk("IEND", {})}) {
    png.insert(png.end(), c.begin(), c.end());
  }
  return png;
}

// `height` raw rows of `row` bytes each, every one `pattern` after its
// filter byte 0; Adam7 passes of 1-bit pixels need fewer bytes, and get
// them from the same pattern.
Bytes Rows(int64_t height, int64_t row, uint8_t pattern) {
  Bytes raw;
  raw.reserve(static_cast<size_t>(height * (row + 1)));
  for (int64_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), static_cast<size_t>(row), pattern);
  }
  return raw;
}

// The bytes of a 1-bit picture's Adam7 passes, pass by pass.
Bytes Adam7Rows(int64_t width, int64_t height, uint8_t pattern) {
  constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
  constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  Bytes raw;
  for (int p = 0; p < 7; ++p) {
    const int64_t w = (width - kX0[p] + kDx[p] - 1) / kDx[p];
    const int64_t h = (height - kY0[p] + kDy[p] - 1) / kDy[p];
    if (w == 0 || h == 0) continue;
    const Bytes pass = Rows(h, (w + 7) / 8, pattern);
    raw.insert(raw.end(), pass.begin(), pass.end());
  }
  return raw;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least processor time of three decodes, for timings that a busy
// machine only ever makes longer.
double LeastDecodeSeconds(const Bytes& png, PictureResult* result) {
  double least = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double start = ThreadCpuSeconds();
    *result = Decode(png.data(), png.size());
    least = std::min(least, ThreadCpuSeconds() - start);
  }
  return least;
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
// exactly, with black below them; cut after its last pixel, the whole. Read
// from a stream, it gives the same as from memory, even cut inside an IDAT
// chunk longer than libspng reads from a stream at once.
TEST(PngTest, EveryCutOffFileGivesItsRowsOrAReason) {
  auto picture = Noise(160, 64);
  const Bytes want = testing::RgbRows(*picture);
  const size_t row = 160 * 3;
  Bytes raw;
  for (size_t at = 0; at < want.size(); at += row) {
    raw.push_back(0);
    raw.insert(raw.end(), want.begin() + at, want.begin() + at + row);
  }
  const struct {
    const char* name;
    Bytes png;
    bool cuts_keep_rows;
  } files[] = {
      // Big enough for libspng to write several IDAT chunks.
      {"libspng's", testing::Encoded(Encode(*picture)), true},
      // A chunk cut off gives none of its data: here no row.
      {"one IDAT", Png(160, 64, 8, 2, 0, {}, raw), false},
  };
  for (const auto& file : files) {
    const Bytes& png = file.png;
    int partial = 0;
    // An empty stream says so ("is empty"), as ReadAll does.
    for (size_t size = 1; size < png.size(); size += size < 100 ? 1 : 37) {
      PictureResult d = Decode(png.data(), size);
      MemoryStream stream;
      stream.Write(png.data(), static_cast<int64_t>(size));
      stream.SetPosition(0);
      PictureResult streamed = Read(stream);
      ASSERT_EQ(streamed.ok(), d.ok()) << file.name << " " << size;
      EXPECT_EQ(streamed.reason(), d.reason()) << file.name << " " << size;
      if (!d.ok()) {
        EXPECT_FALSE(d.reason().empty()) << size;
        continue;
      }
      const Bytes got = testing::RgbRows(*d.value());
      EXPECT_TRUE(testing::RgbRows(*streamed.value()) == got)
          << file.name << " " << size;
      if (!d.partial()) {
        // Only what follows the pixels is missing.
        EXPECT_TRUE(got == want) << size;
        continue;
      }
      ++partial;
      EXPECT_FALSE(d.reason().empty()) << size;
      ASSERT_EQ(got.size(), want.size());
      bool ended = false;  // a row was missing: all below must be black too
      for (size_t at = 0; at < got.size(); at += row) {
        const bool whole = std::equal(got.begin() + at, got.begin() + at + row,
                                      want.begin() + at);
        const bool black = std::all_of(got.begin() + at, got.begin() + at + row,
                                       [](uint8_t v) { return v == 0; });
        ASSERT_TRUE(black || (whole && !ended))
            << file.name << " size " << size << " row " << at / row;
        if (!whole) ended = true;
      }
    }
    EXPECT_EQ(partial > 0, file.cuts_keep_rows) << file.name;
  }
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

// Pictures of fewer bits than 8 are read at their own depth and spread into
// the picture late, by whole bytes: a 1-bit picture, plain, interlaced or
// with tRNS, costs no more than the same one at 8 bits.
TEST(PngTest, LowDepthPicturesCostNoMoreThanEightBitOnes) {
  constexpr uint32_t kSide = 4096;
  // Every byte of 1-bit rows is 0xA5: 1 0 1 0 0 1 0 1.
  const Bytes grey8 = Png(kSide, kSide, 8, 0, 0, {}, Rows(kSide, kSide, 0x80));
  PictureResult reference = Failure{""};
  const double eight = LeastDecodeSeconds(grey8, &reference);
  ASSERT_TRUE(reference.ok()) << reference.reason();

  const Bytes trns = Chunk("tRNS", {0, 0});  // 0 is clear: white
  const struct {
    const char* name;
    Bytes png;
    uint8_t zero;  // what a 0 pixel becomes
  } cases[] = {
      {"plain", Png(kSide, kSide, 1, 0, 0, {}, Rows(kSide, kSide / 8, 0xA5)),
       0},
      {"Adam7", Png(kSide, kSide, 1, 0, 1, {}, Adam7Rows(kSide, kSide, 0xA5)),
       0},
      {"tRNS", Png(kSide, kSide, 1, 0, 0, trns, Rows(kSide, kSide / 8, 0xA5)),
       255},
      {"Adam7 tRNS",
       Png(kSide, kSide, 1, 0, 1, trns, Adam7Rows(kSide, kSide, 0xA5)), 255},
  };
  for (const auto& c : cases) {
    PictureResult d = Failure{""};
    const double one = LeastDecodeSeconds(c.png, &d);
    ASSERT_TRUE(d.ok()) << c.name << ": " << d.reason();
    EXPECT_FALSE(d.partial()) << c.name;
    EXPECT_LE(one, 1.25 * eight + 0.005)
        << c.name << ": " << one << " s against " << eight << " s at 8 bits";
    // Row 1 holds one byte's pixels first, plain or interlaced (Adam7's
    // last pass has every odd row whole); its last pixel is a 1 too.
    const uint8_t* row = d.value()->ScanLine(1);
    const int bits[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int x = 0; x < 8; ++x) {
      const uint8_t want = bits[x] ? 255 : c.zero;
      EXPECT_EQ(row[3 * x], want) << c.name << " x " << x;
      EXPECT_EQ(row[3 * x + 2], want) << c.name << " x " << x;
    }
    EXPECT_EQ(row[3 * (kSide - 1)], 255) << c.name;
  }
}

// A 2 GiB stream: `start`, then zeros; counts the bytes it gives.
class LongStream final : public Stream {
 public:
  explicit LongStream(Bytes start) : start_(std::move(start)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min(count, kSize - at_);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i, ++at_) {
      out[i] = at_ < static_cast<int64_t>(start_.size()) ? start_[at_] : 0;
    }
    read += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t to = origin == kFromBeginning ? offset
                       : origin == kFromEnd     ? kSize + offset
                                                : at_ + offset;
    if (to < 0) return -1;
    at_ = to;
    return at_;
  }
  int64_t Size() override { return kSize; }
  int64_t read = 0;

 private:
  static constexpr int64_t kSize = int64_t{2} << 30;
  Bytes start_;
  int64_t at_ = 0;
};

// A stream is read only as far as its picture goes: a file far longer than
// its PNG (sparse, or a PNG with anything after it) costs what the picture
// needs, not its length.
TEST(PngTest, AStreamIsReadOnlyAsFarAsThePicture) {
  auto picture = Noise(300, 200);
  const Bytes png = testing::Encoded(Encode(*picture));
  LongStream stream(png);
  const long rss_before = testing::PeakRssKb();
  PictureResult read = Read(stream);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_FALSE(read.partial());
  EXPECT_TRUE(testing::RgbRows(*read.value()) == testing::RgbRows(*picture));
  EXPECT_LE(stream.read, static_cast<int64_t>(png.size()));
  EXPECT_LT(testing::PeakRssKb() - rss_before, 64 * 1024);
}

// libspng answers every call after a failed one with "non-recoverable
// state"; the reason is the failed call's, in plain words with where it
// came, from memory and from a stream alike.
TEST(PngTest, ReasonsAreTheFailedCallsOwn) {
  Bytes texts;
  for (int i = 0; i < 1001; ++i) {
    const Bytes one =
        Chunk("tEXt", {'k', 0, static_cast<uint8_t>('0' + i % 10)});
    texts.insert(texts.end(), one.begin(), one.end());
  }
  // A profile deflated from noise, so that its chunk is as long.
  Bytes noise(size_t{17} << 20);
  uint32_t seed = 1;
  for (uint8_t& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  Bytes profile = {'i', 'c', 'c', 0, 0};
  const Bytes deflated = Deflated(noise);
  profile.insert(profile.end(), deflated.begin(), deflated.end());
  Bytes bad_filter = Rows(8, 8 * 3, 0x40);
  // Row 4's filter: libspng reads a row ahead, and fails on the third.
  bad_filter[3 * (8 * 3 + 1)] = 9;
  const struct {
    const char* name;
    Bytes png;
    const char* reason;
    bool partial;
  } cases[] = {
      {"1,001 text chunks", Png(8, 8, 8, 2, 0, texts, Rows(8, 24, 1)),
       "PNG error in the chunks before the pixels: reached chunk/cache limits "
       "(1,000 chunks, 16 MiB a chunk and 16 MiB kept in all)",
       false},
      {"17 MiB iCCP",
       Png(8, 8, 8, 2, 0, Chunk("iCCP", profile), Rows(8, 24, 1)),
       "PNG error in the chunks before the pixels: reached chunk/cache limits",
       false},
      {"bad filter", Png(8, 8, 8, 2, 0, {}, bad_filter),
       "PNG error after 2 of 8 rows: invalid scanline filter", true},
      {"bad width", Png(0, 8, 8, 2, 0, {}, Rows(8, 24, 1)),
       "PNG error in the header: invalid image width", false},
      // libspng reads no more than 768 bytes of it before it looks at the
      // length, whichever way the file is read.
      {"PLTE longer than the file",
       Png(8, 8, 8, 3, 0, Bytes{0, 1, 0, 0, 'P', 'L', 'T', 'E'} + Bytes(800),
           Rows(8, 8, 0)),
       "PNG error in the chunks before the pixels: invalid chunk length",
       false},
  };
  for (const auto& c : cases) {
    MemoryStream stream;
    stream.Write(c.png.data(), static_cast<int64_t>(c.png.size()));
    stream.SetPosition(0);
    for (const PictureResult& d :
         {Decode(c.png.data(), c.png.size()), Read(stream)}) {
      EXPECT_EQ(d.ok(), c.partial) << c.name;
      EXPECT_EQ(d.partial(), c.partial) << c.name;
      EXPECT_EQ(d.reason().rfind(c.reason, 0), 0u)
          << c.name << ": " << d.reason();
    }
  }
}

TEST(PngTest, OnlyTheSignatureMakesAPng) {
  const Bytes text = {'P', 'N', 'G', ' ', 'f', 'i', 'l', 'e', 0, 0};
  EXPECT_FALSE(HasSignature(text.data(), text.size()));
  PictureResult d = Decode(text.data(), text.size());
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.reason(), "not a PNG file");
}

// Handed on row by row, every corpus PNG, whole and cut off, gives the rows
// of the whole decode: palettes, low depths and transparent colours expanded
// alike, interlaced pictures built whole, and the black below a cut.
TEST(PngRowsTest, TheRowsAreThoseOfTheWholeDecodeOverTheCorpus) {
  EXPECT_GT(testing::ExpectRowsOfWholeOverCorpus({".png"}, ReadRows, Read),
            1000);
}

// A file of several IDAT chunks cut anywhere gives the rows it holds and
// black below them, row by row as whole.
TEST(PngRowsTest, TheRowsOfACutOffFileAreThoseOfTheWholeDecode) {
  const Bytes png = testing::Encoded(Encode(*Noise(160, 64)));
  int partial = 0;
  for (size_t size = 1; size < png.size(); size += size < 100 ? 1 : 37) {
    const Bytes bytes(png.begin(), png.begin() + size);
    testing::RecordingSink sink;
    const Result<> read = ReadRows(*testing::StreamOf(bytes), sink);
    PictureResult whole = Decode(bytes.data(), bytes.size());
    testing::ExpectRowsOfWhole(read, sink, whole);
    if (whole.ok() && whole.partial()) ++partial;
  }
  EXPECT_GT(partial, 10);
}

// A sink that refuses a row ends the read there, plain and interlaced, and
// is called no more.
TEST(PngRowsTest, ASinkThatRefusesARowEndsTheRead) {
  for (const char* name :
       {"formats/own/png-rgb-8.png", "formats/own/png-rgb-8-adam7.png"}) {
    SCOPED_TRACE(name);
    const Bytes file = testing::ReadFileBytes(testing::CorpusPath(name));
    ASSERT_FALSE(file.empty());
    testing::RecordingSink sink(3);
    const Result<> read = ReadRows(*testing::StreamOf(file), sink);
    EXPECT_EQ(read.reason(), kRowsStopped);
    EXPECT_EQ(sink.fault(), "");
    EXPECT_EQ(sink.rows(), 3);
  }
}

}  // namespace
}  // namespace vistamorph::png
