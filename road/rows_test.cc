// The converter's streamed road against its whole one: rows handed to a
// RowResampler as they are decoded (by one decoder beside the filter, or in
// bands) give Resample's output on the whole decoded picture, colours and
// all, byte for byte.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/testing/corpus.h"
#include "platform/file/testing/temp_folder.h"
#include "road/color.h"
#include "road/formats.h"
#include "road/resample.h"
#include "road/road.h"

namespace vistamorph {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives no bytes rather than an error; the test checks for that where
// it loads the CMYK profile.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // reader opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Smooth gradients, an edge and noise, so that every filter has work.
uint8_t Paint(int x, int y, int c) {
  // The products wrap modulo 2^32, and the shift keeps the top five bits, so the noise runs from 0
  // to 31.
  const uint32_t noise = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^
                          uint32_t(c) * 83492791u) >>
                         27;
  const int edge = x > 2 * y ? 90 : 0;
  // Sums past 255 wrap, which adds more sharp edges: x 200, y 0, c 1 gives 400 + 90 = 490 before
  // noise, stored as 234.
  return static_cast<uint8_t>((x * (c + 1) + y * (3 - c) + edge + noise) &
                              0xFF);
}

std::unique_ptr<Bitmap> Photo(int w, int h) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) b->ScanLine(y)[3 * x + c] = Paint(x, y, c);
    }
  }
  return b;
}

// The loss at this quality does not matter to the test: both roads decode the same encoded bytes.
Bytes EncodedJpeg(Bitmap& picture, bool grey) {
  auto codec = NewJpegCodec();
  codec->Grayscale = grey;
  codec->Quality = 85;
  codec->EncodePicture(picture);
  MemoryStream& bytes = *codec->Data().bytes;
  return Bytes(bytes.Memory(), bytes.Memory() + bytes.Size());
}

// A four-channel JPEG carrying `profile`, as libjpeg writes one.
Bytes CmykJpeg(int w, int h, const Bytes& profile) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;  // NOLINT: libjpeg's type
  // Given a null buffer, libjpeg allocates one and enlarges it as needed; out and size are final
  // only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // The defaults depend on in_color_space, so it is set first; the quality comes after, or the
  // defaults would replace it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  // libjpeg takes markers only between the start of compression and the first row.
  jpeg_write_icc_profile(&c, profile.data(),
                         static_cast<unsigned int>(profile.size()));
  std::vector<uint8_t> row(size_t(w) * 4);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 4; ++k) {
        // Each channel is shifted seven columns from the one before, so that mixed-up channels
        // would show in the output.
        row[4 * x + k] = Paint(x + k * 7, static_cast<int>(c.next_scanline), k);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    // This call advances next_scanline, which both ends the loop and picks the row painted next.
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  free(out);  // NOLINT: libjpeg's
  return bytes;
}

// Expects 24-bit pixels and leaves out the padding at the end of a row: 170 pixels are 510 bytes,
// though a DIB row takes 512.
Bytes RowsOf(Bitmap& b) {
  Bytes rows;
  for (int32_t y = 0; y < b.Height(); ++y) {
    rows.insert(rows.end(), b.ScanLine(y),
                b.ScanLine(y) + size_t(b.Width()) * 3);
  }
  return rows;
}

struct Road {
  Bytes rows;
  std::string colours;  // ToSrgb's answer
  // Stays false on the whole road, and on the streamed one when the resampler finishes without a
  // picture.
  bool streamed = false;
};

// The two roads as the converter takes them (tools/convert.cc).
Road Convert(const std::string& path, const Geometry& g, Filter filter,
             bool stream) {
  Road road;
  Result<road::Input> input = road::OpenInput(path);
  EXPECT_TRUE(input.ok());
  if (!input.ok()) return road;
  std::unique_ptr<PictureReader> reader = input->Reader();
  HeaderWants wants;
  wants.icc = true;
  Result<PictureHeader> header = reader->ReadHeader(wants);
  EXPECT_TRUE(header.ok());
  if (!header.ok()) return road;
  const bool to_srgb = !header->icc.empty();
  DecodeRequest request;
  // Raw samples are wanted only when the profile describes CMYK; with an RGB profile on a
  // four-channel JPEG this stays false.
  request.raw_cmyk = to_srgb && color::SpaceOfProfile(header->icc) ==
                                    color::ProfileSpace::kCmyk;
  if (!stream) {
    Result<std::unique_ptr<Bitmap>> decoded = reader->Decode(request);
    EXPECT_TRUE(decoded.ok());
    if (!decoded.ok()) return road;
    if (to_srgb) {
      // Colours are converted in the decoded picture before it is resampled; the filter mixes
      // neighbouring pixels, so the order affects the bytes.
      road.colours =
          color::ToSrgb(*decoded.value(), header->icc, header->inverted_cmyk);
    }
    Result<std::unique_ptr<Bitmap>> shaped =
        Resample(*decoded.value(), 1, header->width, header->height, g, filter);
    EXPECT_TRUE(shaped.ok());
    if (shaped.ok()) road.rows = RowsOf(*shaped.value());
    return road;
  }
  RowColours colours;
  // Must be worked out before raw_cmyk is forced to true below. The JPEG with a CMYK profile gets
  // false here, the one with an RGB profile true, and the PNG false.
  colours.cmyk_to_bgr = !request.raw_cmyk && input->format->code == "jpeg";
  colours.inverted_cmyk = header->inverted_cmyk;
  colours.to_srgb = to_srgb;
  colours.icc = header->icc;
  // The streamed road takes samples as stored, leaving to the resampler the conversion that the
  // decoder does on the whole road.
  request.raw_cmyk = true;
  RowResampler resampler(header->width, header->height, g, filter, colours);
  Result<std::unique_ptr<Bitmap>> decoded =
      reader->DecodeRows(request, resampler);
  EXPECT_TRUE(decoded.ok());
  // The decoded picture is still alive here, as it has to be: held rows lie inside it and go when
  // it is dropped.
  std::unique_ptr<Bitmap> shaped = resampler.Finish();
  road.streamed = shaped != nullptr;
  if (shaped != nullptr) {
    road.rows = RowsOf(*shaped);
    road.colours = resampler.ColourAnswer();
  }
  return road;
}

