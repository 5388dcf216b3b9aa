/*
 * Builds BMP files byte by byte in memory, feeds them to the reader and checks the resulting
 * bitmap, then saves bitmaps and checks the bytes written. A test describes a file as Parts, Build
 * lays those out and StreamOf turns the bytes into a stream. From there ReadBmp gives the failure
 * reason, while LoadFromStream shows what a caller is left with. Shown draws a picture into a
 * 24-bit target, so pictures of different formats and compressions can be compared as plain
 * colours. The expected numbers follow from the file layout: 14 bytes of file header, the info
 * header, the table or gap, then rows padded to four bytes.
 */
#include "picture/bmp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "picture/stream.h"

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as BMP stores its numbers, whatever the byte order of the machine running the
// test.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Shifts by 0, 8, 16 and 24, so the lowest byte goes in first: 40 becomes 40, 0, 0, 0.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies rather than casts because the fields need not be aligned: the file size sits at byte 2.
// The value comes out in the machine's own byte order, so it undoes Put32 only on a little-endian
// machine.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A 40-byte header with one plane. No value is checked, so tests can pass a zero or negative size
// or an impossible bit count. A negative height survives the cast to unsigned as its two's
// complement bits.
Bytes Info40(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
             uint32_t colors_used = 0) {
  Bytes b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, 0);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colors_used);
  Put32(b, 0);
  return b;
}

// Patches bytes 12 and 13, which hold the plane count after the 4-byte size, width and height. The
// 12-byte header keeps it elsewhere, so this fits only what Info40 or InfoV returns.
Bytes WithPlanes(Bytes info, uint16_t planes) {
  info[12] = static_cast<uint8_t>(planes);
  info[13] = static_cast<uint8_t>(planes >> 8);
  return info;
}

// Width and height take 16 bits here, so the header is 4 + 4 * 2 = 12 bytes, and a negative height
// cannot be expressed.
Bytes Info12(uint16_t w, uint16_t h, uint16_t bits) {
  Bytes b;
  Put32(b, 12);
  Put16(b, w);
  Put16(b, h);
  Put16(b, 1);
  Put16(b, bits);
  return b;
}

// A 108- or 124-byte header: the 40-byte part, masks, then colour-space junk.
Bytes InfoV(uint32_t size, int32_t w, int32_t h, uint16_t bits,
            uint32_t compression, uint32_t r = 0, uint32_t g = 0,
            uint32_t b = 0) {
  Bytes out = Info40(w, h, bits, compression);
  // Changes only the lowest byte of the size field, which is enough because the sizes used here
  // are below 256. The three masks then bring the bytes to 52. A size of 16 is therefore only
  // claimed by the field, and nothing is cut away.
  out[0] = static_cast<uint8_t>(size);
  Put32(out, r);
  Put32(out, g);
  Put32(out, b);
  while (out.size() < size) out.push_back(0xA5);
  return out;
}

// The pieces of a file in the order they are laid out. The two optional fields replace a computed
// value with a chosen one, which lets a test write a header that disagrees with its contents.
struct Parts {
  bool file_header = true;
  std::optional<uint32_t> file_size;     // default: the real length
  std::optional<uint32_t> pixel_offset;  // default: where the pixels start
  // The gap lies between table and pixels, so it moves the computed pixel offset just as a longer
  // table would.
  Bytes info, table, gap, pixels;
};

