/*
 * Walks the JPEG's marker segments to the first APP1 one that opens with the EXIF signature,
 * copies its data out and searches its first TIFF directory for the orientation. ReadExif keeps
 * the value's byte position and byte order along with the value, so that UprightSegment can later
 * overwrite just those two bytes in a copy. Positions count from the start of the segment, six
 * bytes before the TIFF header, while offsets inside the TIFF data count from that header.
 */
#include "jpeg/exif.h"

#include <algorithm>
#include <cstring>

namespace vistamorph {
namespace {

constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

uint16_t Read16(const uint8_t* p, bool big) {
  return big ? static_cast<uint16_t>(p[0] << 8 | p[1])
             : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t Read32(const uint8_t* p, bool big) {
  return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 |
                   uint32_t{p[2]} << 8 | p[3]
             : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 |
                   uint32_t{p[1]} << 8 | p[0];
}

// The orientation entry of the first image directory, when it is sound.
void ReadOrientation(Exif* exif) {
  const std::vector<uint8_t>& s = exif->segment;
  const size_t base = sizeof kExifHeader;  // the TIFF header starts here
  if (s.size() < base + 8) return;
  const uint8_t* tiff = s.data() + base;
  const size_t size = s.size() - base;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    big = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else {
    return;
  }
  if (Read16(tiff + 2, big) != 42) return;
  const uint32_t directory = Read32(tiff + 4, big);
  // The size is at least 8 here, so the subtraction cannot wrap, and an offset that passes leaves
  // room for the two-byte entry count.
  if (directory < 8 || directory > size - 2) return;
  // A count past the bytes present claims entries that are not there: the
  // ones that are still count.
  const size_t count = std::min<size_t>(Read16(tiff + directory, big),
                                        (size - directory - 2) / 12);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = tiff + directory + 2 + 12 * i;
    if (Read16(entry, big) != kOrientationTag) continue;
    // The first orientation entry decides: an unsound one ends the search and leaves the defaults.
    if (Read16(entry + 2, big) != kShortType || Read32(entry + 4, big) != 1) {
      return;
    }
    const uint16_t value = Read16(entry + 8, big);
    if (value < 1 || value > 8) return;
    exif->orientation = value;
    // With the directory at 8 and its first entry matching, this is 6 + 8 + 2 + 0 + 8 = 24.
    exif->orientation_at = base + directory + 2 + 12 * i + 8;
    exif->big_endian = big;
    return;
  }
}

}  // namespace

bool ReadExif(const uint8_t* bytes, size_t size, Exif* exif) {
  *exif = Exif{};
  if (bytes == nullptr || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return false;
  }
  size_t at = 2;
  while (at < size) {
    if (bytes[at] != 0xFF) return false;
    while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) return false;
    const uint8_t marker = bytes[at++];
    // These markers stand alone, with no length field to skip.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xDA || marker == 0xD9) return false;  // scan or end
    if (size - at < 2) return false;
    const size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
    // The length counts its own two bytes, so 2 is an empty segment.
    if (length < 2 || length > size - at) return false;
    const uint8_t* data = bytes + at + 2;
    const size_t data_size = length - 2;
    if (marker == 0xE1 && data_size >= sizeof kExifHeader &&
        std::memcmp(data, kExifHeader, sizeof kExifHeader) == 0) {
      exif->segment.assign(data, data + data_size);
      ReadOrientation(exif);
      return true;
    }
    at += length;
  }
  return false;
}

std::vector<uint8_t> UprightSegment(const Exif& exif) {
  std::vector<uint8_t> segment = exif.segment;
  // A recorded position is at least 24, so 0 is free to mean none.
  if (exif.orientation_at != 0 && exif.orientation_at + 2 <= segment.size()) {
    segment[exif.orientation_at] = exif.big_endian ? 0 : 1;
    segment[exif.orientation_at + 1] = exif.big_endian ? 1 : 0;
  }
  return segment;
}

}  // namespace vistamorph
