#include "gif/gif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/stream.h"
#include "picture/testing/corpus.h"
#include "picture/testing/rows_check.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph::gif {
namespace {

using Bytes = std::vector<uint8_t>;

// Cut anywhere, a file gives a reason, or the rows it still holds exactly as
// the whole file gives them, with the rest of the screen white; interlaced
// rows arrive out of order, so any row may be the missing one. Cut after
// the frame's pixels, the whole.
TEST(GifTest, EveryCutOffFileGivesItsRowsOrAReason) {
  for (const char* name : {"own/gif-plain.gif", "own/gif-interlaced.gif"}) {
    SCOPED_TRACE(name);
    const Bytes file = testing::ReadFileBytes(
        testing::CorpusPath(std::string("formats/") + name));
    ASSERT_FALSE(file.empty());
    PictureResult whole = Decode(file.data(), file.size());
    ASSERT_TRUE(whole.ok()) << whole.reason();
    ASSERT_FALSE(whole.partial());
    const Bytes want = testing::RgbRows(*whole.value());
    const size_t row = static_cast<size_t>(whole.value()->Width()) * 3;
    int partial = 0;
    for (size_t size = 0; size < file.size(); ++size) {
      PictureResult d = Decode(file.data(), size);
      if (!d.ok()) {
        EXPECT_FALSE(d.reason().empty()) << size;
        continue;
      }
      const Bytes got = testing::RgbRows(*d.value());
      ASSERT_EQ(got.size(), want.size());
      if (!d.partial()) {
        // Only what follows the frame's pixels is missing.
        EXPECT_TRUE(got == want) << size;
        continue;
      }
      ++partial;
      for (size_t at = 0; at < got.size(); at += row) {
        const bool same = std::equal(got.begin() + at, got.begin() + at + row,
                                     want.begin() + at);
        const bool white = std::all_of(got.begin() + at, got.begin() + at + row,
                                       [](uint8_t v) { return v == 255; });
        ASSERT_TRUE(same || white) << "size " << size << " row " << at / row;
      }
    }
    EXPECT_GT(partial, 0);
  }
}

// A screen too big to hold is refused from its descriptor alone.
TEST(GifTest, AHugeScreenIsRefusedBeforeAllocating) {
  const Bytes file = testing::ReadFileBytes(
      testing::CorpusPath("formats/own/bad-gif-huge-screen.gif"));
  ASSERT_FALSE(file.empty());
  const long rss_before = testing::PeakRssKb();
  PictureResult d = Decode(file.data(), file.size());
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.reason(), "65535 x 65535 is larger than the memory limit");
  EXPECT_LT(testing::PeakRssKb() - rss_before, 64 * 1024);
}

