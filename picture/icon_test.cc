// The icon reader on small files built here: which image is chosen, what is
// refused, and how colour, mask and alpha are composed over a background.
#include "picture/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/stream.h"
#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of `v` with the low byte first, the order icon and BMP fields use. The
// two bytes must already exist in `b`: nothing here grows the vector.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x00RRGGBB ends up as blue, green, red, 0, the order of a BMP palette entry.
// A negative value cast to unsigned keeps its two's complement bits, which is how a header height
// of -64 gets written.
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// One image of an icon file, pixels given top row first: palette indices
// for up to 8 bits, 0x00RRGGBB words for 16 and 24, 0xAARRGGBB for 32.
struct Image {
  int size = 2;
  int bit_count = 24;
  // May be shorter than the table that Build writes, whose remaining entries stay black, but must
  // not be longer than 2^bit_count entries.
  std::vector<uint32_t> palette;     // 0x00RRGGBB
  std::vector<uint32_t> pixels;      // size x size; zeros when empty
  std::vector<int> mask;             // size x size; zeros when empty
  // Optional rather than marked by -1, because negative heights are themselves values a test
  // writes.
  std::optional<int> header_height;  // 2 x size when not given

  // Lays out a 40-byte header, then the palette and colour rows, then the mask rows. The default
  // height is twice the size because it counts colour and mask rows together. With `mask_only` the
  // palette and colour rows are left out, but the header still states the same height and bit
  // count.
  Bytes Build(bool mask_only = false) const {
    Bytes b(40, 0);
    Put32(b, 0, 40);
    Put32(b, 4, static_cast<uint32_t>(size));
    Put32(b, 8, static_cast<uint32_t>(header_height.value_or(2 * size)));
    Put16(b, 12, 1);
    Put16(b, 14, static_cast<uint32_t>(bit_count));
    if (!mask_only) {
      if (bit_count <= 8) {
        // Four bytes for each possible index, whatever the palette's length: 64 bytes at 4 bits,
        // 1024 at 8. The colour rows must start after the full table.
        Bytes table(size_t{4} << bit_count, 0);
        for (size_t i = 0; i < palette.size(); ++i)
          Put32(table, 4 * i, palette[i]);
        b.insert(b.end(), table.begin(), table.end());
      }
      AppendRows(b, bit_count, [&](int x, int y) {
        return pixels.empty() ? 0u : pixels[static_cast<size_t>(y * size + x)];
      });
    }
    // The mask has 1 bit a pixel at any colour depth and its rows get their own padding, so a mask
    // 32 wide takes 4 bytes a row and one 2 wide takes 4 as well.
    AppendRows(b, 1, [&](int x, int y) {
      return mask.empty() ? 0u
                          : static_cast<uint32_t>(
                                mask[static_cast<size_t>(y * size + x)]);
    });
    return b;
  }

  // Appends size x size pixels, asking `pixel(x, y)` for each with y counted from the top. Colour
  // and mask rows both go through here, so they share the padding and the bottom-up order.
  template <typename Pixel>
  void AppendRows(Bytes& b, int bits, Pixel pixel) const {
    // Rounds a row up to a multiple of 4 bytes: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 =
    // 2 words, so 8 bytes with 2 of padding. Zero bits give a stride of 0.
    size_t stride = static_cast<size_t>((bits * size + 31) / 32 * 4);
    for (int y = size - 1; y >= 0; --y) {  // bottom row first
      Bytes row(stride, 0);
      // The test on `bits` matters for a bit count of 0: the row is then empty, and writing even
      // its first pixel would run past it.
      for (int x = 0; x < size && bits > 0; ++x) {
        uint32_t v = pixel(x, y);
        if (bits <= 8) {
          // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is shifted by
          // 8 - 4 - 0 = 4 and x = 1 by 8 - 4 - 4 = 0. A value wider than `bits` would spill into
          // its neighbour.
          int bit = x * bits;
          row[static_cast<size_t>(bit / 8)] |=
              static_cast<uint8_t>(v << (8 - bits - bit % 8));
        } else {
          // Low byte first, so blue comes before green and red. At 24 bits the top byte of the
          // word is dropped; at 32 it is written last, as the alpha.
          for (int k = 0; k < bits / 8; ++k)
            row[static_cast<size_t>(x * bits / 8 + k)] =
                static_cast<uint8_t>(v >> (8 * k));
        }
      }
      b.insert(b.end(), row.begin(), row.end());
    }
  }
};

