/*
 * Follows a HEIF file's boxes, without decoding, to learn the size and tile count its primary
 * picture declares. Everything is read through a bounds-checked cursor: a failed read gives 0 and
 * leaves the cursor failed, so several fields can be read before one test of ok(). PrimaryGrid
 * finds the meta box and notes its children; pitm then gives the primary item's id, iinf its type,
 * iloc the place of its description and iref its tiles. Boxes that cannot be followed give no
 * result, except that a broken iref leaves the tile counts at 0.
 */
#include "heif/grid.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vistamorph::heif {
namespace {

// Big-endian reads within [at, end); a read past the end fails the cursor.
class Cursor {
 public:
  // Needs begin <= end: the checks below subtract at_ from end_ without sign.
  Cursor(const uint8_t* bytes, size_t begin, size_t end)
      : bytes_(bytes), at_(begin), end_(end) {}

  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  size_t end() const { return end_; }
  bool more() const { return ok_ && at_ < end_; }

  // Compares the count with the bytes left instead of adding it to at_, so no sum can overflow. A
  // count of 0 reads nothing and gives 0, which iloc's zero-width fields rely on. Bytes 01 02 give
  // 258.
  uint64_t Number(int count) {
    if (!ok_ || count < 0 || count > 8 || end_ - at_ < size_t(count)) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes_[at_++];
    return value;
  }
  // The count is compared before it is added, so a huge one from the file fails the cursor and
  // leaves at_ where it was.
  void Skip(uint64_t count) {
    if (!ok_ || end_ - at_ < count) {
      ok_ = false;
      return;
    }
    at_ += count;
  }