// Without overrides the result is consistent: a 40-byte header with no table or gap gives pixel
// offset 14 + 40 = 54.
Bytes Build(const Parts& p) {
  Bytes body = p.info;
  body.insert(body.end(), p.table.begin(), p.table.end());
  body.insert(body.end(), p.gap.begin(), p.gap.end());
  // Has to be taken before the pixels are appended, since it is the length of everything in front
  // of them plus the file header.
  uint32_t offset = static_cast<uint32_t>(14 + body.size());
  body.insert(body.end(), p.pixels.begin(), p.pixels.end());
  // A bare picture has nowhere to store a file size or pixel offset, so the overrides have no
  // effect on it.
  if (!p.file_header) return body;
  Bytes out = {'B', 'M'};
  // By now the body includes the pixels, so 14 + body.size() is the length of the whole file.
  Put32(out, p.file_size.value_or(static_cast<uint32_t>(14 + body.size())));
  Put32(out, 0);
  Put32(out, p.pixel_offset.value_or(offset));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The first byte of entry i is seed + i modulo 256, so up to 256 entries all differ and a shifted
// or misread table shows up in a comparison. With seed 50, entry 15 is 65, 80, 95.
Bytes Palette(int entries, int entry_size, uint8_t seed) {
  Bytes t;
  for (int i = 0; i < entries; ++i) {
    t.push_back(static_cast<uint8_t>(seed + i));
    t.push_back(static_cast<uint8_t>(seed + 2 * i));
    t.push_back(static_cast<uint8_t>(seed + 3 * i));
    // Three-byte entries, used with the 12-byte header, have no fourth byte.
    if (entry_size == 4) t.push_back(0);
  }
  return t;
}

// Steps by 7 modulo 256. As 7 is odd, a value returns only after 256 bytes, so data read from a
// slightly wrong place does not match.
Bytes Ramp(size_t n, uint8_t start = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i * 7);
  return b;
}

// Keeps the first n bytes; n must not exceed the length, as the iterator would run past the end.
Bytes Cut(const Bytes& bytes, size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + n);
}

// The stream is left standing at the first byte of the picture. Leading junk makes that position
// nonzero, which exposes a reader that counts from the stream's start instead of from where it
// stands.
MemoryStream StreamOf(const Bytes& bytes, size_t junk_before = 0) {
  MemoryStream s;
  Bytes junk(junk_before, 0xEE);
  if (junk_before) s.Write(junk.data(), static_cast<int64_t>(junk.size()));
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(static_cast<int64_t>(junk_before));
  return s;
}

// Reads through ReadBmp; answers "" on success or the failure reason.
std::string Read(const Bytes& bytes, Bitmap& bitmap) {
  MemoryStream s = StreamOf(bytes);
  // Calls the reader directly, because LoadFromStream hands back no reason; after a failure the
  // bitmap may thus hold parts of the picture.
  Result<> r = ReadBmp(s, bitmap);
  return r.reason();
}

// Entries begin right after the 40-byte header, four bytes each. For pictures with bit fields the
// same place holds the masks, so entry 0 is then the first mask.
uint32_t Entry(Bitmap& b, int i) { return Get32(b.DibHeader() + 40 + 4 * i); }

// The picture as pixel colours 0x00RRGGBB, rows top-down, as a 24-bit draw
// shows it.
std::vector<uint32_t> Shown(Bitmap& bitmap) {
  // Drawing makes the bitmap decode its own format, palette, masks or run lengths, and the 24-bit
  // target leaves just blue, green and red bytes to collect.
  auto target =
      NewDibBitmap(bitmap.Width(), bitmap.Height(), PixelFormat::Bits24);
  bitmap.Draw(target->GetCanvas()->Handle(), 0, 0);
  std::vector<uint32_t> out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = target->ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      out.push_back(row[3 * x] | (row[3 * x + 1] << 8) |
                    (row[3 * x + 2] << 16));
  }
  return out;
}

// One file that must fail, with the exact text ReadBmp gives for it.
struct RefusedCase {
  const char* name;
  Bytes file;
  const char* reason;
};

