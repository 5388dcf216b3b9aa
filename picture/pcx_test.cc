// The PCX reader on small files built here: layouts, run lengths, palettes,
// and headers that must be refused without touching anything.
#include "picture/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "picture/stream.h"

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;

// Describes a PCX file field by field, and Build turns it into bytes. The tests set fields
// directly or through Literal, StreamOf puts the bytes in a memory stream, and Load or ReadPcx
// decodes them. No value is checked on the way, so the same type makes both pictures that load and
// headers that must be refused.
struct PcxFile {
  int version = 5;
  int bits = 8;
  int planes = 1;
  // Both bounds are inclusive: the reader takes x_max - x_min + 1 as the width, so these zeros
  // mean a picture of 1 x 1.
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  // ParseHeader refuses 0, so a file meant to load has to set this.
  int bpl = 0;
  uint8_t palette[48] = {};
  Bytes data;   // compressed
  Bytes after;  // anything after the data (an end palette)

  // Starts from 128 zero bytes and writes fields at the offsets ParseHeader loads them from, then
  // appends the compressed data and whatever follows it. ReadEndPalette counts back from the end
  // of the file, so `after` has to come last.
  Bytes Build() const {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = static_cast<uint8_t>(version);
    // The reader does not look at this byte.
    b[2] = 1;
    b[3] = static_cast<uint8_t>(bits);
    // Low byte first, as the header stores its 16-bit fields: 0xFFFE becomes FE FF. Higher bits
    // are dropped.
    auto put16 = [&](int at, int v) {
      b[at] = static_cast<uint8_t>(v);
      b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(4, x_min);
    put16(6, y_min);
    put16(8, x_max);
    put16(10, y_max);
    std::memcpy(b.data() + 16, palette, 48);
    b[65] = static_cast<uint8_t>(planes);
    put16(66, bpl);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), after.begin(), after.end());
    return b;
  }
};

// A file of `width` x `height` whose data bytes are stored literally (every
// value below 0xC0).
PcxFile Literal(int bits, int planes, int width, int height, int bpl,
                const Bytes& data) {
  PcxFile f;
  f.bits = bits;
  f.planes = planes;
  // The minima stay 0, so a width of 4 is stored as an x_max of 3.
  f.x_max = width - 1;
  f.y_max = height - 1;
  f.bpl = bpl;
  // Nothing is escaped here: a byte of 0xC0 or more reaches the decoder as a count byte, which the
  // run tests rely on.
  f.data = data;
  return f;
}

// The stream is left at the first byte of the file, after `prefix` filler bytes. With a prefix, a
// test can tell a return to where reading began from a return to 0.
MemoryStream StreamOf(const Bytes& bytes, int prefix = 0) {
  MemoryStream s;
  Bytes all(static_cast<size_t>(prefix), 0x55);
  all.insert(all.end(), bytes.begin(), bytes.end());
  s.Write(all.data(), static_cast<int64_t>(all.size()));
  s.SetPosition(prefix);
  return s;
}

// Loads `file`; the picture or none.
Bitmap* Load(PcxImage& pcx, const PcxFile& file) {
  // The stream ends with this call, but the picture belongs to `pcx` and lasts until its next
  // load, so a pointer from an earlier Load must not be kept across another.
  MemoryStream s = StreamOf(file.Build());
  return pcx.LoadFromStream(s) ? pcx.GetBitmap() : nullptr;
}

// Counts `n` in bytes, not pixels, and it may not exceed the bitmap's line size.
Bytes Row(Bitmap& bitmap, int y, int n) {
  const uint8_t* row = bitmap.ScanLine(y);
  return Bytes(row, row + n);
}

// The colour table begins 40 bytes into the header block with four bytes to an entry. The value is
// copied out with memcpy, which needs no alignment.
uint32_t Entry(Bitmap& bitmap, int i) {
  uint32_t v;
  std::memcpy(&v, bitmap.DibHeader() + 40 + 4 * i, 4);
  return v;  // 0x00RRGGBB: bytes blue, green, red, 0
}

