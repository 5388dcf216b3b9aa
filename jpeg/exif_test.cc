#include "jpeg/exif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint16_t value;
};

constexpr Entry kOrientation6 = {0x0112, 3, 1, 6};
constexpr Entry kWidth = {0x0100, 3, 1, 640};
constexpr Entry kHeight = {0x0101, 3, 1, 480};

void Put16(Bytes& out, uint16_t v, bool big) {
  out.push_back(static_cast<uint8_t>(big ? v >> 8 : v));
  out.push_back(static_cast<uint8_t>(big ? v : v >> 8));
}

void Put32(Bytes& out, uint32_t v, bool big) {
  Put16(out, static_cast<uint16_t>(big ? v >> 16 : v), big);
  Put16(out, static_cast<uint16_t>(big ? v : v >> 16), big);
}

// A JPEG header whose APP1 holds an EXIF segment with one image directory:
// `declared` entries said, `entries` written, then `cut` bytes taken off
// the end of the segment.
Bytes JpegWithExif(bool big, uint16_t declared,
                   const std::vector<Entry>& entries, size_t cut = 0) {
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  exif.push_back(big ? 'M' : 'I');
  exif.push_back(big ? 'M' : 'I');
  Put16(exif, 42, big);
  Put32(exif, 8, big);
  Put16(exif, declared, big);
  for (const Entry& e : entries) {
    Put16(exif, e.tag, big);
    Put16(exif, e.type, big);
    Put32(exif, e.count, big);
    Put16(exif, e.value, big);
    Put16(exif, 0, big);
  }
  Put32(exif, 0, big);  // no next directory
  exif.resize(exif.size() - cut);
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
  Put16(jpeg, static_cast<uint16_t>(exif.size() + 2), true);
  jpeg.insert(jpeg.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// The orientation is taken from the first directory's entry when that entry
// is whole and sound, however many entries the directory claims; the
// segment is kept in every case, and made upright it reads as 1.
TEST(ExifTest, OrientationIsTakenFromASoundEntryOnly) {
  struct Case {
    const char* name;
    bool big;
    uint16_t declared;
    std::vector<Entry> entries;
    size_t cut;
    int orientation;
  };
  const Case cases[] = {
      {"one entry", false, 1, {kOrientation6}, 0, 6},
      {"big-endian", true, 1, {kOrientation6}, 0, 6},
      {"after other entries", false, 3, {kWidth, kHeight, kOrientation6}, 0, 6},
      {"65000 entries claimed, one present",
       false,
       65000,
       {kOrientation6},
       0,
       6},
      {"65000 claimed, cut after it",
       true,
       65000,
       {kWidth, kOrientation6, kHeight},
       10,
       6},
      {"its entry cut in half", false, 65000, {kWidth, kOrientation6}, 10, 1},
      {"past the entries claimed", false, 1, {kWidth, kOrientation6}, 0, 1},
      {"no orientation", false, 2, {kWidth, kHeight}, 0, 1},
      {"a long, not a short", false, 1, {{0x0112, 4, 1, 6}}, 0, 1},
      {"two values", false, 1, {{0x0112, 3, 2, 6}}, 0, 1},
      {"value 0", false, 1, {{0x0112, 3, 1, 0}}, 0, 1},
      {"value 9", false, 1, {{0x0112, 3, 1, 9}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = JpegWithExif(c.big, c.declared, c.entries, c.cut);
    Exif exif;
    ASSERT_TRUE(ReadExif(jpeg.data(), jpeg.size(), &exif));
    EXPECT_EQ(exif.segment.size(), jpeg.size() - 8);
    EXPECT_EQ(exif.orientation, c.orientation);

    Bytes upright = {0xFF, 0xD8, 0xFF, 0xE1};
    Put16(upright, static_cast<uint16_t>(exif.segment.size() + 2), true);
    const Bytes segment = UprightSegment(exif);
    upright.insert(upright.end(), segment.begin(), segment.end());
    Exif again;
    ASSERT_TRUE(ReadExif(upright.data(), upright.size(), &again));
    EXPECT_EQ(again.orientation, 1);
    if (c.orientation == 1) {
      EXPECT_EQ(segment, exif.segment);
    }
  }
}

}  // namespace
}  // namespace vistamorph