TEST(RowResamplerTest, StreamedRowsGiveTheWholeRoadsOutput) {
  testing::TempFolder folder;
  const fs::path dir = folder.path();
  // Neither side is a multiple of 8 or 64, so JPEG blocks are cut at the edges and a 64-row split
  // ends short: 611 is 9 x 64 + 35.
  auto photo = Photo(509, 611);
  const Bytes jpeg = EncodedJpeg(*photo, false);
  WriteFile(dir / "photo.jpg", jpeg);
  // Cut in its data: the rows past the cut come as one decoder leaves them.
  WriteFile(dir / "cut.jpg",
            Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  WriteFile(dir / "grey.jpg", EncodedJpeg(*photo, true));
  const Bytes cmyk_profile =
      ReadFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  // Without the profile the file would carry no colours to convert, and the case would prove
  // nothing.
  ASSERT_FALSE(cmyk_profile.empty());
  WriteFile(dir / "cmyk-icc.jpg", CmykJpeg(301, 397, cmyk_profile));
  // A profile of another colour space than the pixels': left as stored.
  WriteFile(dir / "cmyk-rgb-icc.jpg",
            CmykJpeg(301, 397,
                     ReadFile("/usr/share/color/icc/"
                              "compatibleWithAdobeRGB1998.icc")));
  ASSERT_TRUE(road::SavePicture(*photo, *WritableFormatOfCode("png"),
                                (dir / "photo.png").string(), {})
                  .ok());
  std::vector<std::string> files = {"photo.jpg",        "cut.jpg",
                                    "grey.jpg",         "cmyk-icc.jpg",
                                    "cmyk-rgb-icc.jpg", "photo.png"};
  for (std::string& name : files) name = (dir / name).string();
  // A palette picture through the readers' default.
  ASSERT_FALSE(testing::TestDataDir().empty());
  // Added after the loop above, which puts the temporary folder in front of each name.
  files.push_back(testing::CorpusPath("formats/own/gif-plain.gif"));

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Opened here only to learn the size; Convert opens the file afresh for each run.
    Result<road::Input> input = road::OpenInput(file);
    ASSERT_TRUE(input.ok());
    std::unique_ptr<PictureReader> reader = input->Reader();
    Result<PictureHeader> header = reader->ReadHeader({});
    ASSERT_TRUE(header.ok());
    const int32_t w = header->width;
    const int32_t h = header->height;
    // Shrunk whole, and a part enlarged as fill mode cuts it.
    Geometry shrunk;
    // For the 509 x 611 photo this gives 170 x 153; the added 1 keeps a tiny picture from
    // shrinking to nothing.
    shrunk.width = w / 3 + 1;
    shrunk.height = h / 4 + 1;
    shrunk.crop_width = w;
    shrunk.crop_height = h;
    Geometry part;
    part.width = w + 17;
    part.height = h / 2;
    // For the photo the cut starts at column 101 and is 408 wide, ending exactly at the right
    // edge. Those columns grow to 526 while 611 rows shrink to 305, so one pass covers both
    // directions of scaling.
    part.crop_x = w / 5;
    part.crop_width = w - w / 5;
    part.crop_height = h;
    for (const Geometry& g : {shrunk, part}) {
      for (Filter filter : {Filter::kBox, Filter::kTriangle, Filter::kCatrom,
                            Filter::kLanczos3}) {
        SCOPED_TRACE(std::to_string(g.width) + " filter " +
                     std::to_string(static_cast<int>(filter)));
        const Road whole = Convert(file, g, filter, false);
        // Two failed conversions would both have empty rows and compare equal, so the reference
        // has to hold something first.
        ASSERT_FALSE(whole.rows.empty());
        const Road streamed = Convert(file, g, filter, true);
        EXPECT_TRUE(streamed.streamed);
        // Compared as a plain truth value, so a mismatch does not print the pixel bytes.
        EXPECT_TRUE(streamed.rows == whole.rows);
        EXPECT_EQ(streamed.colours, whole.colours);
      }
    }
  }
}

}  // namespace
}  // namespace vistamorph