// A directory entry and the image it describes. The overrides let an entry disagree with its
// image, which is how the tests build inconsistent files. The sizes and offsets are 64-bit so that
// 0xFFFFFFF0 can be given without looking like the -1 that asks for the derived value.
struct EntrySpec {
  Image image;
  int width = -1;   // entry width byte; image size when -1
  int height = -1;  // entry height byte; 2 x width when -1
  int color_count = 0;
  int reserved = 0;
  int64_t byte_size = -1;  // the image's length when -1
  int64_t offset = -1;     // where the image lies when -1
  bool mask_only_data = false;
};

// Writes the 6-byte directory head and 16 bytes for each entry, then the images in entry order.
// Room for the whole directory is taken first, so the length of `b` at each turn is the offset of
// the next image.
Bytes IconFile(const std::vector<EntrySpec>& entries, int type = 1) {
  Bytes b(6 + 16 * entries.size(), 0);
  Put16(b, 2, static_cast<uint32_t>(type));
  Put16(b, 4, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntrySpec& e = entries[i];
    Bytes image = e.image.Build(e.mask_only_data);
    size_t at = 6 + 16 * i;
    int width = e.width < 0 ? e.image.size : e.width;
    b[at] = static_cast<uint8_t>(width);
    // Without an override the height byte repeats the width; a doubled height has to be given
    // explicitly.
    b[at + 1] = static_cast<uint8_t>(e.height < 0 ? width : e.height);
    b[at + 2] = static_cast<uint8_t>(e.color_count);
    b[at + 3] = static_cast<uint8_t>(e.reserved);
    Put32(b, at + 8,
          static_cast<uint32_t>(e.byte_size < 0
                                    ? static_cast<int64_t>(image.size())
                                    : e.byte_size));
    // Must come before the image is appended, while the length of `b` is still the image's start:
    // 6 + 16 = 22 for the first image of a one-entry file.
    Put32(b, at + 12,
          static_cast<uint32_t>(e.offset < 0 ? static_cast<int64_t>(b.size())
                                             : e.offset));
    b.insert(b.end(), image.begin(), image.end());
  }
  return b;
}

// The prefix puts the icon at a position other than 0, which shows whether offsets and rewinding
// count from where reading began rather than from the start of the stream.
MemoryStream StreamOf(const Bytes& bytes, int prefix = 0) {
  MemoryStream s;
  Bytes all(static_cast<size_t>(prefix), 0xAA);
  all.insert(all.end(), bytes.begin(), bytes.end());
  s.Write(all.data(), static_cast<int64_t>(all.size()));
  s.SetPosition(prefix);
  return s;
}

// The colour of (x, y) of a composed surface, as 0x00RRGGBB.
uint32_t At(const gfx::Surface& surface, int x, int y) {
  // The top byte is masked off so that comparisons rest on red, green and blue alone.
  return gfx::PixelOf(gfx::GetPixel(surface, x, y)) & 0xFFFFFF;
}

// A 4-bit image with no palette or pixels given, so it is black and opaque throughout. At 32 wide
// it takes 40 + 64 + 512 + 128 = 744 bytes, and its one-entry file 766, the total that the refusal
// reasons quote.
Image Sized(int size) {
  Image image;
  image.size = size;
  image.bit_count = 4;
  return image;
}