TEST(PcxTest, LayoutsGiveTheirFormats) {
  struct Case {
    int bits, planes;
    bool accepted;
    PixelFormat format;
  };
  const Case cases[] = {
      {1, 1, true, PixelFormat::Bits1},   {1, 4, true, PixelFormat::Bits4},
      {4, 1, true, PixelFormat::Bits4},   {8, 1, true, PixelFormat::Bits8},
      {8, 3, true, PixelFormat::Bits24},  {2, 1, false, PixelFormat::Custom},
      {8, 4, false, PixelFormat::Custom}, {1, 2, false, PixelFormat::Custom},
      {1, 3, false, PixelFormat::Custom}, {4, 4, false, PixelFormat::Custom},
      {24, 1, false, PixelFormat::Custom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits x " +
                 std::to_string(c.planes) + " planes");
    PcxImage pcx;
    // The data suits every accepted layout: the largest, 8 bits in 3 planes, needs 3 x 4 x 2 = 24
    // of the 64 bytes, and 0x11 is below 0xC0, so each byte is a literal.
    Bitmap* bitmap =
        Load(pcx, Literal(c.bits, c.planes, 4, 2, 4, Bytes(64, 0x11)));
    ASSERT_EQ(bitmap != nullptr, c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(bitmap->GetPixelFormat(), c.format);
    EXPECT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(bitmap->Height(), 2);
  }
}

TEST(PcxTest, SizeComesFromTheBounds) {
  // The bounds are replaced below, but the 4 bytes per line stay and match the final width; three
  // rows then use 12 of the 32 data bytes.
  PcxFile f = Literal(8, 1, 1, 1, 4, Bytes(32, 1));
  f.x_min = 3;
  f.x_max = 6;  // 4 wide
  f.y_min = 10;
  f.y_max = 12;  // 3 high
  PcxImage pcx;
  Bitmap* bitmap = Load(pcx, f);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 4);
  EXPECT_EQ(bitmap->Height(), 3);
}

TEST(PcxTest, RefusedHeadersLeaveNothingAndRewind) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  // Each case starts from a valid 4 x 2 file and makes one change, so the expected reason can only
  // come from that change.
  auto with = [](auto change) {
    PcxFile f = Literal(8, 1, 4, 2, 4, Bytes(8, 1));
    change(f);
    return f.Build();
  };
  Bytes short_header = with([](PcxFile&) {});
  short_header.resize(127);
  Bytes not_pcx = with([](PcxFile&) {});
  // Build writes 10 here whatever the fields say, so the finished bytes are changed instead.
  not_pcx[0] = 9;
  const Case cases[] = {
      {"short header", short_header,
       "PCX header cut off after 127 of 128 bytes"},
      {"manufacturer 9", not_pcx, "PCX manufacturer byte 9 is not 10"},
      {"two planes of 8 bits", with([](PcxFile& f) { f.planes = 2; }),
       "PCX layout of 8 bits in 2 planes is not supported"},
      {"x max below x min", with([](PcxFile& f) { f.x_min = 5, f.x_max = 3; }),
       "PCX width -1 is not at least 1"},
      {"width 0", with([](PcxFile& f) { f.x_min = 1, f.x_max = 0; }),
       "PCX width 0 is not at least 1"},
      {"height below 1", with([](PcxFile& f) { f.y_min = 2, f.y_max = 0; }),
       "PCX height -1 is not at least 1"},
      {"bytes per line 0", with([](PcxFile& f) { f.bpl = 0; }),
       "PCX bytes per line 0 give no pixels"},
      {"empty file", {}, "PCX header cut off after 0 of 128 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream s = StreamOf(c.bytes, 7);
    Result<std::unique_ptr<Bitmap>> read = ReadPcx(s);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.reason(), c.reason);
    // ReadPcx has to seek back to 7, where it began, not to 0. The second read below depends on
    // this, as it starts from the same stream without repositioning it.
    EXPECT_EQ(s.Position(), 7);
    EXPECT_EQ(s.Size(), static_cast<int64_t>(7 + c.bytes.size()));
    PcxImage pcx;
    EXPECT_FALSE(pcx.LoadFromStream(s));
    EXPECT_EQ(pcx.GetBitmap(), nullptr);
    EXPECT_EQ(s.Position(), 7);
  }
}

TEST(PcxTest, SecondReadReplacesAndFailedReadDropsTheBitmap) {
  PcxImage pcx;
  ASSERT_NE(Load(pcx, Literal(8, 1, 4, 2, 4, Bytes(8, 1))), nullptr);
  ASSERT_NE(Load(pcx, Literal(8, 1, 6, 1, 6, Bytes(6, 1))), nullptr);
  EXPECT_EQ(pcx.GetBitmap()->Width(), 6);
  // Two bits per pixel is refused at the header. LoadFromStream drops the old picture before it
  // reads, so the 6-pixel one must be gone.
  EXPECT_EQ(Load(pcx, Literal(2, 1, 4, 2, 4, Bytes(8, 1))), nullptr);
  EXPECT_EQ(pcx.GetBitmap(), nullptr);
  ASSERT_NE(Load(pcx, Literal(8, 1, 6, 1, 6, Bytes(6, 1))), nullptr);
}