TEST(BmpReadTest, RefusesBrokenFilesAndReturnsTheStream) {
  Bytes px(64, 1);
  // The byte counts in the messages include the headers. A full table of 1,024 bytes plus a gap of
  // 4 gives 1,028; 255 entries of 3 bytes plus 2 give 767; a whole 8-bit file up to its pixels is
  // 14 + 40 + 1,024 = 1,078. A 4 x 4 picture of 24 bits needs 48 pixel bytes, so with 40 present a
  // bare one ends at 80 of 88 and one with a file header at 94 of 102. Height -2^31 is refused
  // because its positive counterpart does not fit in 32 bits.
  const RefusedCase cases[] = {
      {"width 0", Build({.info = Info40(0, 4, 24), .pixels = px}),
       "BMP width 0 is not at least 1"},
      {"negative width", Build({.info = Info40(-4, 4, 24), .pixels = px}),
       "BMP width -4 is not at least 1"},
      {"height 0", Build({.info = Info40(4, 0, 24), .pixels = px}),
       "BMP height 0 is not at least 1"},
      {"height -2^31",
       Build({.info = Info40(4, std::numeric_limits<int32_t>::min(), 24)}),
       "BMP height -2147483648 is out of range"},
      {"bit count 0", Build({.info = Info40(4, 4, 0), .pixels = px}),
       "BMP bit count 0 gives no pixels"},
      {"16 bits with run lengths",
       Build({.info = Info40(4, 4, 16, 2), .gap = Bytes(12), .pixels = px}),
       "BMP compression 2 is not supported"},
      {"bit count x planes beyond 31 bits, 16 modulo 256, run lengths",
       Build({.info = WithPlanes(Info40(4, 4, 65535, 2), 33008), .pixels = px}),
       "BMP compression 2 is not supported"},
      {"header size 64", Build({.info = InfoV(64, 4, 4, 24, 0), .pixels = px}),
       "BMP info header size 64 is not supported"},
      {"header size 56", Build({.info = InfoV(56, 4, 4, 24, 0), .pixels = px}),
       "BMP info header size 56 is not supported"},
      {"header size 16", Build({.info = InfoV(16, 4, 4, 24, 0), .pixels = px}),
       "BMP info header size 16 is not supported"},
      {"shorter than a file header", Bytes{'B', 'M', 1, 2},
       "BMP file header cut off after 4 of 14 bytes"},
      {"info header cut", Cut(Build({.info = Info40(4, 4, 24)}), 30),
       "BMP info header cut off after 30 of 54 bytes"},
      {"V5 header cut", Cut(Build({.info = InfoV(124, 4, 4, 24, 0)}), 100),
       "BMP info header cut off after 100 of 138 bytes"},
      {"gap asks for more than 1024 table bytes",
       Build({.info = Info40(4, 4, 8),
              .table = Palette(256, 4, 0),
              .gap = Bytes(4),
              .pixels = px}),
       "BMP colour table of 1,028 bytes is larger than 1,024"},
      {"pixel offset before the headers",
       Build({.pixel_offset = 20, .info = Info40(4, 4, 24), .pixels = px}),
       "BMP pixel offset 20 lies inside the headers"},
      {"12-byte header, gap not whole entries",
       Build({.info = Info12(4, 4, 8),
              .table = Palette(255, 3, 0),
              .gap = Bytes(2),
              .pixels = px}),
       "BMP colour table of 767 bytes is not up to 256 entries of 3 bytes"},
      {"12-byte header, gap beyond 256 entries",
       Build({.info = Info12(4, 4, 8),
              .table = Palette(256, 3, 0),
              .gap = Bytes(3),
              .pixels = px}),
       "BMP colour table of 771 bytes is not up to 256 entries of 3 bytes"},
      {"colour table cut",
       Cut(Build({.info = Info40(4, 4, 8), .table = Palette(256, 4, 0)}), 300),
       "BMP colour table cut off after 300 of 1,078 bytes"},
      {"DibSize beyond 32 bits",
       Build({.info = Info40(100000, 100000, 24), .pixels = px}),
       "100000 x 100000 is larger than the memory limit"},
      {"row beyond 32 bits",
       Build({.info = Info40(0x7FFFFFFF, 1, 8), .pixels = px}),
       "2147483647 x 1 is larger than the memory limit"},
      {"pixel block over the limit",
       Build({.info = Info40(16385, 16384, 32), .pixels = px}),
       "16385 x 16384 is larger than the memory limit"},
      {"no file header, pixels short",
       Build({.file_header = false,
              .info = Info40(4, 4, 24),
              .pixels = Bytes(40)}),
       "BMP pixels cut off after 80 of 88 bytes"},
      {"file size 0, pixels short",
       Build({.file_size = 0, .info = Info40(4, 4, 24), .pixels = Bytes(40)}),
       "BMP pixels cut off after 94 of 102 bytes"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap direct;
    EXPECT_EQ(Read(c.file, direct), c.reason);
    // Through LoadFromStream: empty, Dib storage, stream back where it began.
    Bitmap bitmap;
    // Starting from Device storage makes the later Dib check mean something: the failed load
    // itself has to have switched it.
    bitmap.SetStorage(BitmapStorage::Device);
    // Five bytes of junk make the starting position 5, so a stream merely rewound to 0 would fail
    // the check.
    MemoryStream s = StreamOf(c.file, 5);
    bitmap.LoadFromStream(s);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.Storage(), BitmapStorage::Dib);
    EXPECT_EQ(s.Position(), 5);
  }
}

