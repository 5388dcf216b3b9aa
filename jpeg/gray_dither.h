// Gray samples mapped onto 236 evenly spaced gray levels with Floyd-Steinberg
// dithering, exactly as libjpeg's one-pass quantiser does it for one
// component, but with its state in view: once a run of equal rows has brought
// the state back to where it was two rows before, every later row of that run
// repeats the one two rows up, and the rows need no more work. Row finds
// such runs itself in the rows it is given: a picture of large even areas,
// such as one of a hundred bytes declaring a gigapixel of one grey, costs a
// comparison a row where the state repeats.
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

  // Replaces the samples of one row, the next from the top, by their levels:
  // when the row is the same as the two before it and the state is that of
  // two rows up, they are that row's levels again.
  void Row(uint8_t* row);
  // Whether the state after the last row equals the state after the row two
  // before it (false until three rows have been watched).
  bool Repeats() const { return repeats_; }
  // Keeps the state of each row from now on, for Repeats.
  void Watch() { watching_ = true; }

 private:
  // Libjpeg's own work on one row.
  void Dither(uint8_t* row);

  int32_t width_;
  // Errors x16 carried to the next row, one per column and one past each end,
  // as libjpeg keeps them.
  std::vector<int16_t> errors_;
  std::vector<int16_t> one_back_;
  std::vector<int16_t> two_back_;
  // The samples of the last row, how many rows before it had the same, the
  // states before the last row and the one before it, and the levels given
  // to the last rows of each direction.
  std::vector<uint8_t> last_samples_;
  int64_t same_rows_ = -1;
  std::vector<int16_t> before_last_;
  std::vector<int16_t> before_that_;
  std::vector<uint8_t> levels_out_[2];
  bool odd_row_ = false;  // odd rows run right to left
  bool watching_ = false;
  int watched_ = 0;
  bool repeats_ = false;
  uint8_t index_of_[256];
  uint8_t level_[kLevels];
};

}  // namespace vistamorph

#endif  // VISTAMORPH_JPEG_GRAY_DITHER_H_
