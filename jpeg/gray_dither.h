// Gray samples mapped onto 236 evenly spaced gray levels with Floyd-Steinberg
// dithering, exactly as libjpeg's one-pass quantiser does it for one
// component, but with its state in view: once a run of equal rows has brought
// the state back to where it was two rows before, every later row of that run
// repeats the one two rows up, and the rows need no more work.
#ifndef VISTAMORPH_JPEG_GRAY_DITHER_H_
#define VISTAMORPH_JPEG_GRAY_DITHER_H_

#include <cstdint>
#include <vector>

namespace vistamorph {

class GrayDither {
 public:
  static constexpr int kLevels = 236;

  explicit GrayDither(int32_t width);

  // The gray value of level `index`.
  static uint8_t Level(int index);

  // Replaces the samples of one row, the next from the top, by their levels.
  void Row(uint8_t* row);
  // Whether the state after the last row equals the state after the row two
  // before it (false until three rows have been watched).
  bool Repeats() const { return repeats_; }
  // Keeps the state of each row from now on, for Repeats.
  void Watch() { watching_ = true; }

 private:
  int32_t width_;
  // Errors x16 carried to the next row, one per column and one past each end,
  // as libjpeg keeps them.
  std::vector<int16_t> errors_;
  std::vector<int16_t> one_back_;
  std::vector<int16_t> two_back_;
  bool odd_row_ = false;  // odd rows run right to left
  bool watching_ = false;
  int watched_ = 0;
  bool repeats_ = false;
  uint8_t index_of_[256];
  uint8_t level_[kLevels];
};

}  // namespace vistamorph

#endif  // VISTAMORPH_JPEG_GRAY_DITHER_H_