TEST(IconTest, ChoosesTheImageNearestTheWantedWidth) {
  struct Case {
    std::vector<int> widths;
    int wanted;
    int chosen;
  };
  // 16 and 48 are equally far from 32, and the two orders show that the earlier entry wins a tie.
  // A wanted size of 0 stands for 32. For 200, the image of 255 is 55 away and that of 1 is 199
  // away.
  const Case cases[] = {
      {{16, 32, 48}, 32, 32}, {{16, 48}, 32, 16},     {{48, 16}, 32, 48},
      {{64}, 32, 64},         {{16, 32, 48}, 16, 16}, {{16, 32, 48}, 0, 32},
      {{255, 1}, 200, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("wanted " + std::to_string(c.wanted) + ", chosen " +
                 std::to_string(c.chosen));
    std::vector<EntrySpec> entries;
    for (int w : c.widths) entries.push_back({.image = Sized(w)});
    MemoryStream s = StreamOf(IconFile(entries));
    Icon icon;
    icon.SetSize(c.wanted);
    ASSERT_TRUE(icon.LoadFromStream(s));
    // Size now reports the chosen width, so an Icon reused for another read would look for this
    // width unless SetSize is called again.
    EXPECT_EQ(icon.Size(), c.chosen);
    auto surface = icon.ToBitmapSurface(0xFFFFFF);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), c.chosen);
    EXPECT_EQ(surface->Height(), c.chosen);
  }
}

TEST(IconTest, StartsAtThirtyTwoAndEmpty) {
  Icon icon;
  EXPECT_EQ(icon.Size(), 32);
  EXPECT_TRUE(icon.IsEmpty());
  EXPECT_EQ(icon.ToBitmapSurface(0xFFFFFF), nullptr);
}