TEST(PcxTest, RunLengthDecoding) {
  struct Case {
    const char* name;
    Bytes data;
    Bytes row;  // the decoded 8-pixel row
  };
  // A count byte gives its low six bits: 0xC3 & 0x3F is 3. The byte after it is a plain value even
  // at 0xC0 or above, so 0xC2 0xC5 gives two bytes of 0xC5. In the last case 0xFF asks for 63
  // bytes where only 3 places remain, and the rest are dropped.
  const Case cases[] = {
      {"literal bytes", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a run of three",
       {0xC3, 0x20, 1, 2, 3, 4, 5},
       {32, 32, 32, 1, 2, 3, 4, 5}},
      {"a run of none consumes its value",
       {0xC0, 0x77, 1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a run value of 0xC0 and above",
       {0xC2, 0xC5, 0xC1, 0xFF, 1, 2, 3, 4, 5},
       {0xC5, 0xC5, 0xFF, 1, 2, 3, 4, 5}},
      {"a run cut where the output ends",
       {1, 2, 3, 4, 5, 0xFF, 9},
       {1, 2, 3, 4, 5, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcxImage pcx;
    Bitmap* bitmap = Load(pcx, Literal(8, 1, 8, 1, 8, c.data));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Row(*bitmap, 0, 8), c.row);
  }
}

TEST(PcxTest, RunsCrossRows) {
  // Two rows of 4: one run of 6 covers the first row and half the second.
  PcxImage pcx;
  // Run stores four 7s in the first row and keeps 2 in run_left_; the next call of Next gives
  // those before it reads the literals 1 and 2.
  Bitmap* bitmap = Load(pcx, Literal(8, 1, 4, 2, 4, {0xC6, 7, 1, 2}));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Row(*bitmap, 0, 4), (Bytes{7, 7, 7, 7}));
  EXPECT_EQ(Row(*bitmap, 1, 4), (Bytes{7, 7, 1, 2}));
}

TEST(PcxTest, LongDataDecodesAcrossPiecesAndRows) {
  // Literal stretches and runs of every length up to 63, crossing rows, over
  // more than two of the pieces the data is read in (64 KiB), with a count
  // byte the last of the first piece; whole, and cut after a count byte.
  constexpr int kWidth = 101, kHeight = 4000;
  // Has to equal the reader's kChunk, or the count byte placed below no longer falls on the edge
  // of a piece.
  constexpr size_t kPiece = 64 * 1024;
  // The fixed seed gives the same data on each run.
  std::mt19937 random(7);
  Bytes data, pixels;
  size_t cut = 0;  // where a count byte stands past the first piece
  // The last token may overshoot the picture. The decoder stops at the picture's total, and the
  // comparison below stops there too.
  while (pixels.size() < size_t{kWidth} * kHeight) {
    // At this size a run is forced, so its count byte takes the last place of the first piece and
    // its value opens the second. The decoder must then hold the count in run_ across Refill.
    if (data.size() == kPiece - 1 || random() % 3 == 0) {
      // One more than the present size: cutting there keeps the count byte pushed next and loses
      // its value.
      if (data.size() > kPiece + 1000 && cut == 0) cut = data.size() + 1;
      const int count = static_cast<int>(random() % 64);
      const auto value = static_cast<uint8_t>(random());
      data.push_back(static_cast<uint8_t>(0xC0 | count));
      data.push_back(value);
      pixels.insert(pixels.end(), static_cast<size_t>(count), value);
    } else {
      for (int n = static_cast<int>(random() % 20); n > 0; --n) {
        // Without this stop a literal stretch could step over the last place of the piece, and no
        // run would be forced there.
        if (data.size() == kPiece - 1) break;
        // Literals have to stay below 0xC0, or they would be read as counts.
        const auto value = static_cast<uint8_t>(random() % 0xC0);
        data.push_back(value);
        pixels.push_back(value);
      }
    }
  }
  // These two checks guard the test itself: a cut was found, and a count byte does end the first
  // piece.
  ASSERT_GT(cut, 0u);
  ASSERT_GE(data[kPiece - 1], 0xC0);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "cut after a count byte");
    PcxFile f = Literal(8, 1, kWidth, kHeight, kWidth, data);
    Bytes want = pixels;
    if (!whole) {
      f.data.resize(cut);
      // What the tokens before the count byte gave, then black.
      size_t given = 0;
      // Walks the tokens as the decoder does, skipping each run's value. The bound leaves out the
      // final count byte, which gives no pixels without its value.
      for (size_t at = 0; at + 1 < cut; ++at) {
        if (f.data[at] >= 0xC0) {
          given += f.data[at] & 0x3F;
          ++at;
        } else {
          ++given;
        }
      }
      std::fill(want.begin() + static_cast<ptrdiff_t>(given), want.end(), 0);
    }
    PcxImage pcx;
    Bitmap* bitmap = Load(pcx, f);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < kHeight; ++y) {
      const auto from = want.begin() + ptrdiff_t{y} * kWidth;
      ASSERT_EQ(Row(*bitmap, y, kWidth), Bytes(from, from + kWidth))
          << "row " << y;
    }
  }
}

