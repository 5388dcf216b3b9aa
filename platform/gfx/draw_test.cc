/*
 * Builds small DIB headers, palettes, pixel rows and run-length streams by hand and checks what
 * the decoder, the row reader and writer, the copies and the surfaces make of them. Header and
 * SetEntry prepare a block that MakeDibView turns into a view, on which a RowReader or RowWriter
 * then works. The drawing tests fill a device surface, select another one into a DrawContext and
 * compare single pixels through PixelAt. Random pictures come from fixed seeds, so a failure
 * repeats. The system colour provider is state that outlives a test, so the test that sets it also
 * puts it back.
 */
#include "platform/gfx/draw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/gfx/pixels.h"
#include "platform/gfx/surface.h"

namespace vistamorph::gfx {
namespace {

using ::testing::ElementsAreArray;

// A header block for a DIB; the palette, if any, is left to the caller.
std::vector<uint8_t> Header(int32_t width, int32_t height, int bit_count,
                            uint32_t compression = 0) {
  // Zeros stand for every field not set below, so palette entries the caller leaves alone are
  // black. The fields lie at the offsets of a standard 40-byte DIB header: width at 4, height at 8
  // (negative for top-down rows), planes at 12, bit count at 14, compression at 16.
  std::vector<uint8_t> h(kDibHeaderBytes, 0);
  uint32_t size = 40;
  std::memcpy(&h[0], &size, 4);
  std::memcpy(&h[4], &width, 4);
  std::memcpy(&h[8], &height, 4);
  h[12] = 1;
  h[14] = static_cast<uint8_t>(bit_count);
  std::memcpy(&h[16], &compression, 4);
  return h;
}

void SetEntry(std::vector<uint8_t>& header, int index, uint32_t pixel) {
  // The table starts right after the 40 header bytes, four bytes an entry, so index 3 lands at
  // byte 52. Bit-field masks use the same place as entries 0 to 2.
  std::memcpy(&header[40 + 4 * index], &pixel, 4);
}

// Decodes a whole run-length picture, rows top-down.
std::vector<std::vector<uint8_t>> DecodeAll(const std::vector<uint8_t>& stream,
                                            int32_t width, int32_t height,
                                            int bits) {
  RleDecoder decoder(stream.data(), stream.size(), width, height, bits);
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* row = decoder.Row(r);
    // The decoder counts rows from the bottom: with height 3, its row 0 becomes rows[2]. A decoded
    // row has one byte a pixel, for 4-bit streams too.
    rows[static_cast<size_t>(height - 1 - r)].assign(row, row + width);
  }
  return rows;
}

// One stream and the palette indexes it must decode to; a pixel that the stream never sets is
// expected as 0.
struct RleCase {
  const char* name;
  int bits;
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> rows;  // top-down, 4 pixels wide, 3 high
};

TEST(RleDecoderTest, DecodesRunsEscapesAndDamage) {
  // In the delta case, 1,5 sets column 0 of the bottom row, leaving the position at column 1;
  // 0,2,2,1 moves two right and one up, so 1,6 lands in column 3 of the middle row. In the 8-bit
  // literal run past the row end, all six bytes are consumed although four fit, and the following
  // 1,9 starts beyond the row and leaves no trace. Four-bit literals are padded to an even byte
  // count: six pixels take three bytes and one of padding.
  const RleCase cases[] = {
      {"clean runs, end of line, end of picture",
       8,
       {2, 7, 2, 8, 0, 0, 4, 9, 0, 0, 1, 5, 0, 1, 3, 3},
       {{5, 0, 0, 0}, {9, 9, 9, 9}, {7, 7, 8, 8}}},
      {"literal run with padding byte",
       8,
       {0, 3, 1, 2, 3, 0, 0, 0, 0, 4, 4, 3, 2, 1, 0, 1},
       {{0, 0, 0, 0}, {4, 3, 2, 1}, {1, 2, 3, 0}}},
      {"delta skips right and up, skipped pixels stay 0",
       8,
       {1, 5, 0, 2, 2, 1, 1, 6, 0, 1},
       {{0, 0, 0, 0}, {0, 0, 0, 6}, {5, 0, 0, 0}}},
      {"run past the row end is clipped",
       8,
       {9, 3, 0, 0, 1, 4, 0, 1},
       {{0, 0, 0, 0}, {4, 0, 0, 0}, {3, 3, 3, 3}}},
      {"literal run past the row end is clipped",
       8,
       {0, 6, 1, 2, 3, 4, 5, 6, 1, 9, 0, 1},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}}},
      {"delta past the picture stops",
       8,
       {2, 1, 0, 2, 0, 9, 4, 4},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}}},
      {"end of line past the top row stops",
       8,
       {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4},
       {{3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}}},
      {"stream cut inside a literal run",
       8,
       {1, 1, 0, 0, 0, 4, 7, 8},
       {{0, 0, 0, 0}, {7, 8, 0, 0}, {1, 0, 0, 0}}},
      {"stream cut inside a delta",
       8,
       {3, 2, 0, 2, 1},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 2, 0}}},
      {"four bits: high nibble first",
       4,
       {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1},
       {{0, 0, 0, 0}, {4, 5, 6, 0}, {1, 2, 1, 0}}},
      {"four bits: literal run past the row end",
       4,
       {0, 6, 0x12, 0x34, 0x56, 0, 0, 1},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}}},
      {"empty stream", 8, {}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is fixed at 4 x 3 because the expected rows above are written for it.
    EXPECT_EQ(DecodeAll(c.stream, 4, 3, c.bits), c.rows);
  }
}

