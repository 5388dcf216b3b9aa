// A sampled decode gives the pixels of the whole picture decoded and then
// reshaped, for every BMP, PCX, PNG, GIF, TIFF, HEIC and AVIF file of the
// corpus, whole and cut off at several lengths, and for sizes above and
// below the picture's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/stream.h"
#include "picture/testing/corpus.h"
#include "road/formats.h"
#include "road/reshape.h"

namespace vistamorph {
namespace {

struct Outcome {
  std::string reason;  // empty for a picture
  std::vector<uint8_t> rgb;
};

std::unique_ptr<Stream> Bytes(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<MemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->Seek(0, Stream::kFromBeginning);
  return stream;
}

// What the converter makes of the file with --filter nearest: the header,
// the decode (sampled or not), then the reshaping to the size.
Outcome Convert(const PictureFormat& format, const std::vector<uint8_t>& bytes,
                int32_t width, int32_t height, bool sampled) {
  std::unique_ptr<PictureReader> reader = format.open(Bytes(bytes));
  Result<PictureHeader> header = reader->ReadHeader({});
  if (!header.ok()) return {header.reason(), {}};
  DecodeRequest request;
  if (sampled) {
    request.sample_width = width;
    request.sample_height = height;
  }
  Result<std::unique_ptr<Bitmap>> decoded = reader->Decode(request);
  if (!decoded.ok()) return {decoded.reason(), {}};
  Geometry g{width, height, 0, 0, header->width, header->height};
  Result<std::unique_ptr<Bitmap>> shaped =
      Reshape(*decoded.value(), 1, header->width, header->height, g);
  if (!shaped.ok()) return {shaped.reason(), {}};
  return {"", testing::RgbRows(*shaped.value())};
}

std::vector<std::string> Files() {
  std::vector<std::string> files;
  const std::string root = testing::TestDataDir();
  if (root.empty()) return files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && FormatOfExtension(extension) != nullptr &&
        extension != ".jpg" && extension != ".jpeg" && extension != ".ico" &&
        extension != ".webp")
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SampledDecodeTest, GivesTheWholePictureReshapedForEveryFormatThatSamples) {
  const std::vector<std::string> files = Files();
  ASSERT_GT(files.size(), 800u) << "VM_TESTDATA is not set or empty";
  // Fewer rows and columns, one of each, more columns than rows, and more
  // rows than most pictures have (read whole then).
  const struct {
    int32_t width, height;
  } sizes[] = {{7, 5}, {1, 1}, {61, 13}, {3, 300}};
  int sampled_pictures = 0;
  for (const std::string& file : files) {
    std::string extension = std::filesystem::path(file).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const PictureFormat& format = *FormatOfExtension(extension);
    const std::vector<uint8_t> whole = testing::ReadFileBytes(file);
    // Cut inside the pixels too: the rows a file holds are kept.
    for (size_t length : {whole.size(), whole.size() * 3 / 4, whole.size() / 2,
                          whole.size() - 1}) {
      if (length > whole.size()) continue;  // an empty file, cut by one
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + length);
      for (const auto& size : sizes) {
        SCOPED_TRACE(file + " cut to " + std::to_string(length) + ", " +
                     std::to_string(size.width) + "x" +
                     std::to_string(size.height));
        const Outcome want =
            Convert(format, bytes, size.width, size.height, false);
        const Outcome got =
            Convert(format, bytes, size.width, size.height, true);
        EXPECT_EQ(got.reason, want.reason);
        EXPECT_TRUE(got.rgb == want.rgb);
        if (want.reason.empty()) ++sampled_pictures;
      }
    }
  }
  EXPECT_GT(sampled_pictures, 5000);
}

// A decode of rows no longer wanted gives up at its next row, whole or
// sampled, and the same reader's picture comes whole when it is wanted.
TEST(SampledDecodeTest, ARowDecodeStopsWhenAsked) {
  for (const char* name :
       {"formats/own/png-rgb-8.png", "formats/own/png-rgb-8-adam7.png",
        "formats/gif/hopper.gif", "camera/own/hopper_packbits.tif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes =
        testing::ReadFileBytes(testing::CorpusPath(name));
    ASSERT_FALSE(bytes.empty());
    const PictureFormat* format = FormatOfContent(bytes.data(), bytes.size());
    ASSERT_NE(format, nullptr);
    for (bool sampled : {false, true}) {
      for (bool stop_it : {true, false}) {
        std::unique_ptr<PictureReader> reader = format->open(Bytes(bytes));
        ASSERT_TRUE(reader->ReadHeader({}).ok());
        std::atomic<bool> stop{stop_it};
        DecodeRequest request;
        request.stop = &stop;
        request.sample_width = sampled ? 3 : 0;
        request.sample_height = sampled ? 2 : 0;
        const Result<std::unique_ptr<Bitmap>> decoded = reader->Decode(request);
        if (stop_it) {
          EXPECT_EQ(decoded.reason(), kStopped) << sampled;
        } else {
          EXPECT_TRUE(decoded.ok() && !decoded.partial()) << decoded.reason();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vistamorph