TEST(BmpReadTest, BareInfoHeaderIsReadFromItsFirstByte) {
  Bytes px = {10, 20, 30, 0};  // one 24-bit pixel, padded
  Bitmap bitmap;
  MemoryStream s = StreamOf(
      Build({.file_header = false, .info = Info40(1, 1, 24), .pixels = px}), 3);
  bitmap.LoadFromStream(s);
  ASSERT_FALSE(bitmap.IsEmpty());
  // Three bytes of junk, the 40-byte header and one padded row of 4: the stream ends exactly
  // behind the pixels.
  EXPECT_EQ(s.Position(), 3 + 40 + 4);
  // The file stores blue 10, green 20, red 30, and GetPixel puts blue in the high byte, which
  // gives 0x0A141E.
  EXPECT_EQ(bitmap.GetPixel(0, 0), 0x0A141Eu);  // 0x00BBGGRR
}

// The space between info header and pixel offset decides how much table is read. Each block picks
// a different use of that space: short entries, a partial palette, unused bytes, masks, or
// nothing.
TEST(BmpReadTest, ColourTables) {
  {
    SCOPED_TRACE("12-byte header, 256 entries of 3 bytes");
    Bitmap b;
    Bytes table = Palette(256, 3, 9);
    ASSERT_EQ(Read(Build({.info = Info12(2, 2, 8),
                          .table = table,
                          .pixels = {255, 1, 0, 0, 2, 3, 0, 0}}),
                   b),
              "");
    // The 12-byte header is held as a 40-byte one, with its three-byte entries widened to four.
    EXPECT_EQ(Get32(b.DibHeader()), 40u);
    EXPECT_EQ(b.Width(), 2);
    for (int i : {0, 1, 128, 255})
      EXPECT_EQ(Entry(b, i), table[3 * i] | (table[3 * i + 1] << 8) |
                                 (table[3 * i + 2] << 16))
          << i;
    // The first row in the file is the bottom one, so index 255 is at (0, 1). Table entries keep
    // red in the high byte and GetPixel keeps blue there, hence the swap of the outer bytes.
    EXPECT_EQ(b.GetPixel(0, 1), Entry(b, 255) >> 16 | (Entry(b, 255) & 0xFF00) |
                                    (Entry(b, 255) & 0xFF) << 16);
  }
  {
    SCOPED_TRACE("8 bits, 16 colours used, offset 14 + 40 + 64");
    Bitmap b;
    Bytes table = Palette(16, 4, 50);
    // Indices 0 and 15 are the ends of the 16 stored colours; 16 and 255 lie beyond them and must
    // show as black.
    ASSERT_EQ(Read(Build({.info = Info40(4, 1, 8, 0, 16),
                          .table = table,
                          .pixels = {0, 15, 16, 255}}),
                   b),
              "");
    EXPECT_EQ(Entry(b, 15), Get32(&table[60]));
    for (int i = 16; i < 256; ++i) ASSERT_EQ(Entry(b, i), 0u) << i;
    EXPECT_THAT(Shown(b), ::testing::ElementsAre(Get32(&table[0]),
                                                 Get32(&table[60]), 0u, 0u));
  }
  {
    SCOPED_TRACE("24 bits with a 12-byte gap: the gap goes to the table");
    Bitmap b;
    Bytes gap = Ramp(12, 100);
    ASSERT_EQ(Read(Build({.info = Info40(1, 1, 24),
                          .gap = gap,
                          .pixels = {1, 2, 3, 0}}),
                   b),
              "");
    // A 24-bit picture takes no colours from the table, yet the 12 bytes are kept there, and the
    // pixels are still found after them.
    EXPECT_EQ(0, std::memcmp(b.DibHeader() + 40, gap.data(), 12));
    EXPECT_THAT(Shown(b), ::testing::ElementsAre(0x030201u));
  }
  {
    SCOPED_TRACE("16 bits, bit fields in a 12-byte gap");
    Bytes masks;
    Put32(masks, 0xF800);
    Put32(masks, 0x07E0);
    Put32(masks, 0x001F);
    Bitmap b;
    // The pixels are 0xF800 and 0x001F, all of the red mask and all of the blue one.
    ASSERT_EQ(Read(Build({.info = Info40(2, 1, 16, 3),
                          .gap = masks,
                          .pixels = {0x00, 0xF8, 0x1F, 0x00}}),
                   b),
              "");
    EXPECT_EQ(b.GetPixelFormat(), PixelFormat::Bits16);
    EXPECT_THAT(Shown(b), ::testing::ElementsAre(0xFF0000u, 0x0000FFu));
  }
  {
    SCOPED_TRACE("16 bits, no compression, pixel offset 54: no masks read");
    Bitmap b;
    ASSERT_EQ(Read(Build({.info = Info40(2, 1, 16),
                          .pixels = {0x00, 0x7C, 0x1F, 0x00}}),
                   b),
              "");
    // Had 12 bytes been read as masks regardless, the first entry would hold pixel data instead of
    // 0.
    EXPECT_EQ(Entry(b, 0), 0u);
    // Without masks 16-bit pixels have five bits per colour, so 0x7C00 is full red.
    EXPECT_EQ(b.GetPixelFormat(), PixelFormat::Bits15);
    EXPECT_THAT(Shown(b), ::testing::ElementsAre(0xFF0000u, 0x0000FFu));
  }
  {
    // A bare picture (clipboard, icon) has no pixel offset: the masks follow
    // the header exactly when the compression is bit fields.
    auto masks = [](uint32_t r, uint32_t g, uint32_t b) {
      Bytes m;
      Put32(m, r);
      Put32(m, g);
      Put32(m, b);
      return m;
    };
    // mask0 is what entry 0 must hold after reading: the red mask for bit fields, 0 where the
    // compression is none.
    const struct {
      const char* name;
      Bytes info, table, pixels;
      uint32_t mask0;
      std::vector<uint32_t> shown;
    } bare[] = {
        {"32 bits, bit fields",
         Info40(2, 1, 32, 3),
         masks(0x00FF0000, 0x0000FF00, 0x000000FF),
         {0x30, 0x20, 0x10, 0, 0xFF, 0, 0, 0},
         0x00FF0000u,
         {0x102030u, 0x0000FFu}},
        {"16 bits, bit fields",
         Info40(2, 1, 16, 3),
         masks(0xF800, 0x07E0, 0x001F),
         {0x1F, 0x00, 0xE0, 0x07},
         0xF800u,
         {0x0000FFu, 0x00FF00u}},
        {"16 bits, no compression",
         Info40(2, 1, 16),
         {},
         {0x00, 0x7C, 0x1F, 0x00},
         0u,
         {0xFF0000u, 0x0000FFu}},
        {"32 bits, no compression",
         Info40(1, 1, 32),
         {},
         {0x30, 0x20, 0x10, 0},
         0u,
         {0x102030u}},
    };
    for (const auto& c : bare) {
      SCOPED_TRACE(c.name);
      Bitmap b;
      ASSERT_EQ(Read(Build({.file_header = false,
                            .info = c.info,
                            .table = c.table,
                            .pixels = c.pixels}),
                     b),
                "");
      EXPECT_EQ(Entry(b, 0), c.mask0);
      // Comparing the raw bytes shows where the reader took the pixels to start; reading or
      // skipping 12 mask bytes wrongly would shift them.
      EXPECT_EQ(0, std::memcmp(b.DibBits(), c.pixels.data(), c.pixels.size()));
      EXPECT_EQ(Shown(b), c.shown);
    }
  }
}