TEST(RleDecoderTest, HugeWidthCostsOnlyWhatIsWritten) {
  // 100000 end-of-line codes on a very wide picture: must not clear every row.
  std::vector<uint8_t> stream;
  for (int i = 0; i < 100000; ++i) {
    stream.push_back(i % 2 ? 0 : 1);
    stream.push_back(i % 2 ? 0 : 5);
  }
  // 2^24 columns by 60000 rows are about 10^12 pixels, so work proportional to the picture's area
  // would never finish in a test's time.
  RleDecoder decoder(stream.data(), stream.size(), 1 << 24, 60000, 8);
  for (int32_t r = 0; r < 50000; r += 1000) EXPECT_EQ(decoder.Row(r)[0], 5);
  // The last end of line leads to row 50000, the first row in which the stream sets nothing.
  EXPECT_EQ(decoder.Row(50000)[0], 0);
}

TEST(RleDecoderTest, ZerosAfterTheStreamAddNothing) {
  // A stream shorter than its block is followed by zeros; whatever code the
  // stream ends in, the picture is the same as without them.
  const std::vector<uint8_t> streams[] = {
      {2, 7, 0, 0, 4, 9},        // after a run
      {1, 1, 0, 0, 0, 4, 7, 8},  // inside a literal run
      {3, 2, 0, 2, 1},           // inside a delta
      {1, 3, 0, 0},              // after an end of line
      {2, 6, 0},                 // a lone escape byte
      {},
  };
  for (const auto& stream : streams) {
    // Odd and even counts matter because codes are read in pairs: a single zero completes the lone
    // escape byte or the cut delta, while 40 zeros read as up to 20 ends of line, more than the 6
    // rows can take.
    for (size_t zeros : {1, 2, 3, 8, 9, 40}) {
      SCOPED_TRACE(::testing::Message()
                   << stream.size() << " bytes, " << zeros << " zeros");
      std::vector<uint8_t> padded = stream;
      padded.resize(stream.size() + zeros, 0);
      EXPECT_EQ(DecodeAll(padded, 4, 6, 8), DecodeAll(stream, 4, 6, 8));
    }
  }
}

