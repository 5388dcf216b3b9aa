#include "webp/webp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/stream.h"
#include "picture/testing/corpus.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph::webp {
namespace {

using Bytes = std::vector<uint8_t>;

// Smooth with some noise, as photographs are.
std::unique_ptr<Bitmap> Photo(int w, int h, uint32_t seed = 3) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 15);
      row[3 * x] = static_cast<uint8_t>(x * 5 + noise);
      row[3 * x + 1] = static_cast<uint8_t>(y * 7 + noise);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 3);
    }
  }
  return b;
}

Bytes Ppm(Bitmap& b) {
  const std::string head = "P6\n" + std::to_string(b.Width()) + " " +
                           std::to_string(b.Height()) + "\n255\n";
  Bytes out(head.begin(), head.end());
  const Bytes rgb = testing::RgbRows(b);
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

// Runs `command` on a file of `input` and gives the file it wrote.
Bytes RunTool(const std::string& command_before_in, const Bytes& input,
              const std::string& suffix) {
  const std::string in = testing::TempPath("in"),
                    out = testing::TempPath("out" + suffix);
  testing::WriteFileBytes(in, input);
  const std::string command =
      command_before_in + " '" + in + "' -o '" + out + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Bytes result = testing::ReadFileBytes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

// The red, green and blue of a PAM file (dwebp -pam), composed on white.
Bytes PamOnWhite(const Bytes& pam, int* width, int* height) {
  const std::string text(pam.begin(), pam.end());
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  std::sscanf(text.c_str() + text.find("WIDTH"), "WIDTH %d", width);
  std::sscanf(text.c_str() + text.find("HEIGHT"), "HEIGHT %d", height);
  Bytes out;
  for (size_t at = end + 7; at + 4 <= pam.size(); at += 4) {
    for (int c = 0; c < 3; ++c)
      out.push_back(OnWhite(pam[at + c], pam[at + 3]));
  }
  return out;
}

// The writer's bytes are cwebp's for the same pixels at the same quality.
TEST(WebpTest, WrittenBytesEqualCwebpAtTheQuality) {
  for (auto [w, h] : {std::pair{1, 1}, {37, 23}, {200, 9}}) {
    auto picture = Photo(w, h);
    const Bytes ppm = Ppm(*picture);
    for (int quality : {1, 50, 70, 75, 100}) {
      const Bytes ours = testing::Encoded(Encode(*picture, quality));
      ASSERT_FALSE(ours.empty());
      EXPECT_EQ(ours, RunTool("cwebp -quiet -q " + std::to_string(quality), ppm,
                              ".webp"))
          << w << "x" << h << " q" << quality;
    }
  }
  // Beyond 100 is 100.
  auto picture = Photo(8, 8);
  EXPECT_EQ(testing::Encoded(Encode(*picture, 255)),
            testing::Encoded(Encode(*picture, 100)));
}

// Decoded pixels are dwebp's, for lossy, lossless and alpha files.
TEST(WebpTest, DecodedPixelsEqualDwebps) {
  auto picture = Photo(45, 31);
  const Bytes ppm = Ppm(*picture);
  const Bytes lossy = RunTool("cwebp -quiet -q 60", ppm, ".webp");
  const Bytes lossless = RunTool("cwebp -quiet -lossless", ppm, ".webp");
  // An alpha picture: a PAM with alpha rising from left to right.
  std::string head =
      "P7\nWIDTH 45\nHEIGHT 31\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"
      "ENDHDR\n";
  Bytes pam(head.begin(), head.end());
  const Bytes rgb = testing::RgbRows(*picture);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    pam.insert(pam.end(), {rgb[i], rgb[i + 1], rgb[i + 2],
                           static_cast<uint8_t>((i / 3) % 45 * 255 / 44)});
  }
  const std::string pam_path = testing::TempPath("alpha.pam");
  testing::WriteFileBytes(pam_path, pam);
  const Bytes alpha_lossy = RunTool("cwebp -quiet -q 80", pam, ".webp");
  const Bytes alpha_lossless = RunTool("cwebp -quiet -lossless", pam, ".webp");
  std::remove(pam_path.c_str());

  for (const Bytes* file : {&lossy, &lossless, &alpha_lossy, &alpha_lossless}) {
    ASSERT_FALSE(file->empty());
    PictureResult d = Decode(file->data(), file->size());
    ASSERT_TRUE(d.ok()) << d.reason();
    EXPECT_FALSE(d.partial());
    int w = 0, h = 0;
    const Bytes want = PamOnWhite(RunTool("dwebp -pam", *file, ".pam"), &w, &h);
    EXPECT_EQ(d.value()->Width(), w);
    EXPECT_EQ(d.value()->Height(), h);
    EXPECT_TRUE(testing::RgbRows(*d.value()) == want) << file - &lossy;
  }
  // Lossless keeps the very pixels.
  PictureResult d = Decode(lossless.data(), lossless.size());
  EXPECT_TRUE(testing::RgbRows(*d.value()) == rgb);
}

// Cut anywhere, a still file gives a reason, or its first rows exactly as
// the whole file gives them, with black below.
TEST(WebpTest, EveryCutOffFileGivesItsRowsOrAReason) {
  auto picture = Photo(96, 80);
  const Bytes file = testing::Encoded(Encode(*picture, 70));
  PictureResult whole = Decode(file.data(), file.size());
  ASSERT_TRUE(whole.ok());
  const Bytes want = testing::RgbRows(*whole.value());
  const size_t row = 96 * 3;
  int partial = 0;
  for (size_t size = 0; size < file.size(); size += size < 64 ? 1 : 11) {
    PictureResult d = Decode(file.data(), size);
    if (!d.ok()) {
      EXPECT_FALSE(d.reason().empty()) << size;
      continue;
    }
    ++partial;
    EXPECT_TRUE(d.partial()) << size;
    const Bytes got = testing::RgbRows(*d.value());
    bool ended = false;
    for (size_t at = 0; at < got.size(); at += row) {
      const bool same = std::equal(got.begin() + at, got.begin() + at + row,
                                   want.begin() + at);
      const bool black = std::all_of(got.begin() + at, got.begin() + at + row,
                                     [](uint8_t v) { return v == 0; });
      ASSERT_TRUE(black || (same && !ended))
          << "size " << size << " row " << at / row;
      if (!same) ended = true;
    }
  }
  EXPECT_GT(partial, 0);
}

// A stream is read from its position to its end, and a reader's refusal
// comes through unchanged.
TEST(WebpTest, ReadTakesTheRestOfTheStream) {
  auto picture = Photo(12, 10);
  const Bytes file = testing::Encoded(Encode(*picture, 70));
  MemoryStream stream;
  const Bytes junk = {'R', 'I', 'F', 'F'};
  stream.Write(junk.data(), static_cast<int64_t>(junk.size()));
  stream.Write(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(4);
  PictureResult read = Read(stream);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_FALSE(read.partial());
  PictureResult direct = Decode(file.data(), file.size());
  ASSERT_TRUE(direct.ok());
  EXPECT_TRUE(testing::RgbRows(*read.value()) ==
              testing::RgbRows(*direct.value()));
  stream.SetPosition(0);
  EXPECT_EQ(Read(stream).reason(), "not a WebP file");
}

// A file of 1 GB that holds a small WebP and nothing after it is read only
// as far as its RIFF header says, and gives the small file's pixels; one
// whose header claims the whole length is held in the budget, and a picture
// the budget then has no room for is refused with the limit's reason.
TEST(WebpTest, ASparseFileIsReadOnlyAsFarAsItsRiffHeaderSays) {
  for (const char* name : {"webp-lossy.webp", "webp-animated.webp"}) {
    SCOPED_TRACE(name);
    const Bytes file = testing::ReadFileBytes(
        testing::CorpusPath(std::string("formats/own/") + name));
    ASSERT_GT(file.size(), 30u);
    const std::string path = ::testing::TempDir() + "/webp_sparse.webp";
    {
      std::unique_ptr<FileStream> out = FileStream::OpenWrite(path);
      ASSERT_EQ(out->Write(file.data(), static_cast<int64_t>(file.size())),
                static_cast<int64_t>(file.size()));
    }
    constexpr int64_t kGigabyte = 1000 * 1000 * 1000;
    ASSERT_EQ(truncate(path.c_str(), kGigabyte), 0);
    const long rss_before = testing::PeakRssKb();
    std::unique_ptr<FileStream> in = FileStream::OpenRead(path);
    PictureResult read = Read(*in);
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_FALSE(read.partial());
    EXPECT_EQ(in->Position(), static_cast<int64_t>(file.size()));
    EXPECT_LT(testing::PeakRssKb() - rss_before, 64 * 1024);
    PictureResult direct = Decode(file.data(), file.size());
    ASSERT_TRUE(direct.ok());
    EXPECT_TRUE(testing::RgbRows(*read.value()) ==
                testing::RgbRows(*direct.value()));
    in.reset();
    std::remove(path.c_str());
  }

  // The RIFF header claims 200 MB: held while decoding, beside a budget
  // with room for the bytes and less than the picture.
  const Bytes file = testing::ReadFileBytes(
      testing::CorpusPath("formats/own/webp-lossy.webp"));
  MemoryStream stream;
  stream.Write(file.data(), static_cast<int64_t>(file.size()));
  constexpr uint32_t kClaimed = 200 * 1000 * 1000;
  const uint8_t claimed[4] = {kClaimed & 0xFF, (kClaimed >> 8) & 0xFF,
                              (kClaimed >> 16) & 0xFF, kClaimed >> 24};
  stream.SetPosition(4);
  stream.Write(claimed, 4);
  stream.SetSize(kClaimed + 8);
  stream.SetPosition(0);
  gfx::SetMemoryBudget(gfx::MemoryReserved() + kClaimed + 8 + (8 << 20));
  PictureResult refused = Read(stream);
  gfx::SetMemoryBudget(0);
  EXPECT_EQ(stream.Position(), kClaimed + 8);
  PictureResult direct = Decode(file.data(), file.size());
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(refused.reason(),
            reason::TooBig(direct.value()->Width(), direct.value()->Height()));
}

TEST(WebpTest, ARiffFileOfAnotherKindIsNoWebp) {
  const Bytes wave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_FALSE(HasSignature(wave.data(), wave.size()));
  EXPECT_EQ(Decode(wave.data(), wave.size()).reason(), "not a WebP file");
}

}  // namespace
}  // namespace vistamorph::webp