TEST(PcxTest, CutOffDataStillLoads) {
  struct Case {
    const char* name;
    Bytes data;
  };
  // With 1, 2 the first row becomes 1, 2, 0, 0 and decoding stops at the next row, which gets no
  // bytes. The lone 0xC5 adds nothing, so it ends the same way.
  const Case cases[] = {{"no data at all", {}},
                        {"half a row", {1, 2}},
                        {"a run byte at the very end", {1, 2, 0xC5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcxImage pcx;
    Bitmap* bitmap = Load(pcx, Literal(8, 1, 4, 3, 4, c.data));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(bitmap->Height(), 3);
    if (c.data.size() >= 2) {
      EXPECT_EQ(Row(*bitmap, 0, 2), (Bytes{1, 2}));
    }
    EXPECT_EQ(Row(*bitmap, 2, 4), Bytes(4, 0));
  }
}

TEST(PcxTest, SinglePlaneRowsAreCopiedByteForByte) {
  // 1 bit, 12 pixels, BPL 2: each row's two bytes start the bitmap row.
  PcxImage pcx;
  // Twelve pixels fill a byte and a half; the four spare bits are copied with the rest, so the 3
  // in the low half of 0x33 is expected too.
  Bitmap* bitmap = Load(pcx, Literal(1, 1, 12, 2, 2, {0xA5, 0x70, 0x0F, 0x33}));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Row(*bitmap, 0, 2), (Bytes{0xA5, 0x70}));
  EXPECT_EQ(Row(*bitmap, 1, 2), (Bytes{0x0F, 0x33}));
}

TEST(PcxTest, FourBitPixelsHaveBitsOneAndFourExchanged) {
  // Pixels 1, 4, 5, 10, 2, 8, 0, 15.
  PcxImage pcx;
  Bitmap* bitmap = Load(pcx, Literal(4, 1, 8, 1, 4, {0x14, 0x5A, 0x28, 0x0F}));
  ASSERT_NE(bitmap, nullptr);
  // Only pixels 1 and 4 change, turning 0x14 into 0x41. In 5 and 15 both exchanged bits are set,
  // and in 10, 2, 8 and 0 both are clear.
  EXPECT_EQ(Row(*bitmap, 0, 4), (Bytes{0x41, 0x5A, 0x28, 0x0F}));
}

TEST(PcxTest, FourPlanesMakeFourBitPixels) {
  // 5 pixels: plane p holds bit p of every pixel, MSB first.
  // Pixels 0..4 = 1, 2, 4, 8, 15.
  const Bytes planes = {0x88, 0x48, 0x28, 0x18};
  PcxImage pcx;
  Bitmap* bitmap = Load(pcx, Literal(1, 4, 5, 1, 1, planes));
  ASSERT_NE(bitmap, nullptr);
  // Five pixels of 4 bits take 20 bits, rounded up to 32, so a line is 4 bytes. The fifth pixel
  // sits alone in the high half of the third byte, hence 0xF0.
  EXPECT_EQ(bitmap->ScanLineSize(), 4);
  EXPECT_EQ(Row(*bitmap, 0, 3), (Bytes{0x12, 0x48, 0xF0}));
}

TEST(PcxTest, ThreePlanesAreRedGreenBlue) {
  // 37 pixels: two blocks of sixteen and a rest.
  constexpr int kWidth = 37;
  Bytes data;
  // The samples run from 0 to 110, all different and all below 0xC0: they need no run codes, and a
  // swapped plane or shifted pixel shows up.
  for (int p = 0; p < 3; ++p)
    for (int x = 0; x < kWidth; ++x)
      data.push_back(static_cast<uint8_t>(p * kWidth + x));
  PcxImage pcx;
  Bitmap* bitmap = Load(pcx, Literal(8, 3, kWidth, 1, kWidth, data));
  ASSERT_NE(bitmap, nullptr);
  const uint8_t* row = bitmap->ScanLine(0);
  for (int x = 0; x < kWidth; ++x) {
    EXPECT_EQ(row[3 * x + 2], x) << "red of " << x;
    EXPECT_EQ(row[3 * x + 1], kWidth + x) << "green of " << x;
    EXPECT_EQ(row[3 * x], 2 * kWidth + x) << "blue of " << x;
  }
}

TEST(PcxTest, RowsWiderThanBytesPerLineStayInsideTheData) {
  // BPL smaller than the width needs: what lies past the plane is not read
  // (ASan watches the decoded block), and each row starts at its own plane.
  struct Case {
    int bits, planes, width, bpl;
  };
  const Case cases[] = {{8, 1, 40, 3},
                        {8, 3, 40, 3},
                        {1, 4, 40, 1},
                        {1, 1, 40, 1},
                        {4, 1, 40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.planes));
    // Exactly the bytes two rows of these planes take, 18 for three planes of 3 bytes.
    Bytes data(static_cast<size_t>(c.planes * c.bpl * 2), 0x3C);
    PcxImage pcx;
    Bitmap* bitmap =
        Load(pcx, Literal(c.bits, c.planes, c.width, 2, c.bpl, data));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), c.width);
  }
  // 8-bit: the first three pixels of each row, the rest black.
  PcxImage pcx;
  // The second row starts at 4 because rows advance by the 3 bytes per line, not by the 6 pixels
  // of width.
  Bitmap* bitmap = Load(pcx, Literal(8, 1, 6, 2, 3, {1, 2, 3, 4, 5, 6}));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Row(*bitmap, 0, 6), (Bytes{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(Row(*bitmap, 1, 6), (Bytes{4, 5, 6, 0, 0, 0}));
}

// An 8-bit 2 x 1 picture followed by `marker` and 768 palette bytes where
// entry i is (i, 63 + i % 2, 255 - i) as stored.
PcxFile WithEndPalette(int version, uint8_t marker) {
  PcxFile f = Literal(8, 1, 2, 1, 2, {0, 1});
  f.version = version;
  // The reader looks for the marker 769 bytes before the end of the file. Here that is offset 130,
  // right after 128 header bytes and 2 data bytes, so nothing may follow the palette.
  f.after.push_back(marker);
  for (int i = 0; i < 256; ++i) {
    f.after.push_back(static_cast<uint8_t>(i));
    // 63 and 64 lie on either side of the overflow when marker 10 multiplies by 4: 252 still fits
    // a byte, 256 wraps to 0.
    f.after.push_back(static_cast<uint8_t>(63 + i % 2));
    f.after.push_back(static_cast<uint8_t>(255 - i));
  }
  return f;
}

TEST(PcxTest, EndPaletteByMarkerAndVersion) {
  struct Case {
    int version;
    uint8_t marker;
    int scale;  // 0: the palette is not read
  };
  // Where the scale is 0 the expected colours all come out as 0, the entries of a palette that was
  // never set.
  const Case cases[] = {{5, 12, 1}, {2, 12, 1}, {5, 10, 4}, {2, 10, 4},
                        {3, 12, 0}, {0, 12, 0}, {5, 0, 0},  {5, 11, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " marker " +
                 std::to_string(c.marker));
    PcxImage pcx;
    Bitmap* bitmap = Load(pcx, WithEndPalette(c.version, c.marker));
    ASSERT_NE(bitmap, nullptr);
    for (int i : {0, 1, 2, 63, 64, 255}) {
      uint32_t r = (i * c.scale) & 0xFF;
      uint32_t g = ((63 + i % 2) * c.scale) & 0xFF;  // 63 -> 252, 64 -> 0
      uint32_t b = ((255 - i) * c.scale) & 0xFF;
      EXPECT_EQ(Entry(*bitmap, i), (r << 16) | (g << 8) | b) << "entry " << i;
    }
  }
}

TEST(PcxTest, NoEndPaletteInSmallFiles) {
  // 128 header bytes + 2 data bytes + 638 more: 768 bytes in all.
  PcxFile f = Literal(8, 1, 2, 1, 2, {0, 1});
  // A marker and its palette need 769 bytes, one more than this file has. The filler is 12, itself
  // a valid marker, so a read that went ahead would set colours.
  f.after.assign(638, 12);
  PcxImage pcx;
  Bitmap* bitmap = Load(pcx, f);
  ASSERT_NE(bitmap, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Entry(*bitmap, i), 0u) << i;
}

TEST(PcxTest, HeaderPaletteForOneAndFourBitPictures) {
  PcxFile f;
  // Entry 0 is (1, 4, 7) and entry 1 is (10, 13, 16). They must differ, or the 1-bit case would be
  // turned to black and white.
  for (int i = 0; i < 48; ++i) f.palette[i] = static_cast<uint8_t>(3 * i + 1);
  struct Case {
    int bits, planes, count;
  };
  for (const Case& c : {Case{1, 1, 2}, Case{1, 4, 16}, Case{4, 1, 16}}) {
    SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.planes));
    // Four planes of 4 bytes use all 16 data bytes; the other two layouts use the first 4.
    PcxFile g = Literal(c.bits, c.planes, 8, 1, 4, Bytes(16, 0));
    std::memcpy(g.palette, f.palette, 48);
    PcxImage pcx;
    Bitmap* bitmap = Load(pcx, g);
    ASSERT_NE(bitmap, nullptr);
    for (int i = 0; i < c.count; ++i) {
      const uint8_t* rgb = f.palette + 3 * i;
      EXPECT_EQ(Entry(*bitmap, i),
                (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2])
          << "entry " << i;
    }
  }
}