TEST(RleDecoderTest, EndsOfLineOverMillionsOfRows) {
  const int32_t height = 1 << 22;
  std::vector<uint8_t> stream = {1, 5, 0, 0};
  // The first end of line already leads to row 1, so height - 2 more, two bytes each, lead to row
  // height - 1, where the run 1,9 is then drawn.
  stream.resize(stream.size() + 2 * (height - 2), 0);  // up to the top row
  stream.insert(stream.end(), {1, 9, 0, 1});
  RleDecoder decoder(stream.data(), stream.size(), 3, height, 8);
  EXPECT_EQ(decoder.Row(0)[0], 5);
  EXPECT_EQ(decoder.Row(1)[0], 0);
  EXPECT_EQ(decoder.Row(height / 2)[0], 0);
  EXPECT_EQ(decoder.Row(height - 2)[0], 0);
  EXPECT_EQ(decoder.Row(height - 1)[0], 9);
}

TEST(RleDecoderTest, WideRowsCostOnlyWhatTheStreamCanSet) {
  // A run of 5, a delta 255 to the right and a run of 3 on a picture a
  // billion pixels wide: rows are kept as wide as the stream can reach.
  const std::vector<uint8_t> stream = {5, 7, 0, 2, 255, 0, 3, 9, 0, 1};
  const int32_t width = 1 << 30;
  std::vector<uint8_t> header = Header(width, 1, 8, kCompressionRle8);
  // Entry 0 gets a colour other than black, so that a skipped pixel is seen to pass through the
  // palette instead of just being left zero.
  SetEntry(header, 0, 0x000001);
  SetEntry(header, 7, 0x000007);
  SetEntry(header, 9, 0x000009);
  PixelView view;
  // The view takes a writable pointer, hence the cast; this test only reads through it.
  ASSERT_TRUE(MakeDibView(header.data(), const_cast<uint8_t*>(stream.data()),
                          stream.size(), &view));
  RowReader reader(view);
  ASSERT_TRUE(reader.ok());
  // Both sides of each edge: the run of 5 covers columns 0 to 4, the delta moves from 5 to 260,
  // and the run of 3 covers 260 to 262. Everything else, up to the last column, shows entry 0.
  const int32_t columns[] = {0, 4, 5, 259, 260, 262, 263, width - 1};
  uint32_t got[8];
  reader.ReadColumns(0, columns, 8, got);
  EXPECT_THAT(got, ElementsAreArray({7, 7, 1, 1, 9, 9, 1, 1}));

  RleDecoder decoder(stream.data(), stream.size(), width, 1, 8);
  // The stream has 10 bytes, so the bound is 1536, set by the stream's length and not by the width
  // of 2^30.
  EXPECT_LE(decoder.Kept(), 128 * 10 + 256);
}

// Pixel words read from a one-row picture of each layout.
struct ReadCase {
  const char* name;
  int bits;
  uint32_t compression;
  std::vector<uint32_t> masks;  // for bit fields
  // Bytes as they lie in memory, low byte first for the wider words; the test pads them to the
  // stride.
  std::vector<uint8_t> row;
  // Expected words with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Their number is
  // also the picture's width.
  std::vector<uint32_t> want;
};

