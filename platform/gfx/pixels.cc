/*
 * Converts between stored pixel rows and 0x00RRGGBB words, with one class for each direction.
 * Their constructors check the view, build lookup tables and set ok_ last, so after an early
 * return the read and write calls do nothing. Reading finds a row's bytes by address, or by
 * stepping the run-length decoder, and maps them through the palette or the channel tables. That
 * decoder only goes forward and keeps just the row being filled and the one last left, so rows are
 * asked for from the bottom up. Writing narrows each word to the channel masks or finds a palette
 * index for it.
 */
#include "platform/gfx/pixels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/bytes.h"

namespace vistamorph::gfx {
namespace {

bool IsRle(const PixelLayout& layout) {
  return layout.compression == kCompressionRle8 ||
         layout.compression == kCompressionRle4;
}

// Long stretches of zeros go by in blocks, through the library's memcmp.
constexpr size_t kZeroBlock = 4096;
constexpr uint8_t kZeros[kZeroBlock] = {};

// The position of the first byte from `pos` on that is not 0; `size` if none.
size_t FirstNonZero(const uint8_t* data, size_t pos, size_t size) {
  // The subtraction is unsigned, so `pos` must not exceed `size`. The byte loop then finds the
  // exact place in the block that differed or in the tail.
  while (size - pos >= kZeroBlock &&
         std::memcmp(data + pos, kZeros, kZeroBlock) == 0)
    pos += kZeroBlock;
  while (pos < size && data[pos] == 0) ++pos;
  return pos;
}

}  // namespace

// ---------------------------------------------------------------------------
// RleDecoder

RleDecoder::RleDecoder(const uint8_t* data, size_t size, int32_t width,
                       int32_t height, int bit_count)
    : data_(data),
      size_(data == nullptr ? 0 : size),
      width_(width),
      height_(height),
      four_bits_(bit_count == 4) {
  // Zeros after the last code add nothing to the picture.
  while (size_ > 0 && data_[size_ - 1] == 0) {
    if (size_ >= kZeroBlock &&
        std::memcmp(data_ + size_ - kZeroBlock, kZeros, kZeroBlock) == 0) {
      size_ -= kZeroBlock;
    } else {
      --size_;
    }
  }
  // No code moves along a row by more than 255 pixels per two bytes, so no
  // pixel past this can be set: rows are kept only that wide, and a stream of
  // a few bytes costs no rows of the picture's full width.
  kept_ = std::max<int64_t>(
      0, std::min<int64_t>(width, 128 * static_cast<int64_t>(size_) + 256));
  // At least one byte is asked for: calloc(0) may return null, which would pass for a lack of
  // memory.
  const size_t bytes = static_cast<size_t>(std::max<int64_t>(kept_, 1));
  cur_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  done_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  zeros_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (cur_ == nullptr || done_ == nullptr || zeros_ == nullptr) {
    // Without memory the picture reads as index 0 throughout.
    kept_ = 0;
    finished_ = true;
  }
  if (height_ <= 0) finished_ = true;
}

// Steps until the cursor has left `row`, as only then is the row complete, or until decoding ends.
// The row is then in done_ if the cursor moved on from it, in cur_ if decoding stopped within it,
// and blank if a move jumped over it or the end came below it. The buffers are reused, so the
// pointer holds only until a later call steps on.
const uint8_t* RleDecoder::Row(int32_t row) {
  static const uint8_t kNone = 0;
  while (!finished_ && cur_row_ <= row) Step();
  // Tested before the buffers are used, since they can be null after a failed allocation, which
  // sets kept_ to 0.
  if (kept_ == 0) return &kNone;
  if (row == done_row_) return done_.get();
  if (row == cur_row_) return cur_.get();
  return zeros_.get();
}

// On a new row the two buffers trade places together with their dirty lengths: the row just left
// stays readable in done_, and the older one is wiped for reuse. A move within the row keeps its
// pixels.
void RleDecoder::MoveTo(int64_t row, int64_t x) {
  if (row != cur_row_) {
    cur_.swap(done_);
    std::swap(cur_dirty_, done_dirty_);
    done_row_ = cur_row_;
    // Only what was written needs clearing: rows that runs leave alone cost
    // nothing however wide the picture.
    std::fill(cur_.get(), cur_.get() + cur_dirty_, 0);
    cur_dirty_ = 0;
    cur_row_ = row;
  }
  x_ = std::min<int64_t>(x, width_);
  if (cur_row_ >= height_) finished_ = true;
}

// The cursor moves on even where the pixel is not kept, so later positions stay right. MoveTo
// clears only up to cur_dirty_, so every write to cur_ has to raise it.
void RleDecoder::Put(uint8_t index) {
  if (x_ < kept_) {
    cur_.get()[x_] = index;
    cur_dirty_ = std::max(cur_dirty_, x_ + 1);
  }
  ++x_;
}

// Carries out one code: a first byte above 0 is a run of that length, a 0 makes the second byte an
// escape. Each path consumes bytes or sets finished_, so the loop in Row ends.
void RleDecoder::Step() {
  if (size_ - pos_ < 2) {
    finished_ = true;
    return;
  }
  uint8_t count = data_[pos_];
  uint8_t value = data_[pos_ + 1];
  pos_ += 2;
  if (count > 0) {
    int64_t start = x_;
    if (!four_bits_) {
      if (x_ < kept_) {
        int64_t n = std::min<int64_t>(count, kept_ - x_);
        std::memset(cur_.get() + x_, value, static_cast<size_t>(n));
        cur_dirty_ = std::max(cur_dirty_, x_ + n);
      }
    } else {
      // The nibbles alternate from the start of the run, not by the parity of x: count 5 with
      // value 0x12 gives 1 2 1 2 1.
      uint8_t pair[2] = {static_cast<uint8_t>(value >> 4),
                         static_cast<uint8_t>(value & 0x0F)};
      for (int i = 0; i < count && x_ < width_; ++i) Put(pair[i & 1]);
    }
    // Worked out from the start, since the memset path leaves x_ alone and the nibble loop stops
    // at the row end.
    x_ = std::min<int64_t>(start + count, width_);
    return;
  }
  switch (value) {
    case 0: {  // end of line
      // Further ends of line move up at once: a stream shorter than its
      // block is followed by zeros, which read as nothing but ends of line,
      // and a picture of millions of rows must not cost a step per row.
      const size_t pairs = (FirstNonZero(data_, pos_, size_) - pos_) / 2;
      // Rounding down leaves an odd zero for the next code: after 00 00, the bytes 00 00 00 01 are
      // one more end of line and then 00 01, so the cursor moves up two rows. One MoveTo for all
      // of them keeps the row just left in done_, where Row may be about to look for it.
      pos_ += 2 * pairs;
      MoveTo(cur_row_ + 1 + static_cast<int64_t>(pairs), 0);
      return;
    }
    case 1:  // end of picture
      // cur_row_ stays as it is, so Row still finds this row's pixels in cur_.
      finished_ = true;
      return;
    case 2: {  // delta: right and up
      if (size_ - pos_ < 2) {
        finished_ = true;
        return;
      }
      uint8_t dx = data_[pos_];
      uint8_t dy = data_[pos_ + 1];
      pos_ += 2;
      MoveTo(cur_row_ + dy, x_ + dx);
      return;
    }
    default: {  // a literal run of `value` pixels, padded to 2 bytes
      // At 4 bits two pixels share a byte, rounded up: 5 pixels take 3 bytes, 4 with the padding.
      size_t bytes = four_bits_ ? (value + 1u) / 2 : value;
      size_t avail = std::min(bytes, size_ - pos_);
      const uint8_t* p = data_ + pos_;
      int64_t start = x_;
      if (!four_bits_) {
        for (size_t i = 0; i < avail && x_ < width_; ++i) Put(p[i]);
      } else {
        for (size_t i = 0; i < value && i / 2 < avail && x_ < width_; ++i)
          Put((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4));
      }
      x_ = std::min<int64_t>(start + value, width_);
      // The constructor may have trimmed zeros that belonged to this run. Their pixels keep index
      // 0, so the picture is the same.
      if (avail < bytes) {  // the stream ends inside the run
        finished_ = true;
        return;
      }
      // The pad byte may have been trimmed too, hence the cap: past size_, the unsigned size_ -
      // pos_ would wrap round.
      pos_ = std::min(pos_ + bytes + (bytes & 1), size_);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// RowReader

RowReader::RowReader(const PixelView& view)
    : layout_(view.layout), bits_(view.bits) {
  if (bits_ == nullptr || layout_.width <= 0 || layout_.height <= 0) return;
  if (IsRle(layout_)) {
    rle_ = std::make_unique<RleDecoder>(bits_, view.size, layout_.width,
                                        layout_.height, layout_.bit_count);
  } else {
    uint64_t need = static_cast<uint64_t>(layout_.stride) *
                    static_cast<uint64_t>(layout_.height);
    if (layout_.stride <= 0 || need > view.size) return;
  }
  if (layout_.bit_count <= 8) {
    if (layout_.palette == nullptr) return;
    // All 256 entries are loaded whatever the depth, so the palette must have 1024 readable bytes.
    for (int i = 0; i < 256; ++i)
      palette_[i] = Load32(layout_.palette + 4 * i) & 0xFFFFFF;
  } else if (layout_.bit_count == 16 || layout_.bit_count == 32) {
    plain32_ = layout_.bit_count == 32 && layout_.masks[0] == 0xFF0000 &&
               layout_.masks[1] == 0x00FF00 && layout_.masks[2] == 0x0000FF;
    for (int c = 0; c < 3; ++c) {
      uint32_t mask = layout_.masks[c];
      // countr_zero(0) is 32, and shifting by 32 is undefined. A channel without a mask gets shift
      // 0 and reads as 0.
      shift_[c] = mask == 0 ? 0 : std::countr_zero(mask);
      max_[c] = mask >> shift_[c];
      // Scales 0..max to 0..255, rounded to nearest: in a 5-bit channel 16 becomes (16 * 255 + 15)
      // / 31 = 132.
      if (max_[c] > 0 && max_[c] < 1024) {
        widen_[c].resize(max_[c] + 1);
        for (uint32_t v = 0; v <= max_[c]; ++v)
          widen_[c][v] =
              static_cast<uint8_t>((v * 255 + max_[c] / 2) / max_[c]);
      }
    }
  } else if (layout_.bit_count != 24) {
    return;
  }
  ok_ = true;
}

const uint8_t* RowReader::RowBytes(int32_t y) {
  // Run-length rows count from the bottom whatever top_down says: with 10 rows, y = 9 is row 0.
  if (rle_ != nullptr) return rle_->Row(layout_.height - 1 - y);
  int64_t r = layout_.top_down ? y : layout_.height - 1 - y;
  return bits_ + r * layout_.stride;
}

uint32_t RowReader::Widen(uint32_t value) const {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    uint32_t v = (value & layout_.masks[c]) >> shift_[c];
    uint32_t v8;
    if (max_[c] == 0) {
      v8 = 0;
    } else if (!widen_[c].empty()) {
      v8 = widen_[c][v];
    } else {
      // In 64 bits, because v * 255 can overflow 32 bits once a channel is wider than 24 bits.
      v8 = static_cast<uint32_t>((uint64_t{v} * 255 + max_[c] / 2) / max_[c]);
    }
    out |= v8 << (16 - 8 * c);
  }
  return out;
}

uint32_t RowReader::PaletteWord(uint32_t index) const {
  return palette_[index & 0xFF];
}

// index(i) gives the column for output i, so one loop per depth serves both spans and column
// lists. Columns are not checked against the width here.
template <typename Index>
void RowReader::Read(int32_t y, int32_t n, uint32_t* out, Index index) {
  const uint8_t* row = RowBytes(y);
  if (rle_ != nullptr) {  // decoded rows hold one index per byte
    const int64_t kept = rle_->Kept();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = index(i);
      // Columns from Kept() on are not in the buffer. They take the colour of entry 0, which need
      // not be black.
      out[i] = palette_[x < kept ? row[x] : 0];
    }
    return;
  }
  switch (layout_.bit_count) {
    case 1:
      for (int32_t i = 0; i < n; ++i) {
        int32_t x = index(i);
        // The leftmost pixel is in the highest bit: x = 10 is in byte 1, shifted down by 5.
        out[i] = palette_[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      break;
    case 2:
      for (int32_t i = 0; i < n; ++i) {
        int32_t x = index(i);
        out[i] = palette_[(row[x >> 2] >> (6 - 2 * (x & 3))) & 3];
      }
      break;
    case 4:
      for (int32_t i = 0; i < n; ++i) {
        int32_t x = index(i);
        out[i] = palette_[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
      }
      break;
    case 8:
      for (int32_t i = 0; i < n; ++i) out[i] = palette_[row[index(i)]];
      break;
    case 16:
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 2 * static_cast<size_t>(index(i));
        out[i] = Widen(static_cast<uint32_t>(p[0] | (p[1] << 8)));
      }
      break;
    case 24:
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * static_cast<size_t>(index(i));
        out[i] = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      }
      break;
    case 32:
      if (plain32_) {
        for (int32_t i = 0; i < n; ++i)
          out[i] = Load32(row + 4 * static_cast<size_t>(index(i))) & 0xFFFFFF;
      } else {
        for (int32_t i = 0; i < n; ++i)
          out[i] = Widen(Load32(row + 4 * static_cast<size_t>(index(i))));
      }
      break;
  }
}

void RowReader::ReadSpan(int32_t y, int32_t x0, int32_t n, uint32_t* out) {
  if (!ok_ || n <= 0) return;
  Read(y, n, out, [x0](int32_t i) { return x0 + i; });
}

void RowReader::ReadColumns(int32_t y, const int32_t* columns, int32_t n,
                            uint32_t* out) {
  if (!ok_ || n <= 0) return;
  Read(y, n, out, [columns](int32_t i) { return columns[i]; });
}

// ---------------------------------------------------------------------------
// RowWriter

RowWriter::RowWriter(const PixelView& view)
    : layout_(view.layout), bits_(view.bits) {
  // Run-length views are refused, as their pixels have no fixed place to write to.
  if (bits_ == nullptr || layout_.width <= 0 || layout_.height <= 0 ||
      IsRle(layout_) || layout_.stride <= 0)
    return;
  uint64_t need = static_cast<uint64_t>(layout_.stride) *
                  static_cast<uint64_t>(layout_.height);
  if (need > view.size) return;
  switch (layout_.bit_count) {
    case 1:
    case 2:
    case 4:
    case 8: {
      if (layout_.palette == nullptr) return;
      entries_ = 1 << layout_.bit_count;
      for (int i = 0; i < entries_; ++i) {
        palette_[i] = Load32(layout_.palette + 4 * i) & 0xFFFFFF;
      }
      // Exact colours: the first entry of each colour wins.
      for (int i = entries_ - 1; i >= 0; --i) {
        // Going down from the last entry lets lower ones overwrite equal colours. The added 1
        // tells black from an empty slot. The shift leaves 9 bits, a slot from 0 to 511, and with
        // at most 256 keys stored every probe ends at its key or a free slot.
        uint32_t key = palette_[i] + 1;
        uint32_t slot = (palette_[i] * 2654435761u) >> 23;
        while (exact_key_[slot] != 0 && exact_key_[slot] != key)
          slot = (slot + 1) & 511;
        exact_key_[slot] = key;
        exact_index_[slot] = static_cast<uint8_t>(i);
      }
      break;
    }
    case 16:
    case 32:
      plain32_ = layout_.bit_count == 32 && layout_.masks[0] == 0xFF0000 &&
                 layout_.masks[1] == 0x00FF00 && layout_.masks[2] == 0x0000FF;
      for (int c = 0; c < 3; ++c) {
        uint32_t mask = layout_.masks[c];
        int shift = mask == 0 ? 0 : std::countr_zero(mask);
        // 64 bits keep v * max from overflowing in wide channels. With 5 bits, 128 becomes (128 *
        // 31 + 127) / 255 = 16.
        uint64_t max = mask >> shift;
        for (uint32_t v = 0; v < 256; ++v)
          narrow_[c][v] = static_cast<uint32_t>((v * max + 127) / 255) << shift;
      }
      break;
    case 24:
      break;
    default:
      return;
  }
  ok_ = true;
}

uint8_t* RowWriter::RowBytes(int32_t y) {
  int64_t r = layout_.top_down ? y : layout_.height - 1 - y;
  return bits_ + r * layout_.stride;
}

// The table values are already shifted into place, so they are just joined. Bits outside the masks
// become 0.
uint32_t RowWriter::Narrow(uint32_t pixel) const {
  return narrow_[0][(pixel >> 16) & 0xFF] | narrow_[1][(pixel >> 8) & 0xFF] |
         narrow_[2][pixel & 0xFF];
}

// Tries the previous pixel's answer, then the exact colours, then the 5-5-5 table. Pixels need a
// zero top byte to match exactly, as the palette words have one.
uint8_t RowWriter::Nearest(uint32_t pixel) {
  if (pixel == last_pixel_) return last_index_;
  uint8_t index;
  uint32_t slot = (pixel * 2654435761u) >> 23;
  while (exact_key_[slot] != 0 && exact_key_[slot] != pixel + 1)
    slot = (slot + 1) & 511;
  if (exact_key_[slot] == pixel + 1) {
    index = exact_index_[slot];
  } else {
    // Other colours go to the entry nearest to their 5-5-5 cell's centre.
    uint32_t cell = ((pixel >> 9) & 0x7C00) | ((pixel >> 6) & 0x03E0) |
                    ((pixel >> 3) & 0x1F);
    // Allocated at the first colour without an exact entry. 0xFFFF marks an unfilled cell, as
    // indices stop at 255.
    if (near_.empty()) near_.assign(32768, 0xFFFF);
    if (near_[cell] == 0xFFFF) {
      // Measuring from the centre gives all colours of a cell the same entry, whichever came
      // first. Red 200 is in step 25, with its centre at 25 * 8 + 4 = 204.
      int r = static_cast<int>(((cell >> 10) & 31) * 8 + 4);
      int g = static_cast<int>(((cell >> 5) & 31) * 8 + 4);
      int b = static_cast<int>((cell & 31) * 8 + 4);
      int best = 0;
      int64_t best_d = INT64_MAX;
      for (int i = 0; i < entries_; ++i) {
        int dr = static_cast<int>((palette_[i] >> 16) & 0xFF) - r;
        int dg = static_cast<int>((palette_[i] >> 8) & 0xFF) - g;
        int db = static_cast<int>(palette_[i] & 0xFF) - b;
        int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        // Strictly less, so the lowest index wins a tie.
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      near_[cell] = static_cast<uint16_t>(best);
    }
    index = static_cast<uint8_t>(near_[cell]);
  }
  last_pixel_ = pixel;
  last_index_ = index;
  return index;
}

void RowWriter::WriteSpan(int32_t y, int32_t x0, int32_t n,
                          const uint32_t* in) {
  if (!ok_ || n <= 0) return;
  uint8_t* row = RowBytes(y);
  switch (layout_.bit_count) {
    case 1:
    case 2:
    case 4: {
      int bits = layout_.bit_count;
      int per_byte = 8 / bits;
      uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
      for (int32_t i = 0; i < n; ++i) {
        int32_t x = x0 + i;
        // For x = 5 at 2 bits the byte is 1 and the shift 8 - 2 * (1 + 1) = 4.
        int shift = 8 - bits * (x % per_byte + 1);
        uint8_t& b = row[x / per_byte];
        // Pixels sharing the byte keep their bits, so a span may begin or end inside one.
        b = static_cast<uint8_t>((b & ~(mask << shift)) |
                                 (Nearest(in[i]) << shift));
      }
      break;
    }
    case 8:
      for (int32_t i = 0; i < n; ++i) row[x0 + i] = Nearest(in[i]);
      break;
    case 16:
      for (int32_t i = 0; i < n; ++i) {
        uint32_t v = Narrow(in[i]);
        uint8_t* p = row + 2 * static_cast<size_t>(x0 + i);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    case 24:
      for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = row + 3 * static_cast<size_t>(x0 + i);
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    case 32:
      if (plain32_) {
        std::memcpy(row + 4 * static_cast<size_t>(x0), in,
                    4 * static_cast<size_t>(n));
      } else {
        for (int32_t i = 0; i < n; ++i)
          Store32(row + 4 * static_cast<size_t>(x0 + i), Narrow(in[i]));
      }
      break;
  }
}

}  // namespace vistamorph::gfx
