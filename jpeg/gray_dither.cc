#include "jpeg/gray_dither.h"

#include <algorithm>
#include <cstring>

namespace vistamorph {
namespace {

constexpr int kMaxSample = 255;
constexpr int kMaxIndex = GrayDither::kLevels - 1;

// The largest sample that maps to level `index`: libjpeg puts the boundary
// half way between the exact levels, rounded up.
int LargestInput(int index) {
  return ((2 * index + 1) * kMaxSample + kMaxIndex) / (2 * kMaxIndex);
}

}  // namespace

uint8_t GrayDither::Level(int index) {
  return static_cast<uint8_t>((index * kMaxSample + kMaxIndex / 2) / kMaxIndex);
}

GrayDither::GrayDither(int32_t width)
    : width_(std::max(width, 0)),
      errors_(static_cast<size_t>(width_) + 2, 0),
      last_samples_(static_cast<size_t>(width_)),
      levels_out_{std::vector<uint8_t>(static_cast<size_t>(width_)),
                  std::vector<uint8_t>(static_cast<size_t>(width_))} {
  for (int i = 0; i < kLevels; ++i) level_[i] = Level(i);
  int index = 0;
  int largest = LargestInput(0);
  for (int sample = 0; sample <= kMaxSample; ++sample) {
    while (sample > largest) largest = LargestInput(++index);
    index_of_[sample] = static_cast<uint8_t>(index);
  }
}

void GrayDither::Row(uint8_t* row) {
  const size_t width = static_cast<size_t>(width_);
  if (same_rows_ >= 0 && std::memcmp(row, last_samples_.data(), width) == 0) {
    ++same_rows_;
  } else {
    same_rows_ = 0;
    std::memcpy(last_samples_.data(), row, width);
  }
  // The levels of a row depend on its samples, the state before it and its
  // direction only: with all three those of two rows up, so are the levels
  // and the state after it.
  const bool again = same_rows_ >= 2 && errors_ == before_that_;
  before_that_.swap(before_last_);
  before_last_ = errors_;
  std::vector<uint8_t>& out = levels_out_[odd_row_ ? 1 : 0];
  if (again) {
    std::memcpy(row, out.data(), width);
    errors_ = before_that_;
    odd_row_ = !odd_row_;
  } else {
    Dither(row);
    std::memcpy(out.data(), row, width);
  }
  if (watching_) {
    repeats_ = watched_ >= 2 && errors_ == two_back_;
    two_back_.swap(one_back_);
    one_back_ = errors_;
    ++watched_;
  }
}

void GrayDither::Dither(uint8_t* row) {
  // Error terms are x16; each pixel's error goes 7/16 ahead, 3/16 below
  // behind, 5/16 below and 1/16 below ahead. `ahead` is the error carried
  // along the row, `below_behind` and `below` the sums for the next row.
  int dir = 1;
  int16_t* errors = errors_.data();  // the entry before the current column
  uint8_t* pixel = row;
  if (odd_row_) {
    dir = -1;
    errors += width_ + 1;
    pixel += width_ - 1;
  }
  int ahead = 0;
  int below = 0;
  int below_behind = 0;
  for (int32_t col = width_; col > 0; --col) {
    int value = (ahead + errors[dir] + 8) >> 4;
    value = std::clamp(value + *pixel, 0, kMaxSample);
    const uint8_t index = index_of_[value];
    *pixel = index;
    const int error = value - level_[index];
    errors[0] = static_cast<int16_t>(below_behind + 3 * error);
    below_behind = below + 5 * error;
    below = error;
    ahead = 7 * error;
    pixel += dir;
    errors += dir;
  }
  errors[0] = static_cast<int16_t>(below_behind);
  odd_row_ = !odd_row_;
}

}  // namespace vistamorph