TEST(BmpReadTest, NegativeHeightIsATopDownPicture) {
  Bitmap b;
  // One 24-bit pixel takes 3 bytes, padded to 4, in each of the 100 rows.
  Bytes px(100 * 4, 0);
  px[0] = 0xFF;  // first row in the file: blue at the top left
  ASSERT_EQ(Read(Build({.info = Info40(1, -100, 24), .pixels = px}), b), "");
  EXPECT_EQ(b.Height(), 100);
  // In a top-down picture the top row comes first in memory too, and the height is reported as
  // positive.
  EXPECT_EQ(b.ScanLine(0), b.DibBits());
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF0000u);
  EXPECT_EQ(b.GetPixel(0, 99), 0u);
}

// With a file size in the header, missing pixel bytes are not an error, unlike the two short cases
// refused above. What happens depends on whether the file still holds DibSize bytes in all.
TEST(BmpReadTest, ShortPixelData) {
  Bytes px = Ramp(8 * 8 * 3);  // 8 x 8 x 24 bits, rows of 24 bytes
  Bytes file = Build({.info = Info40(8, 8, 24), .pixels = px});
  {
    SCOPED_TRACE("10 bytes short: read as the file's last DibSize bytes");
    Bytes cut = Cut(file, file.size() - 10);
    Bitmap b;
    ASSERT_EQ(Read(cut, b), "");
    // The full file is 54 + 192 = 246 bytes and the cut one 236. Its last 192 bytes start at 44,
    // so the block begins with the final 10 bytes of the info header.
    EXPECT_EQ(0, std::memcmp(b.DibBits(), cut.data() + cut.size() - 192, 192));
  }
  {
    SCOPED_TRACE("short by more than precedes the pixels: the top rows stay 0");
    // Only 146 bytes remain, fewer than the 192 wanted, so there is no earlier place to read from.
    // The 92 pixel bytes present stay at the front and the other 100 are 0.
    Bytes cut = Cut(file, file.size() - 100);
    Bitmap b;
    ASSERT_EQ(Read(cut, b), "");
    EXPECT_EQ(0, std::memcmp(b.DibBits(), px.data(), 92));
    EXPECT_EQ(std::count(b.DibBits() + 92, b.DibBits() + 192, 0), 100);
    EXPECT_EQ(b.GetPixel(0, 0), 0u);
    // Row 7 is the bottom one and comes first in the file, so its pixel is px[0] to px[2]; the
    // product with 0 adds nothing.
    EXPECT_EQ(b.GetPixel(0, 7),
              0x030201u * 0 + (px[2] | px[1] << 8 | px[0] << 16));
  }
}