TEST(PcxTest, EqualHeaderEntriesMakeOneBitPicturesBlackAndWhite) {
  struct Case {
    const char* name;
    int planes;
    uint8_t first[3], second[3];
    uint32_t entry0, entry1;
  };
  // Only the first two entries are compared, and only for one bit in one plane. Equal entries give
  // black and white whatever their colour, while four planes keep even two blacks.
  const Case cases[] = {
      {"all zero", 1, {0, 0, 0}, {0, 0, 0}, 0x000000, 0xFFFFFF},
      {"equal and not black", 1, {9, 8, 7}, {9, 8, 7}, 0x000000, 0xFFFFFF},
      {"different entries as stored",
       1,
       {255, 255, 255},
       {0, 0, 0},
       0xFFFFFF,
       0x000000},
      {"four planes keep theirs", 4, {0, 0, 0}, {0, 0, 0}, 0x000000, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcxFile f = Literal(1, c.planes, 8, 1, 1, Bytes(4, 0x70));
    std::memcpy(f.palette, c.first, 3);
    std::memcpy(f.palette + 3, c.second, 3);
    PcxImage pcx;
    Bitmap* bitmap = Load(pcx, f);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Entry(*bitmap, 0), c.entry0);
    EXPECT_EQ(Entry(*bitmap, 1), c.entry1);
  }
}

