// Row readers and writers behind every copy: they turn rows of any layout
// into pixel words (0x00RRGGBB) and back. Run-length pictures are decoded as
// they are read, one row at a time, so no copy of the picture is made.
#ifndef VISTAMORPH_PLATFORM_GFX_PIXELS_H_
#define VISTAMORPH_PLATFORM_GFX_PIXELS_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gfx/surface.h"

namespace vistamorph::gfx {

// Decodes a bottom-up run-length stream (4 or 8 bits per pixel) into rows of
// palette indices. Runs past the row end are clipped; a delta or an end of
// line past the top row, the end-of-picture code or the end of the bytes
// stops the decoding. Pixels that no run sets keep index 0.
class RleDecoder {
 public:
  RleDecoder(const uint8_t* data, size_t size, int32_t width, int32_t height,
             int bit_count);
  // The first Kept() indices of row `row`, counted from the bottom; the
  // indices past them are 0. Rows must be asked for bottom to top; asking for
  // the same row again is fine.
  const uint8_t* Row(int32_t row);
  // How much of each row the stream can set: at most the width.
  int64_t Kept() const { return kept_; }

 private:
  void Step();
  void MoveTo(int64_t row, int64_t x);
  void Put(uint8_t index);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int32_t width_;
  int32_t height_;
  bool four_bits_;
  bool finished_ = false;
  int64_t x_ = 0;
  int64_t cur_row_ = 0;
  int64_t done_row_ = -1;
  int64_t cur_dirty_ = 0;  // bytes of cur_ that may be non-zero
  int64_t done_dirty_ = 0;
  int64_t kept_ = 0;
  // From calloc: a wide row costs only the pages its runs write.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> cur_;
  std::unique_ptr<uint8_t[], Free> done_;
  std::unique_ptr<uint8_t[], Free> zeros_;
};

// Reads pixels of a view as pixel words. Rows are addressed top-down (0 is
// the top row of the picture). For run-length views rows must be read bottom
// to top, which every copy here does.
class RowReader {
 public:
  explicit RowReader(const PixelView& view);
  bool ok() const { return ok_; }
  int32_t width() const { return layout_.width; }
  int32_t height() const { return layout_.height; }

  // out[i] = pixel (x0 + i, y), for i < n; the span must lie in the row.
  void ReadSpan(int32_t y, int32_t x0, int32_t n, uint32_t* out);
  // out[i] = pixel (columns[i], y); every column must lie in the row.
  void ReadColumns(int32_t y, const int32_t* columns, int32_t n, uint32_t* out);

 private:
  const uint8_t* RowBytes(int32_t y);
  uint32_t Widen(uint32_t value) const;
  uint32_t PaletteWord(uint32_t index) const;
  template <typename Index>
  void Read(int32_t y, int32_t n, uint32_t* out, Index index);

  PixelLayout layout_;
  const uint8_t* bits_ = nullptr;
  bool ok_ = false;
  std::unique_ptr<RleDecoder> rle_;
  // Bit fields: per channel the shift, the largest value, and a table for
  // channels of up to 10 bits.
  int shift_[3] = {0, 0, 0};
  uint32_t max_[3] = {0, 0, 0};
  std::vector<uint8_t> widen_[3];
  bool plain32_ = false;
  uint32_t palette_[256] = {};
};

// Writes pixel words into a view in its layout. Palette layouts take the
// entry nearest to each colour.
class RowWriter {
 public:
  explicit RowWriter(const PixelView& view);
  bool ok() const { return ok_; }

  // Pixels (x0 + i, y) = in[i], for i < n; the span must lie in the view.
  void WriteSpan(int32_t y, int32_t x0, int32_t n, const uint32_t* in);

 private:
  uint8_t* RowBytes(int32_t y);
  uint32_t Narrow(uint32_t pixel) const;
  uint8_t Nearest(uint32_t pixel);

  PixelLayout layout_;
  uint8_t* bits_ = nullptr;
  bool ok_ = false;
  bool plain32_ = false;
  uint32_t narrow_[3][256] = {};
  // Palette matching: entries as pixel words, exact colours first, then a
  // table over 5-5-5 colours filled on demand.
  int entries_ = 0;
  uint32_t palette_[256] = {};
  uint32_t last_pixel_ = 0xFFFFFFFF;
  uint8_t last_index_ = 0;
  uint32_t exact_key_[512] = {};  // pixel + 1, 0 = empty
  uint8_t exact_index_[512] = {};
  std::vector<uint16_t> near_;
};

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_PIXELS_H_