TEST(IconTest, AcceptedVariants) {
  Image plain = Sized(32);
  Image sixteen = plain;
  sixteen.bit_count = 16;
  Image short_header = plain;
  short_header.header_height = 32;  // Size rather than 2 x Size
  Bytes odd_compression = IconFile({{.image = plain}});
  // The compression field: 6 bytes of directory head, 16 of entry, then 16 into the image header.
  Put32(odd_compression, 6 + 16 + 16, 0xDE00);
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"entry height twice the width",
       IconFile({{.image = plain, .height = 64}})},
      {"header height equal to the width", IconFile({{.image = short_header}})},
      {"a cursor", IconFile({{.image = plain}}, 2)},
      {"16-bit colour image", IconFile({{.image = sixteen}})},
      {"colour count 1 with reserved 1 is a colour image",
       IconFile({{.image = plain, .color_count = 1, .reserved = 1}})},
      {"a compression the platform cannot draw", odd_compression},
      {"byte size wrong in the entry",
       IconFile({{.image = plain, .byte_size = 7}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream s = StreamOf(c.file);
    Icon icon;
    EXPECT_TRUE(icon.LoadFromStream(s));
    EXPECT_EQ(icon.Size(), 32);
  }
}

// The file is refused as a whole even when the nearest image is sound: the case with an entry of
// width 0 has a good 32-wide image listed first.
TEST(IconTest, RefusedFilesLeaveItEmptyAndRewind) {
  Image good = Sized(32);
  Bytes file = IconFile({{.image = good}});
  // Patches one byte of the good file. Raising the count at byte 4 to 2 makes the reader take a
  // second entry from byte 22, where the image header begins: its 40 is read as the width and the
  // 0 after it as the height.
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = file;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t n) { return Bytes(file.begin(), file.end() - n); };
  Image wrong_width = good;
  wrong_width.size = 16;  // header width 16 under an entry of 32
  Image tall = good;
  tall.header_height = 96;
  Image upside = good;
  upside.header_height = -64;
  Image none = good;
  none.bit_count = 0;
  // The length of the mask rows at the end of the file, 32 rows of 4 bytes. Cutting one byte more
  // reaches the colour pixels: 766 - 129 = 637.
  const int mask_bytes = 4 * 32;
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"empty file", {}, "icon directory cut off after 0 of 6 bytes"},
      {"short directory", Bytes(file.begin(), file.begin() + 5),
       "icon directory cut off after 5 of 6 bytes"},
      {"reserved not 0", changed(0, 1), "icon reserved field 1 is not 0"},
      {"type 0", changed(2, 0), "icon type 0 is not 1 (icon) or 2 (cursor)"},
      {"type 3", changed(2, 3), "icon type 3 is not 1 (icon) or 2 (cursor)"},
      {"count 0", changed(4, 0), "icon directory lists no images"},
      {"entry cut short", Bytes(file.begin(), file.begin() + 20),
       "icon directory cut off after 20 of 22 bytes"},
      {"more entries than the file holds", changed(4, 2),
       "icon image 2 height 0 is neither 40 nor 80"},
      {"entry width 0 beside a good one",
       IconFile({{.image = good}, {.image = Sized(16), .width = 0}}),
       "icon image 2 width 0 is not supported"},
      {"entry height neither width nor twice",
       IconFile({{.image = good, .height = 48}}),
       "icon image 1 height 48 is neither 32 nor 64"},
      {"entry height 0", IconFile({{.image = good, .height = 0}}),
       "icon image 1 height 0 is neither 32 nor 64"},
      {"offset past the end", IconFile({{.image = good, .offset = 1 << 30}}),
       "icon image offset 1,073,741,824 lies outside the file"},
      {"offset leaves no room for the header",
       IconFile(
           {{.image = good, .offset = static_cast<int64_t>(file.size()) - 39}}),
       "icon image header cut off after 766 of 767 bytes"},
      {"offset near 4 GiB", IconFile({{.image = good, .offset = 0xFFFFFFF0}}),
       "icon image offset 4,294,967,280 lies outside the file"},
      {"header width not the entry width",
       IconFile({{.image = wrong_width, .width = 32}}),
       "icon image header width 16 is not the directory's 32"},
      {"header height three times", IconFile({{.image = tall}}),
       "icon image header height 96 is neither 32 nor 64"},
      {"header height negative", IconFile({{.image = upside}}),
       "icon image header height -64 is neither 32 nor 64"},
      {"mask cut short", cut(1), "icon image cut off after 765 of 766 bytes"},
      {"colour pixels cut short", cut(mask_bytes + 1),
       "icon image cut off after 637 of 766 bytes"},
      {"bit count 0", IconFile({{.image = none}}),
       "icon colour image: BMP bit count 0 gives no pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 3 bytes before the icon do not appear in the reasons' byte counts, and a failed read
    // must return to 3, not to 0.
    MemoryStream s = StreamOf(c.file, 3);
    Icon icon;
    EXPECT_EQ(ReadIcon(s, icon).reason(), c.reason);
    EXPECT_TRUE(icon.IsEmpty());
    EXPECT_EQ(icon.ToBitmapSurface(0xFFFFFF), nullptr);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(s.Size(), static_cast<int64_t>(3 + c.file.size()));
    // The same stream serves all three reads without being repositioned, which works only because
    // each failure puts it back.
    EXPECT_FALSE(icon.LoadFromStream(s));
    Result<std::unique_ptr<Bitmap>> picture = ReadIconPicture(s, 0xFFFFFF);
    EXPECT_FALSE(picture.ok());
    EXPECT_EQ(picture.reason(), c.reason);
    EXPECT_EQ(s.Position(), 3);
  }
}

TEST(IconTest, AFailedReadDropsThePreviousIcon) {
  Icon icon;
  MemoryStream good = StreamOf(IconFile({{.image = Sized(32)}}));
  ASSERT_TRUE(icon.LoadFromStream(good));
  // Six zero bytes make a complete directory head of type 0, so the read fails on its content and
  // not on its length.
  MemoryStream bad = StreamOf(Bytes(6, 0));
  EXPECT_FALSE(icon.LoadFromStream(bad));
  EXPECT_TRUE(icon.IsEmpty());
}