// Run lengths: 4 x 2, 8 bits. Bottom row two 1s and two 2s, top row four 3s.
const Bytes kRleStream = {2, 1, 2, 2, 0, 0, 4, 3, 0, 1};

TEST(BmpReadTest, RunLengthStreamIsReadWhereItStands) {
  Bytes table = Palette(256, 4, 0);
  // Gives the indices used by the stream clear colours: 0 black, 1 blue, 2 green, 3 red.
  Bytes pal;
  for (uint32_t c : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u}) Put32(pal, c);
  std::copy(pal.begin(), pal.end(), table.begin());
  const struct {
    const char* name;
    Parts parts;
  } cases[] = {
      {"file size given",
       {.info = Info40(4, 2, 8, 1), .table = table, .pixels = kRleStream}},
      {"file size 0",
       {.file_size = 0,
        .info = Info40(4, 2, 8, 1),
        .table = table,
        .pixels = kRleStream}},
      {"no file header",
       {.file_header = false,
        .info = Info40(4, 2, 8, 1),
        .table = table,
        .pixels = kRleStream}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap b;
    // DibSize is 8 bytes; the stream is 10, so its first 8 are kept.
    ASSERT_EQ(Read(Build(c.parts), b), "");
    // DibSize is the size without compression, 4 x 2 bytes. The two bytes dropped from the stream
    // are its end mark, and both rows are complete before it.
    EXPECT_EQ(b.DibSize(), 8);
    EXPECT_EQ(0, std::memcmp(b.DibBits(), kRleStream.data(), 8));
    EXPECT_THAT(Shown(b), ::testing::ElementsAre(
                              0xFF0000u, 0xFF0000u, 0xFF0000u, 0xFF0000u,
                              0x0000FFu, 0x0000FFu, 0x00FF00u, 0x00FF00u));
    // A picture still held as run lengths can be drawn from but offers no surface or canvas to
    // draw on.
    EXPECT_EQ(b.GetSurface(), nullptr);
    EXPECT_EQ(b.GetCanvas(), nullptr);
  }
  {
    SCOPED_TRACE("a short stream: the rest of the block is 0, no re-read");
    Bitmap b;
    // One run of four 1s fills the bottom row and nothing follows. The run must stay at the start
    // of the block, since moving back as for uncompressed pixels would put header bytes before it.
    Bytes stream = {4, 1};
    ASSERT_EQ(Read(Build({.info = Info40(4, 4, 8, 1),
                          .table = table,
                          .pixels = stream}),
                   b),
              "");
    EXPECT_EQ(b.DibBits()[0], 4);
    EXPECT_EQ(b.DibBits()[1], 1);
    EXPECT_EQ(std::count(b.DibBits() + 2, b.DibBits() + b.DibSize(), 0),
              b.DibSize() - 2);
    std::vector<uint32_t> shown = Shown(b);
    // Shown lists rows from the top, so index 12 is the first pixel of the bottom row of a 4 x 4
    // picture.
    EXPECT_EQ(shown[12], 0x0000FFu);
  }
}