TEST(RowReaderTest, ReadsEveryLayout) {
  // Narrow channels are spread over 0 to 255: in 5-5-5 the word 0x4210 holds 16 of 31 in each
  // channel, which gives 0x84, and in 5-6-5 a green of 1 of 63 gives 4. Ten-bit channels shrink: a
  // blue of 0x200 of 0x3FF gives 0x80.
  const ReadCase cases[] = {
      {"1 bit",
       1,
       0,
       {},
       {0b10100000, 0, 0, 0},
       {0x0000FF, 0x112233, 0x0000FF}},
      {"2 bits",
       2,
       0,
       {},
       {0b00011011, 0, 0, 0},
       {0x112233, 0x0000FF, 0x00FF00, 0xFF0000}},
      {"4 bits", 4, 0, {}, {0x10, 0x32, 0, 0}, {0x0000FF, 0x112233, 0xFF0000}},
      {"8 bits",
       8,
       0,
       {},
       {3, 2, 1, 0},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x112233}},
      {"16 bits 5-5-5",
       16,
       0,
       {},
       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0x42},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x848484}},
      {"16 bits 5-6-5 masks",
       16,
       3,
       {0xF800, 0x07E0, 0x001F},
       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x20, 0x00},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x000400}},
      {"24 bits", 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}, {0x030201, 0x060504}},
      {"32 bits plain, fourth byte dropped",
       32,
       0,
       {},
       {1, 2, 3, 99},
       {0x030201}},
      {"32 bits masks in other places",
       32,
       3,
       {0x000000FF, 0x0000FF00, 0x00FF0000},
       {0x11, 0x22, 0x33, 0x44},
       {0x112233}},
      {"32 bits 10-bit channels",
       32,
       3,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       {0x00, 0x02, 0xF0, 0x3F},
       {0xFF0080}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t width = static_cast<int32_t>(c.want.size());
    std::vector<uint8_t> header = Header(width, 1, c.bits, c.compression);
    for (size_t i = 0; i < c.masks.size(); ++i)
      SetEntry(header, static_cast<int>(i), c.masks[i]);
    // Entry 0 is not black, so a reader that ignores the palette cannot pass by chance. The masks
    // written above share these bytes, but only the 16 and 32 bit cases have any.
    if (c.bits <= 8) {
      SetEntry(header, 0, 0x112233);
      SetEntry(header, 1, 0x0000FF);
      SetEntry(header, 2, 0x00FF00);
      SetEntry(header, 3, 0xFF0000);
    }
    std::vector<uint8_t> row = c.row;
    // Rows are padded to the stride: two 24-bit pixels take 6 bytes and the row takes 8.
    row.resize(static_cast<size_t>(DibStride(c.bits, width)), 0);
    PixelView view;
    ASSERT_TRUE(MakeDibView(header.data(), row.data(), row.size(), &view));
    RowReader reader(view);
    ASSERT_TRUE(reader.ok());
    std::vector<uint32_t> got(c.want.size());
    reader.ReadSpan(0, 0, width, got.data());
    EXPECT_THAT(got, ElementsAreArray(c.want));
  }
}

TEST(RowWriterTest, WritesWhatTheReaderReadsBack) {
  // Colours every layout holds exactly.
  const std::vector<uint32_t> colors = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                        0x0000FF};
  const struct {
    int bits;
    uint32_t compression;
  } layouts[] = {{4, 0}, {8, 0}, {16, 0}, {16, 3}, {24, 0}, {32, 0}, {32, 3}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(testing::Message()
                 << l.bits << " bits, compression " << l.compression);
    int32_t width = static_cast<int32_t>(colors.size());
    // The negative height makes the picture top-down, with two rows so that the second can be
    // written and read.
    std::vector<uint8_t> header = Header(width, -2, l.bits, l.compression);
    if (l.compression == 3) {
      // The 32-bit masks put red in the lowest byte, the reverse of the plain layout, so the
      // writer has to follow the masks.
      SetEntry(header, 0, l.bits == 16 ? 0xF800 : 0x000000FF);
      SetEntry(header, 1, l.bits == 16 ? 0x07E0 : 0x0000FF00);
      SetEntry(header, 2, l.bits == 16 ? 0x001F : 0x00FF0000);
    }
    // Colour i sits at entry i + 3, so a writer must look colours up; storing i itself would read
    // back wrong. The highest entry used is 7, which still fits 4 bits.
    for (size_t i = 0; l.bits <= 8 && i < colors.size(); ++i)
      SetEntry(header, static_cast<int>(i) + 3,
               colors[i]);  // not at their own index
    std::vector<uint8_t> bits(static_cast<size_t>(DibStride(l.bits, width) * 2),
                              0);
    PixelView view;
    ASSERT_TRUE(MakeDibView(header.data(), bits.data(), bits.size(), &view));
    RowWriter writer(view);
    ASSERT_TRUE(writer.ok());
    // Row 1 instead of row 0, so that a wrong stride or row direction shows when it is read back.
    writer.WriteSpan(1, 0, width, colors.data());
    RowReader reader(view);
    std::vector<uint32_t> got(colors.size());
    reader.ReadSpan(1, 0, width, got.data());
    EXPECT_THAT(got, ElementsAreArray(colors));
  }
}