// Four pixels, top row first: a colour over mask 0, black over mask 1, a
// colour over mask 1, white over mask 0.
constexpr uint32_t kRed = 0xC01020;
// The three channels differ in this colour and in kRed, so a swap of red and blue would show in
// the comparisons.
constexpr uint32_t kTeal = 0x1080F0;
const std::vector<int> kMask = {0, 1, 1, 0};

// The same picture at the given depth, with the mask of kMask. The 32-bit form leaves the top byte
// of each pixel 0, so it has no alpha to use and the mask decides, as at the other depths.
Image FourPixels(int bit_count) {
  Image image;
  image.size = 2;
  image.bit_count = bit_count;
  image.mask = kMask;
  if (bit_count <= 8) {
    // White sits at the highest index, 15 at 4 bits and 255 at 8, so the pixels use both ends of
    // the table.
    int last = (1 << bit_count) - 1;
    image.palette.assign(size_t{1} << bit_count, 0);
    image.palette[0] = 0x000000;
    image.palette[static_cast<size_t>(last)] = 0xFFFFFF;
    if (bit_count == 1) {
      // Only black and white: black over mask 1, white over mask 0.
      image.pixels = {1, 0, 0, 1};
    } else {
      image.palette[1] = kRed;
      image.palette[2] = kTeal;
      image.pixels = {1, 0, 2, static_cast<uint32_t>(last)};
    }
  } else {
    image.pixels = {kRed, 0x000000, kTeal, 0xFFFFFF};
  }
  return image;
}

// Where the mask is 0 the colour replaces the background; where it is 1 the two are combined by
// exclusive or. Black therefore leaves the background as it is, and kTeal on 0x336699 gives
// 0x23E669.
TEST(IconTest, MaskOneGivesBackgroundExclusiveOrColour) {
  for (int bits : {1, 4, 8, 24, 32}) {
    for (uint32_t back : {0xFFFFFFu, 0x336699u}) {  // 0x00RRGGBB
      SCOPED_TRACE(std::to_string(bits) + " bits on " + std::to_string(back));
      MemoryStream s = StreamOf(IconFile({{.image = FourPixels(bits)}}));
      Icon icon;
      ASSERT_TRUE(icon.LoadFromStream(s));
      auto surface = icon.ToBitmapSurface(gfx::ColorOf(back));
      ASSERT_NE(surface, nullptr);
      if (bits == 1) {
        EXPECT_EQ(At(*surface, 0, 0), 0xFFFFFFu);
        EXPECT_EQ(At(*surface, 1, 0), back);
        EXPECT_EQ(At(*surface, 0, 1), back);
        EXPECT_EQ(At(*surface, 1, 1), 0xFFFFFFu);
        continue;
      }
      EXPECT_EQ(At(*surface, 0, 0), kRed);
      EXPECT_EQ(At(*surface, 1, 0), back);
      EXPECT_EQ(At(*surface, 0, 1), back ^ kTeal);
      EXPECT_EQ(At(*surface, 1, 1), 0xFFFFFFu);
    }
  }
}

TEST(IconTest, SystemColourBackgroundIsResolved) {
  MemoryStream s = StreamOf(IconFile({{.image = FourPixels(24)}}));
  Icon icon;
  ASSERT_TRUE(icon.LoadFromStream(s));
  auto surface = icon.ToBitmapSurface(0x80000005);  // the window colour
  ASSERT_NE(surface, nullptr);
  // Pixel (1, 0) is black over mask 1, so it shows the background itself, which must be the colour
  // the system index resolves to.
  EXPECT_EQ(At(*surface, 1, 0),
            gfx::PixelOf(ColorToRgb(0x80000005)) & 0xFFFFFF);
}