// Both longer headers are reduced to the 40-byte form. Masks found inside them move to where the
// colour table starts, and the remaining colour-space bytes are dropped.
TEST(BmpReadTest, V4AndV5Headers) {
  for (uint32_t size : {108u, 124u}) {
    SCOPED_TRACE(size);
    {
      Bitmap b;
      Bytes table = Palette(256, 4, 3);
      ASSERT_EQ(Read(Build({.info = InfoV(size, 2, 1, 8, 0),
                            .table = table,
                            .pixels = {1, 2, 0, 0}}),
                     b),
                "");
      EXPECT_EQ(Get32(b.DibHeader()), 40u);
      EXPECT_EQ(Entry(b, 255), Get32(&table[1020]));
      EXPECT_THAT(Shown(b),
                  ::testing::ElementsAre(Get32(&table[4]), Get32(&table[8])));
    }
    {
      // Masks in the header; the junk between header and pixels is skipped.
      Bitmap b;
      Bytes junk = Ramp(12, 200);
      ASSERT_EQ(
          Read(Build({.info = InfoV(size, 2, 1, 16, 3, 0x7C00, 0x03E0, 0x001F),
                      .gap = junk,
                      .pixels = {0x00, 0x7C, 0xE0, 0x03}}),
               b),
          "");
      EXPECT_EQ(Entry(b, 0), 0x7C00u);
      EXPECT_THAT(Shown(b), ::testing::ElementsAre(0xFF0000u, 0x00FF00u));
    }
    {
      // Alpha bit fields count as bit fields and are held as 3.
      Bitmap b;
      // The masks put red in byte 1, green in byte 2 and blue in byte 3 of the pixel. 0x77 belongs
      // to none of them, so the colour is 0x112233.
      ASSERT_EQ(Read(Build({.info = InfoV(size, 1, 1, 32, 6, 0x0000FF00,
                                          0x00FF0000, 0xFF000000),
                            .pixels = {0x77, 0x11, 0x22, 0x33}}),
                     b),
                "");
      // Byte 16 of the info header is the compression field.
      EXPECT_EQ(Get32(b.DibHeader() + 16), 3u);
      EXPECT_THAT(Shown(b), ::testing::ElementsAre(0x112233u));
    }
  }
}

// A stream that takes only so many bytes.
class ShortStream : public MemoryStream {
 public:
  // The room is a total over all writes, not a limit for each one.
  explicit ShortStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // A write that does not fit is cut to the room left and returns that smaller count; once the
    // room is used up, nothing is passed on and the answer is 0.
    int64_t n = std::min(count, room_);
    room_ -= n;
    return n > 0 ? MemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t room_;
};

TEST(BmpWriteTest, RoundTripsEveryFormat) {
  for (PixelFormat f :
       {PixelFormat::Bits1, PixelFormat::Bits4, PixelFormat::Bits8,
        PixelFormat::Bits15, PixelFormat::Bits16, PixelFormat::Bits24,
        PixelFormat::Bits32}) {
    SCOPED_TRACE(static_cast<int>(f));
    // Five pixels leave padding at the end of a row in each format except 32 bits. The ramp fills
    // that padding too, so the comparison covers it.
    auto b = NewDibBitmap(5, 3, f);
    for (int i = 0; i < b->ColorCount(); ++i)
      b->SetPaletteEntry(i, 0x010203u * i);
    Bytes px = Ramp(static_cast<size_t>(b->DibSize()), 9);
    std::memcpy(b->DibBits(), px.data(), px.size());
    MemoryStream s;
    b->SaveToStream(s);
    s.SetPosition(0);
    Bitmap back;
    back.LoadFromStream(s);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.GetPixelFormat(), f);
    // The comparison runs over header and palette, plus the 12 bytes of masks that the Bits16
    // format keeps in the palette's place.
    EXPECT_EQ(0, std::memcmp(back.DibHeader(), b->DibHeader(),
                             40 + 4 * b->ColorCount() +
                                 (f == PixelFormat::Bits16 ? 12 : 0)));
    EXPECT_EQ(0, std::memcmp(back.DibBits(), px.data(), px.size()));
  }
}