// A stream is read from its position to its end: a cut-off rest gives the
// rows it holds, partial, as Decode does.
TEST(GifTest, ReadTakesTheRestOfTheStream) {
  const Bytes file =
      testing::ReadFileBytes(testing::CorpusPath("formats/own/gif-plain.gif"));
  ASSERT_FALSE(file.empty());
  PictureResult direct = Decode(file.data(), file.size());
  ASSERT_TRUE(direct.ok()) << direct.reason();
  MemoryStream stream;
  stream.Write("junk", 4);
  stream.Write(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(4);
  PictureResult read = Read(stream);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_FALSE(read.partial());
  EXPECT_TRUE(testing::RgbRows(*read.value()) ==
              testing::RgbRows(*direct.value()));
  EXPECT_EQ(stream.Position(), stream.Size());

  // The longest cut that Decode gives in part.
  size_t size = file.size();
  while (--size > 0 && !Decode(file.data(), size).partial()) {
  }
  ASSERT_GT(size, 0u);
  stream.SetSize(4 + static_cast<int64_t>(size));
  stream.SetPosition(4);
  PictureResult cut = Read(stream);
  ASSERT_TRUE(cut.ok()) << cut.reason();
  EXPECT_TRUE(cut.partial());
  EXPECT_EQ(cut.reason(), "cut off");
}

// A file of 1 GB that holds a small GIF and nothing after it costs what
// the picture needs: read through giflib's input function, no more of it
// than the frame takes is read, and the pixels are the small file's.
TEST(GifTest, ASparseFileIsReadOnlyAsFarAsTheFrameGoes) {
  const Bytes file =
      testing::ReadFileBytes(testing::CorpusPath("formats/own/gif-plain.gif"));
  ASSERT_FALSE(file.empty());
  const std::string path = ::testing::TempDir() + "/gif_sparse.gif";
  {
    std::unique_ptr<FileStream> out = FileStream::OpenWrite(path);
    ASSERT_EQ(out->Write(file.data(), static_cast<int64_t>(file.size())),
              static_cast<int64_t>(file.size()));
  }
  constexpr int64_t kGigabyte = 1000 * 1000 * 1000;
  ASSERT_EQ(truncate(path.c_str(), kGigabyte), 0);
  const long rss_before = testing::PeakRssKb();
  std::unique_ptr<FileStream> in = FileStream::OpenRead(path);
  ASSERT_EQ(in->Size(), kGigabyte);
  PictureResult read = Read(*in);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_FALSE(read.partial());
  EXPECT_LE(in->Position(), 1 << 20);
  EXPECT_LT(testing::PeakRssKb() - rss_before, 64 * 1024);
  PictureResult direct = Decode(file.data(), file.size());
  ASSERT_TRUE(direct.ok());
  EXPECT_TRUE(testing::RgbRows(*read.value()) ==
              testing::RgbRows(*direct.value()));
  in.reset();
  std::remove(path.c_str());
}

// A screen within the limit that the process's budget has no room for now
// is refused with the limit's reason, and costs nothing.
TEST(GifTest, AScreenTheBudgetCannotHoldNowIsRefusedWithTheLimitsReason) {
  const Bytes file =
      testing::ReadFileBytes(testing::CorpusPath("formats/own/gif-plain.gif"));
  ASSERT_FALSE(file.empty());
  const int width = file[6] | file[7] << 8, height = file[8] | file[9] << 8;
  const auto picture = static_cast<uint64_t>(PixelBlockSize(24, width, height));
  ASSERT_TRUE(Decode(file.data(), file.size()).ok());
  // Room for giflib's share and half the picture.
  gfx::SetMemoryBudget(gfx::MemoryReserved() + (uint64_t{1} << 20) +
                       picture / 2);
  PictureResult refused = Decode(file.data(), file.size());
  gfx::SetMemoryBudget(0);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.reason(), reason::TooBig(width, height));
}

TEST(GifTest, OnlyGif87aAndGif89aAreGifs) {
  for (const std::string text : {"GIF87a", "GIF89a", "GIF88a", "GIF8"}) {
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(HasSignature(bytes.data(), bytes.size()),
              text == "GIF87a" || text == "GIF89a")
        << text;
  }
}

// Handed on row by row, every corpus GIF, whole and cut off, gives the rows
// of the whole decode: transparent colours, frames narrower than the screen
// or past it, interlaced frames built whole, and the white below a cut.
TEST(GifRowsTest, TheRowsAreThoseOfTheWholeDecodeOverTheCorpus) {
  EXPECT_GT(testing::ExpectRowsOfWholeOverCorpus({".gif"}, ReadRows, Read),
            100);
}

// Frames set into the screen, one of them reaching past it, read top to
// bottom (their interlace flag cleared): the screen above, beside and below
// them is white, cut anywhere.
TEST(GifRowsTest, AFrameInsideTheScreenIsFramedInWhiteAtEveryCut) {
  for (const char* name : {"formats/own/gif-offset-local-map.gif",
                           "formats/own/gif-past-screen.gif"}) {
    SCOPED_TRACE(name);
    Bytes file = testing::ReadFileBytes(testing::CorpusPath(name));
    ASSERT_FALSE(file.empty());
    const auto descriptor = std::find(file.begin() + 13, file.end(), 0x2C);
    ASSERT_LT(descriptor + 9, file.end());
    descriptor[9] &= ~0x40;
    int partial = 0;
    for (size_t size = 1; size <= file.size(); ++size) {
      const Bytes bytes(file.begin(), file.begin() + size);
      testing::RecordingSink sink;
      const Result<> read = ReadRows(*testing::StreamOf(bytes), sink);
      PictureResult whole = Read(*testing::StreamOf(bytes));
      testing::ExpectRowsOfWhole(read, sink, whole);
      if (whole.ok() && whole.partial()) ++partial;
    }
    EXPECT_GT(partial, 0);
  }
}

// A sink that refuses a row ends the read there, and is called no more.
TEST(GifRowsTest, ASinkThatRefusesARowEndsTheRead) {
  const Bytes file =
      testing::ReadFileBytes(testing::CorpusPath("formats/gif/hopper.gif"));
  ASSERT_FALSE(file.empty());
  testing::RecordingSink sink(3);
  const Result<> read = ReadRows(*testing::StreamOf(file), sink);
  EXPECT_EQ(read.reason(), kRowsStopped);
  EXPECT_EQ(sink.fault(), "");
  EXPECT_EQ(sink.rows(), 3);
}

}  // namespace
}  // namespace vistamorph::gif