TEST(RowWriterTest, PaletteTargetsTakeTheNearestEntry) {
  std::vector<uint8_t> header = Header(3, 1, 1);
  SetEntry(header, 0, 0x000000);
  SetEntry(header, 1, 0xFFFFFF);
  std::vector<uint8_t> bits(4, 0);
  PixelView view;
  ASSERT_TRUE(MakeDibView(header.data(), bits.data(), bits.size(), &view));
  RowWriter writer(view);
  const uint32_t in[3] = {0xF0E0D0, 0x101010, 0x808090};
  writer.WriteSpan(0, 0, 3, in);
  // Expected entries are 1, 0, 1, packed from the highest bit down. The third colour is a close
  // call: 0x808090 is 127, 127 and 111 away from white but 128, 128 and 144 from black.
  EXPECT_EQ(bits[0], 0b10100000);
}

// A picture of distinct random colours in a device surface.
std::unique_ptr<Surface> RandomSurface(int32_t w, int32_t h, unsigned seed) {
  auto surface = Surface::CreateDevice(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < surface->BitsSize(); i += 4) {
    // The top byte stays 0, so a stored word can be compared directly with what PixelAt answers.
    uint32_t p = rng() & 0xFFFFFF;
    std::memcpy(surface->Bits() + i, &p, 4);
  }
  return surface;
}

uint32_t PixelAt(const Surface& s, int32_t x, int32_t y) {
  // Turns the ColorRef back into the word order used in the surface's memory, which the expected
  // values in these tests are written in.
  return PixelOf(GetPixel(s, x, y));
}

TEST(StretchTest, ColorOnColorTakesThePixelUnderEachCentre) {
  auto source = RandomSurface(100, 100, 1);
  auto target = Surface::CreateDevice(600, 400);
  DrawContext context;
  context.Select(target.get());
  ASSERT_GT(
      StretchRect(context, 0, 0, 600, 400, source->View(), 0, 0, 100, 100), 0);
  // Steps of 7 and 5 share no factor with the scales 4 and 6, so every position inside an enlarged
  // source pixel gets checked.
  for (int32_t y = 0; y < 400; y += 7) {
    for (int32_t x = 0; x < 600; x += 5) {
      ASSERT_EQ(PixelAt(*target, x, y), PixelAt(*source, x / 6, y / 4))
          << x << "," << y;
    }
  }
  auto big = RandomSurface(1200, 800, 2);
  ASSERT_GT(StretchRect(context, 0, 0, 600, 400, big->View(), 0, 0, 1200, 800),
            0);
  // Halving puts the centre of target pixel x at source position (x + 0.5) * 2 = 2x + 1, so the
  // odd source pixels are taken.
  for (int32_t y = 0; y < 400; y += 3) {
    for (int32_t x = 0; x < 600; x += 11) {
      ASSERT_EQ(PixelAt(*target, x, y), PixelAt(*big, 2 * x + 1, 2 * y + 1))
          << x << "," << y;
    }
  }
}