TEST(PcxTest, HugeDeclaredPicturesAreRefusedBeforeAllocating) {
  // 65535 x 65535 from a file of a few bytes: 12 GiB as 24 bits, 4 GiB as 8.
  for (int planes : {1, 3}) {
    // Too little data is no ground for refusal, since a file cut short still loads. The failure
    // has to come from the declared size, which Open judges before any row is decoded.
    PcxFile f = Literal(8, planes, 1, 1, 0xFFFF, {0xFF, 0});
    f.x_max = 0xFFFE;
    f.y_max = 0xFFFE;
    MemoryStream s = StreamOf(f.Build());
    Result<std::unique_ptr<Bitmap>> read = ReadPcx(s);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.reason(), "65535 x 65535 is larger than the memory limit");
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(PcxTest, LoadFromFile) {
  std::string path = ::testing::TempDir() + "/pcx_test_file.pcx";
  Bytes bytes = Literal(8, 1, 2, 2, 2, {1, 2, 3, 4}).Build();
  {
    // The inner block ends the writing stream before the file is opened for reading.
    auto out = FileStream::OpenWrite(path);
    ASSERT_EQ(out->Write(bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
  }
  PcxImage pcx;
  ASSERT_TRUE(pcx.LoadFromFile(path));
  EXPECT_EQ(Row(*pcx.GetBitmap(), 1, 2), (Bytes{3, 4}));
  // A file that cannot be opened must give false and also drop the picture loaded just before.
  EXPECT_FALSE(pcx.LoadFromFile(path + ".missing"));
  EXPECT_EQ(pcx.GetBitmap(), nullptr);
}

}  // namespace
}  // namespace vistamorph