 private:
  const uint8_t* bytes_;
  size_t at_;
  size_t end_;
  bool ok_ = true;
};

// Offsets count from the start of the file's bytes, not from the parent box, so a nested box is
// read with the same base pointer.
struct Box {
  uint32_t type = 0;
  size_t body = 0;  // after the header
  size_t end = 0;
};

// Packs four letters in the order Number(4) reads them, so the two compare directly: "grid" is
// 0x67726964. The fifth element is the terminator.
constexpr uint32_t Type(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// The next box inside the cursor's range, the cursor moved past it.
std::optional<Box> Next(Cursor& in) {
  // A box's size counts its own header, so it is measured from here.
  const size_t start = in.at();
  uint64_t size = in.Number(4);
  Box box;
  box.type = static_cast<uint32_t>(in.Number(4));
  // A size of 1 says that the real size follows the type in 8 bytes.
  if (size == 1) size = in.Number(8);
  if (size == 0) size = in.end() - start;  // to the end
  // The size must cover at least the header just read: 8 bytes, or 16 with the long size. This
  // keeps body <= end and moves the cursor forward with each box, so the loops over boxes end.
  if (!in.ok() || size < in.at() - start || size > in.end() - start) {
    return std::nullopt;
  }
  box.body = in.at();
  box.end = start + static_cast<size_t>(size);
  in.Skip(box.end - in.at());
  return box;
}

struct Extent {
  int method = 0;  // 0: the file, 1: the meta box's idat
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The first extent of `item` in an iloc box.
std::optional<Extent> Locate(const uint8_t* bytes, const Box& iloc,
                             uint32_t item) {
  Cursor in(bytes, iloc.body, iloc.end);
  const int version = static_cast<int>(in.Number(1));
  in.Skip(3);
  // Four widths in bytes, 4 bits each: 0x4480 means 4-byte offsets, 4-byte lengths, 8-byte bases
  // and no index. A width of 9 to 15 for one of the first three makes Number fail.
  const uint64_t sizes = in.Number(2);
  const int offset_size = int(sizes >> 12 & 15),
            length_size = int(sizes >> 8 & 15);
  const int base_size = int(sizes >> 4 & 15);
  const int index_size = version >= 1 ? int(sizes & 15) : 0;
  const uint64_t count = in.Number(version < 2 ? 2 : 4);
  // The count comes from the file and may be far too high; in.ok() ends the loop once the bytes
  // run out.
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    const uint64_t id = in.Number(version < 2 ? 2 : 4);
    const int method = version >= 1 ? int(in.Number(2) & 15) : 0;
    in.Skip(2);  // data reference
    const uint64_t base = in.Number(base_size);
    const uint64_t extents = in.Number(2);
    // The extents of other items are read through too, since their total length is what leads to
    // the next entry.
    for (uint64_t e = 0; e < extents && in.ok(); ++e) {
      in.Skip(static_cast<uint64_t>(index_size));
      const uint64_t offset = in.Number(offset_size);
      const uint64_t length = in.Number(length_size);
      if (id == item && e == 0 && in.ok()) {
        return Extent{method, base + offset, length};
      }
    }
  }
  return std::nullopt;
}

// The item type of `item` in an iinf box.
uint32_t ItemType(const uint8_t* bytes, const Box& iinf, uint32_t item) {
  Cursor in(bytes, iinf.body, iinf.end);
  const int version = static_cast<int>(in.Number(1));
  in.Skip(3);
  in.Skip(version == 0 ? 2 : 4);  // the count: the boxes say it too
  while (in.more()) {
    std::optional<Box> infe = Next(in);
    // 0 means no type was found; it matches neither type the caller accepts.
    if (!infe) return 0;
    if (infe->type != Type("infe")) continue;
    Cursor entry(bytes, infe->body, infe->end);
    const int entry_version = static_cast<int>(entry.Number(1));
    entry.Skip(3);
    // Entries below version 2 carry no four-letter item type.
    if (entry_version < 2) continue;
    const uint64_t id = entry.Number(entry_version == 2 ? 2 : 4);
    entry.Skip(2);  // protection
    const uint32_t type = static_cast<uint32_t>(entry.Number(4));
    if (entry.ok() && id == item) return type;
  }
  return 0;
}

// How many pictures `item` is derived from in an iref box, and how many of
// them differ.
void CountTiles(const uint8_t* bytes, const Box& iref, uint32_t item,
                GridSize* grid) {
  Cursor in(bytes, iref.body, iref.end);
  const int version = static_cast<int>(in.Number(1));
  in.Skip(3);
  const int id_size = version == 0 ? 2 : 4;
  while (in.more()) {
    std::optional<Box> reference = Next(in);
    if (!reference) return;
    // A dimg reference leads from a derived picture to the pictures it is made of.
    if (reference->type != Type("dimg")) continue;
    Cursor entry(bytes, reference->body, reference->end);
    const uint64_t from = entry.Number(id_size);
    const uint64_t count = entry.Number(2);
    if (!entry.ok() || from != item) continue;
    std::vector<uint32_t> ids;
    for (uint64_t i = 0; i < count && entry.ok(); ++i) {
      ids.push_back(static_cast<uint32_t>(entry.Number(id_size)));
    }
    // A list that is cut short leaves both counts at 0 instead of giving a partial count.
    if (!entry.ok()) return;
    grid->tiles = static_cast<uint32_t>(ids.size());
    // Sorting brings equal ids together for std::unique: ids 7, 5, 7 give 3 tiles, 2 of them
    // distinct.
    std::sort(ids.begin(), ids.end());
    grid->distinct_tiles = static_cast<uint32_t>(
        std::unique(ids.begin(), ids.end()) - ids.begin());
    return;
  }
}

}  // namespace

std::optional<GridSize> PrimaryGrid(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr) return std::nullopt;
  Cursor file(bytes, 0, size);
  std::optional<Box> meta;
  while (file.more()) {
    std::optional<Box> box = Next(file);
    if (!box) return std::nullopt;
    if (box->type == Type("meta")) {
      meta = box;
      break;
    }
  }
  // The meta box has 4 bytes of version and flags before its children; without this check the
  // cursor below could begin past its end.
  if (!meta || meta->end - meta->body < 4) return std::nullopt;
  std::optional<Box> pitm, iinf, iloc, idat, iref;
  Cursor in(bytes, meta->body + 4, meta->end);
  // The children may come in any order, so they are noted first and read afterwards. Of two with
  // the same type the later one counts.
  while (in.more()) {
    std::optional<Box> box = Next(in);
    if (!box) return std::nullopt;
    if (box->type == Type("pitm")) pitm = box;
    if (box->type == Type("iinf")) iinf = box;
    if (box->type == Type("iloc")) iloc = box;
    if (box->type == Type("idat")) idat = box;
    if (box->type == Type("iref")) iref = box;
  }
  // idat and iref may be absent: the first matters just for method 1, the second just for the tile
  // counts.
  if (!pitm || !iinf || !iloc) return std::nullopt;
  Cursor primary_box(bytes, pitm->body, pitm->end);
  const int pitm_version = static_cast<int>(primary_box.Number(1));
  primary_box.Skip(3);
  const auto primary =
      static_cast<uint32_t>(primary_box.Number(pitm_version == 0 ? 2 : 4));
  if (!primary_box.ok()) return std::nullopt;
  const uint32_t type = ItemType(bytes, *iinf, primary);
  const bool overlay = type == Type("iovl");
  if (type != Type("grid") && !overlay) return std::nullopt;
  std::optional<Extent> extent = Locate(bytes, *iloc, primary);
  if (!extent) return std::nullopt;
  size_t begin = 0, end = size;
  if (extent->method == 1) {
    if (!idat) return std::nullopt;
    begin = idat->body;
    end = idat->end;
  } else if (extent->method != 0) {
    return std::nullopt;
  }
  // Tested before the addition, so that the start stays within the range and the cast to size_t
  // loses nothing.
  if (extent->offset > end - begin) return std::nullopt;
  Cursor grid(bytes, begin + static_cast<size_t>(extent->offset), end);
  grid.Skip(1);  // version
  const uint64_t flags = grid.Number(1);
  GridSize declared;
  if (overlay) {
    // An overlay's canvas, made whole before its pictures are placed on
    // it: its fill colour, then its size.
    grid.Skip(8);
    declared.rows = declared.columns = 1;
  } else {
    // Stored as one less than the number: a byte of 3 means 4 rows, and 255 means 256.
    declared.rows = static_cast<uint32_t>(grid.Number(1)) + 1;
    declared.columns = static_cast<uint32_t>(grid.Number(1)) + 1;
  }
  // The lowest flag bit chooses 32-bit sizes over 16-bit ones.
  const int field = (flags & 1) != 0 ? 4 : 2;
  declared.width = static_cast<uint32_t>(grid.Number(field));
  declared.height = static_cast<uint32_t>(grid.Number(field));
  // One test covers all the fields above, since a failed cursor stays failed.
  if (!grid.ok()) return std::nullopt;
  // An overlay may place one picture many times; a grid made by a camera
  // never names one tile twice.
  if (iref && !overlay) CountTiles(bytes, *iref, primary, &declared);
  return declared;
}

}  // namespace vistamorph::heif