TEST(IconTest, AlphaInThirtyTwoBitImagesBlendsOverTheBackground) {
  Image image;
  image.size = 2;
  image.bit_count = 32;
  // Alpha 255, 0, 128 and 1; the mask says the opposite and is ignored.
  image.pixels = {0xFF102030, 0x00102030, 0x80FF0000, 0x01FFFFFF};
  image.mask = {1, 0, 1, 0};
  MemoryStream s = StreamOf(IconFile({{.image = image}}));
  Icon icon;
  ASSERT_TRUE(icon.LoadFromStream(s));
  const uint32_t back = 0x0000FF;  // blue
  auto surface = icon.ToBitmapSurface(gfx::ColorOf(back));
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(At(*surface, 0, 0), 0x102030u);
  EXPECT_EQ(At(*surface, 1, 0), back);
  // 255 x 128 / 255 = 128 red; 255 x 127 / 255 = 127 blue.
  EXPECT_EQ(At(*surface, 0, 1), 0x80007Fu);
  // White at alpha 1 adds 1 to each channel while blue keeps 254 of its 255, giving 1, 1 and 255.
  EXPECT_EQ(At(*surface, 1, 1), 0x0101FFu);
}

// Straight pixels: a 32-bit image's own alpha, else the mask turned round
// (set: clear, clear: opaque); nothing for an empty icon.
TEST(IconTest, StraightPixelsCarryAlphaOrTheMask) {
  EXPECT_TRUE(Icon().StraightPixels().empty());
  Image alpha;
  alpha.size = 2;
  alpha.bit_count = 32;
  alpha.pixels = {0xFF102030, 0x00102030, 0x80FF0000, 0x01FFFFFF};
  alpha.mask = {1, 0, 1, 0};  // ignored where alpha is given
  Image masked = alpha;
  // The same words at 24 bits lose their alpha byte, so the mask takes over: 1, 0, 1, 0 becomes
  // alpha 0, 255, 0, 255. The colour bytes are kept even where the alpha is 0.
  masked.bit_count = 24;
  const struct {
    Image image;
    std::vector<uint8_t> bgra;
  } cases[] = {
      {alpha,
       {0x30, 0x20, 0x10, 0xFF, 0x30, 0x20, 0x10, 0x00,  //
        0x00, 0x00, 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0x01}},
      {masked,
       {0x30, 0x20, 0x10, 0x00, 0x30, 0x20, 0x10, 0xFF,  //
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    MemoryStream s = StreamOf(IconFile({{.image = c.image}}));
    Icon icon;
    ASSERT_TRUE(icon.LoadFromStream(s));
    EXPECT_EQ(icon.StraightPixels(), c.bgra) << c.image.bit_count;
  }
}

// A colour count of 1 with reserved 0 marks an image without colour data; AcceptedVariants shows
// that reserved 1 makes it a colour image again. Only 8 bytes of mask follow the header, too few
// for a palette and colour rows as well. The missing colour acts as black: mask 1 keeps the white
// background, mask 0 draws black.
TEST(IconTest, MaskOnlyImageReadsItsMaskRightAfterTheHeader) {
  Image image;
  image.size = 2;
  image.bit_count = 1;
  image.mask = {1, 0, 0, 1};
  MemoryStream s = StreamOf(
      IconFile({{.image = image, .color_count = 1, .mask_only_data = true}}));
  Icon icon;
  ASSERT_TRUE(icon.LoadFromStream(s));
  auto surface = icon.ToBitmapSurface(0xFFFFFF);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(At(*surface, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(*surface, 1, 0), 0x000000u);
  EXPECT_EQ(At(*surface, 0, 1), 0x000000u);
  EXPECT_EQ(At(*surface, 1, 1), 0xFFFFFFu);
}

TEST(IconTest, StreamEndsWhereTheDirectorySaysTheFileEnds) {
  std::vector<EntrySpec> entries = {{.image = Sized(16), .byte_size = 100},
                                    {.image = Sized(32), .byte_size = 50}};
  Bytes file = IconFile(entries);
  file.resize(file.size() + 500, 0);
  MemoryStream s = StreamOf(file, 5);
  Icon icon;
  ASSERT_TRUE(icon.LoadFromStream(s));
  // The end is the start plus 6 plus each entry's declared size and its 16 directory bytes, here
  // 193. The chosen image's own data ends far beyond that, so the position comes from the
  // directory and not from the last byte read.
  EXPECT_EQ(s.Position(), 5 + 6 + (100 + 16) + (50 + 16));

  // Declared past the end: the stream stops at its end and does not grow.
  entries[1].byte_size = 0x7FFFFFFF;
  file = IconFile(entries);
  MemoryStream t = StreamOf(file);
  ASSERT_TRUE(icon.LoadFromStream(t));
  EXPECT_EQ(t.Size(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(t.Position(), t.Size());
}

// The loader's picture: the image of the standard width, drawn over the
// background into a device bitmap.
TEST(IconTest, ReadIconPictureDrawsTheStandardImageOnTheBackground) {
  // Every pixel is index 1, kRed, and only the top left one has its mask set. That corner comes
  // out as white exclusive-or kRed, 0x3FEFDF, and the opposite corner as plain kRed. The 16-wide
  // image listed first must be passed over.
  Image image = FourPixels(8);
  image.size = 32;
  image.pixels.assign(32 * 32, 1);
  image.mask.assign(32 * 32, 0);
  image.mask[0] = 1;
  const Bytes file = IconFile({{.image = Sized(16)}, {.image = image}});
  MemoryStream s = StreamOf(file);
  Result<std::unique_ptr<Bitmap>> read = ReadIconPicture(s, 0xFFFFFF);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_FALSE(read.partial());
  EXPECT_EQ(read.reason(), "");
  // `read` still owns the bitmap, so this pointer holds only as long as `read` does.
  Bitmap* bitmap = read.value().get();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Storage(), BitmapStorage::Device);
  EXPECT_EQ(bitmap->Width(), 32);
  EXPECT_EQ(bitmap->Height(), 32);
  EXPECT_EQ(bitmap->GetPixel(0, 0), gfx::ColorOf(0xFFFFFF ^ kRed));
  EXPECT_EQ(bitmap->GetPixel(31, 31), gfx::ColorOf(kRed));
}

TEST(IconTest, HostileDirectoriesAreRefusedQuickly) {
  // 65535 entries announced in a file of a few bytes.
  Bytes many = {0, 0, 1, 0, 0xFF, 0xFF};
  // The filler gives the entries a width and height of 32, which the reader accepts elsewhere. The
  // announced directory would need 6 + 16 x 65535 = 1,048,566 bytes, and there are 16,006.
  many.resize(6 + 16 * 1000, 0x20);
  MemoryStream s = StreamOf(many);
  Icon icon;
  EXPECT_FALSE(icon.LoadFromStream(s));
  // A bit count that makes the colour rows hundreds of megabytes.
  Image wide = Sized(255);
  wide.bit_count = 4;
  Bytes file = IconFile({{.image = wide}});
  // The bit count is patched into the finished file, 14 bytes into the image header, so that the
  // test itself never builds such rows. At 65535 bits a pixel, 255 x 255 pixels would take about
  // 532 million bytes.
  Put16(file, 6 + 16 + 14, 0xFFFF);
  MemoryStream t = StreamOf(file);
  EXPECT_FALSE(icon.LoadFromStream(t));
  EXPECT_EQ(t.Size(), static_cast<int64_t>(file.size()));
}

TEST(IconTest, LoadFromFile) {
  std::string path = ::testing::TempDir() + "/icon_test_file.ico";
  Bytes bytes = IconFile({{.image = FourPixels(24)}});
  {
    // The inner block destroys the writing stream before the path is opened again for reading.
    auto out = FileStream::OpenWrite(path);
    ASSERT_EQ(out->Write(bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
  }
  Icon icon;
  ASSERT_TRUE(icon.LoadFromFile(path));
  EXPECT_EQ(icon.Size(), 2);
  // A file that cannot be opened also drops the icon loaded before it, like a failed read from a
  // stream.
  EXPECT_FALSE(icon.LoadFromFile(path + ".missing"));
  EXPECT_TRUE(icon.IsEmpty());
}

}  // namespace
}  // namespace vistamorph