TEST(BmpWriteTest, ResizerPictureLayout) {
  auto b = NewBitmap(600, 400);
  b->SetPixelFormat(PixelFormat::Bits24);
  MemoryStream s;
  b->SaveToStream(s);
  // A row is 600 * 3 = 1800 bytes, already a multiple of four, so no padding is added.
  ASSERT_EQ(s.Size(), 54 + 1800 * 400);
  const uint8_t* m = s.Memory();
  EXPECT_EQ(m[0], 'B');
  EXPECT_EQ(m[1], 'M');
  EXPECT_EQ(Get32(m + 2), 54u + 1800 * 400);
  EXPECT_EQ(Get32(m + 6), 0u);
  EXPECT_EQ(Get32(m + 10), 54u);
  Bytes expect_header = Info40(600, 400, 24);
  // From byte 24 on lie the two resolutions and the two colour counts; Info40 sets the resolutions
  // to 2835, while the saved header has 0.
  std::fill(expect_header.begin() + 24, expect_header.end(),
            0);  // no resolution
  EXPECT_EQ(0, std::memcmp(m + 14, expect_header.data(), 40));
}

TEST(BmpWriteTest, OtherDecodersReadWhatWeWrite) {
  if (system("bmptopnm -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no netpbm";
  for (PixelFormat f :
       {PixelFormat::Bits1, PixelFormat::Bits8, PixelFormat::Bits24}) {
    SCOPED_TRACE(static_cast<int>(f));
    // Seven pixels end within a byte at 1 bit and need padding at 8 and 24 bits, which is where a
    // wrong row length would show.
    auto b = NewDibBitmap(7, 3, f);
    for (int i = 0; i < b->ColorCount(); ++i)
      b->SetPaletteEntry(i, 0x0F1F2Fu * (i + 1) & 0xFFFFFF);
    Bytes px = Ramp(static_cast<size_t>(b->DibSize()), 3);
    std::memcpy(b->DibBits(), px.data(), px.size());
    std::string bmp = ::testing::TempDir() + "/vm_write_oracle.bmp";
    std::string ppm = bmp + ".ppm";
    b->SaveToFile(bmp);
    std::string cmd =
        "bmptopnm " + bmp + " 2>/dev/null | ppmtoppm > " + ppm + " 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream in(ppm, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(data.size(), 7u * 3 * 3);
    // The pixels are the last 7 * 3 * 3 = 63 bytes of the PPM output, so its text header need not
    // be parsed.
    const uint8_t* rgb = data.data() + data.size() - 7 * 3 * 3;
    std::vector<uint32_t> shown = Shown(*b);
    for (int i = 0; i < 21; ++i) {
      // PPM stores red first and rows from the top, which matches the order and layout of Shown
      // once the bytes are shifted together.
      uint32_t want =
          (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
      ASSERT_EQ(shown[static_cast<size_t>(i)], want) << i;
    }
    std::remove(bmp.c_str());
    std::remove(ppm.c_str());
  }
}

TEST(BmpWriteTest, ShortWriteMovesTheStreamBack) {
  auto b = NewDibBitmap(4, 4, PixelFormat::Bits24);
  // The file needs 54 + 48 = 102 bytes, so 60 run out among the pixels, after the headers would
  // fit.
  ShortStream s(60);
  Bytes lead(7, 1);
  // Calls the base class's Write so that the seven leading bytes use none of the room.
  s.MemoryStream::Write(lead.data(), 7);
  b->SaveToStream(s);
  // Back to 7, where the picture began, not to 0.
  EXPECT_EQ(s.Position(), 7);
  Bitmap empty;
  MemoryStream m;
  // An empty bitmap writes nothing at all, not even a file header.
  empty.SaveToStream(m);
  EXPECT_EQ(m.Size(), 0);
}

}  // namespace
}  // namespace vistamorph