// ImageMagick's -sample uses the same pixel-centre rule: an oracle for odd
// ratios in both directions.
TEST(StretchTest, ColorOnColorMatchesImageMagickSample) {
  if (system("convert -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no ImageMagick";
  const int32_t sw = 37, sh = 23;
  auto source = RandomSurface(sw, sh, 3);
  // The process id keeps test processes running side by side from overwriting each other's
  // pictures.
  std::string in = ::testing::TempDir() + "/vm_stretch_in." +
                   std::to_string(getpid()) + ".ppm";
  {
    std::ofstream out(in, std::ios::binary);
    out << "P6\n" << sw << " " << sh << "\n255\n";
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) {
        uint32_t p = PixelAt(*source, x, y);
        out.put(static_cast<char>(p >> 16))
            .put(static_cast<char>(p >> 8))
            .put(static_cast<char>(p));
      }
  }
  // These mix directions: 100 x 9 enlarges across and shrinks down, 13 x 41 does the opposite, and
  // 37 x 23 is the source's own size.
  const struct {
    int32_t w, h;
  } sizes[] = {{100, 9}, {13, 41}, {37, 23}, {5, 5}, {111, 70}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    std::string out = ::testing::TempDir() + "/vm_stretch_out." +
                      std::to_string(getpid()) + ".ppm";
    // The exclamation mark makes ImageMagick take the exact size instead of keeping the
    // proportions; a depth of 8 gives one byte a channel, as the reading below expects.
    std::string cmd = "convert " + in + " -sample " + std::to_string(size.w) +
                      "x" + std::to_string(size.h) + "! -depth 8 " + out;
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> ppm((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GE(ppm.size(), static_cast<size_t>(size.w * size.h * 3));
    // Counting back from the end of the file avoids parsing the text header: for 5 x 5 the pixels
    // are the last 75 bytes.
    const uint8_t* want = ppm.data() + ppm.size() - size.w * size.h * 3;
    auto target = Surface::CreateDevice(size.w, size.h);
    DrawContext context;
    context.Select(target.get());
    StretchRect(context, 0, 0, size.w, size.h, source->View(), 0, 0, sw, sh);
    // Differences are counted, so a wrong rule gives one failure for each size and not one for
    // each pixel.
    int bad = 0;
    for (int32_t y = 0; y < size.h; ++y)
      for (int32_t x = 0; x < size.w; ++x) {
        const uint8_t* w = want + 3 * (y * size.w + x);
        uint32_t expect = (uint32_t{w[0]} << 16) | (w[1] << 8) | w[2];
        bad += PixelAt(*target, x, y) != expect;
      }
    EXPECT_EQ(bad, 0);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

TEST(StretchTest, HalftoneAveragesTheCoveredPixels) {
  auto source = Surface::CreateDevice(4, 2);
  const uint32_t px[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF0000,
                          0x00FF00, 0x0000FF, 0xFF0000, 0x000000};
  std::memcpy(source->Bits(), px, sizeof(px));
  auto target = Surface::CreateDevice(2, 1);
  DrawContext context;
  context.Select(target.get());
  context.SetStretchMode(StretchMode::HALFTONE);
  StretchRect(context, 0, 0, 2, 1, source->View(), 0, 0, 4, 2);
  EXPECT_EQ(PixelAt(*target, 0, 0),
            0x004080u);  // (0+0+0+0, 0+0+255+0, 0+255+0+255) / 4
  // Columns 2 and 3 hold red in three of their four pixels: 765 / 4 = 191.25, which rounds to
  // 0xBF. The averages of the first pixel, 63.75 and 127.5, round up to 0x40 and 0x80.
  EXPECT_EQ(PixelAt(*target, 1, 0), 0xBF0000u);
  // Enlarging has nothing to average: the same as point sampling.
  auto wide = Surface::CreateDevice(8, 4);
  // The context keeps HALFTONE when another surface is selected, so the enlargement below still
  // runs in that mode.
  context.Select(wide.get());
  StretchRect(context, 0, 0, 8, 4, source->View(), 0, 0, 4, 2);
  EXPECT_EQ(PixelAt(*wide, 5, 3), PixelAt(*source, 2, 1));
}

TEST(CopyTest, ClipsToSourceTargetAndContext) {
  auto source = RandomSurface(5, 4, 4);
  auto target = Surface::CreateDevice(6, 6);
  DrawContext context;
  EXPECT_EQ(CopyRect(context, 0, 0, 5, 4, source->View(), 0, 0), 0)
      << "nothing selected";
  context.Select(target.get());
  // Placed partly off the target, reading partly outside the source.
  EXPECT_GT(CopyRect(context, -2, 3, 9, 9, source->View(), 0, 0), 0);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // Target x reads source column x + 2, and the source ends at column 4, so x stops at 2.
      // Source row y - 3 starts at y = 3. Elsewhere the new surface must still be 0.
      bool inside = x <= 2 && y >= 3;
      EXPECT_EQ(PixelAt(*target, x, y),
                inside ? PixelAt(*source, x + 2, y - 3) : 0u)
          << x << "," << y;
    }
  // Origin and clip as a window context uses them.
  auto window = Surface::CreateDevice(6, 6);
  context.Select(window.get());
  context.SetOrigin(1, 1);
  // The clip is in surface coordinates and is not moved by the origin. The fill of 10 x 2 moves to
  // columns 1 to 10 and rows 1 and 2, and the clip leaves columns 1 and 2.
  context.SetClip({0, 0, 3, 6});
  EXPECT_TRUE(FillRect(context, 0, 0, 10, 2, 0x0000FF));
  EXPECT_EQ(GetPixel(*window, 1, 1), 0x0000FFu);
  EXPECT_EQ(GetPixel(*window, 2, 2), 0x0000FFu);
  EXPECT_EQ(GetPixel(*window, 3, 1), 0u) << "outside the clip";
  EXPECT_EQ(GetPixel(*window, 0, 0), 0u) << "before the origin";
  EXPECT_EQ(GetPixel(*window, 6, 0), kInvalidColor);
}

TEST(SurfaceTest, DibSectionsRefuseWhatTheyCannotHold) {
  std::string error;
  std::vector<uint8_t> rle = Header(4, 4, 8, 1);
  EXPECT_EQ(Surface::CreateDib(rle.data(), &error), nullptr);
  EXPECT_EQ(error, "Can not create DIB section, error: 22, Invalid argument");
  for (int bits : {0, 3, 64}) {
    std::vector<uint8_t> odd = Header(4, 4, bits);
    EXPECT_EQ(Surface::CreateDib(odd.data()), nullptr) << bits;
  }
  // A row takes 65536 * 2 = 128 KiB, so 8192 rows make exactly 1 GiB and one more passes the limit
  // on any machine, however much memory it has.
  std::vector<uint8_t> huge = Header(65536, 8193, 16);  // 1 GiB + a row
  EXPECT_EQ(Surface::CreateDib(huge.data(), &error), nullptr);
  EXPECT_EQ(error,
            "Can not create DIB section, error: 12, Cannot allocate memory");
  // Three 24-bit pixels take 9 bytes, padded to 12, and two rows make the 24 expected below. The
  // height is reported without its sign.
  std::vector<uint8_t> top_down = Header(3, -2, 24);
  auto ok = Surface::CreateDib(top_down.data());
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Height(), 2);
  EXPECT_EQ(ok->BitsSize(), 24u);
  EXPECT_EQ(Surface::CreateDevice(0, 5), nullptr);
  // The limit is 1 GiB or less, depending on the machine's memory, so only a size above 1 GiB is
  // sure to be refused everywhere.
  EXPECT_FALSE(PixelBlockAllowed((uint64_t{1} << 30) + 1));
  EXPECT_TRUE(PixelBlockAllowed(uint64_t{1} << 20));
}

TEST(SysColorTest, DefaultsUntilAProviderAnswers) {
  EXPECT_EQ(SysColor(5), 0xFFFFFFu);   // window
  EXPECT_EQ(SysColor(15), 0xF0F0F0u);  // button face
  EXPECT_EQ(SysColor(16), 0xA0A0A0u);  // button shadow
  EXPECT_EQ(SysColor(20), 0xFFFFFFu);  // button highlight
  EXPECT_EQ(SysColor(31), 0u);
  // This provider changes index 15 alone and hands every other index to DefaultSysColor, which is
  // why index 5 keeps its value.
  SetSysColorProvider([](int index) {
    return index == 15 ? 0x123456u : DefaultSysColor(index);
  });
  EXPECT_EQ(SysColor(15), 0x123456u);
  EXPECT_EQ(SysColor(5), 0xFFFFFFu);
  // A null provider brings the defaults back; without this call, later tests in the same process
  // would see the changed button face.
  SetSysColorProvider(nullptr);
  EXPECT_EQ(SysColor(15), 0xF0F0F0u);
}

}  // namespace
}  // namespace vistamorph::gfx
