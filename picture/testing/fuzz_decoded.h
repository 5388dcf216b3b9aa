// What every fuzz target of a reader over an outside library checks of its
// result: a refusal gives a reason, a picture is whole or says why not, and
// its rows can be drawn, so that rows filled wrongly show up too.
#ifndef VISTAMORPH_PICTURE_TESTING_FUZZ_DECODED_H_
#define VISTAMORPH_PICTURE_TESTING_FUZZ_DECODED_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "picture/decoded.h"
#include "picture/rows.h"
#include "picture/stream.h"

namespace vistamorph::testing {

// The picture when there is one; traps on a result that breaks the rules.
inline Bitmap* CheckDecoded(PictureResult& decoded) {
  if (!decoded.ok()) {
    if (decoded.reason().empty() || decoded.partial()) __builtin_trap();
    return nullptr;
  }
  if (decoded.value() == nullptr) __builtin_trap();
  Bitmap& picture = *decoded.value();
  if (picture.IsEmpty() || decoded.partial() == decoded.reason().empty()) {
    __builtin_trap();
  }
  auto target = NewDibBitmap(16, 16, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  if (canvas != nullptr) picture.StretchDraw(canvas->Handle(), {0, 0, 16, 16});
  return &picture;
}

// What a result says, kept small, so that the picture can go before
// another read: two pictures together may not fit the memory budget.
struct Summary {
  bool ok = false;
  bool partial = false;
  std::string reason;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t hash = 0;  // of every row

  bool operator==(const Summary&) const = default;
};

inline Summary Summarize(const PictureResult& result) {
  Summary s{result.ok(), result.partial(), result.reason()};
  if (!result.ok()) return s;
  Bitmap& picture = *result.value();
  s.width = picture.Width();
  s.height = picture.Height();
  const size_t row = static_cast<size_t>(picture.ScanLineSize());
  uint64_t hash = 0xcbf29ce484222325u;
  for (int32_t y = 0; y < s.height; ++y) {
    const uint8_t* p = picture.ScanLine(y);
    for (size_t i = 0; i < row; ++i) hash = (hash ^ p[i]) * 0x100000001b3u;
  }
  s.hash = hash;
  return s;
}

// A row read summed up as Summarize sums up the picture its rows make;
// traps on rows out of order, twice or missing.
class SummarySink : public RowSink {
 public:
  bool Begin(const RowShape& shape) override {
    if (begun_ || shape.format != PixelFormat::Bits24) __builtin_trap();
    begun_ = true;
    width_ = shape.width;
    height_ = shape.height;
    return true;
  }
  bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override {
    if (!begun_ || first_row != next_ || count < 1 || count > height_ - next_) {
      __builtin_trap();
    }
    const auto bytes = static_cast<size_t>(width_) * 3;
    // The picture's rows are padded with zeros.
    const size_t padding =
        static_cast<size_t>(ScanLineSizeFor(24, width_)) - bytes;
    for (int32_t k = 0; k < count; ++k, rows += stride) {
      for (size_t i = 0; i < bytes; ++i) hash_ = (hash_ ^ rows[i]) * kPrime;
      for (size_t i = 0; i < padding; ++i) hash_ *= kPrime;
    }
    next_ += count;
    return true;
  }

  Summary Finish(const Result<>& read) const {
    Summary s{read.ok(), read.partial(), read.reason()};
    if (!read.ok()) return s;
    if (next_ != height_) __builtin_trap();
    s.width = width_;
    s.height = height_;
    s.hash = hash_;
    return s;
  }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3u;
  bool begun_ = false;
  int32_t width_ = 0, height_ = 0, next_ = 0;
  uint64_t hash_ = 0xcbf29ce484222325u;
};

// Whether a second read of the same bytes is cheap enough for every run: no
// picture, or one of at most 2^20 pixels.
inline bool CheapToReadAgain(const PictureResult& result) {
  return !result.ok() ||
         int64_t{result.value()->Width()} * result.value()->Height() <=
             (1 << 20);
}

// Bytes in memory given a few at a time, as a stream may give them.
class TrickleStream : public Stream {
 public:
  TrickleStream(const uint8_t* data, size_t size)
      : data_(data), size_(static_cast<int64_t>(size)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min({count, size_ - at_, 1 + at_ % 7});
    if (n <= 0) return 0;
    std::memcpy(buffer, data_ + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == kFromCurrent ? at_
                         : origin == kFromEnd   ? size_
                                                : 0;
    if (base + offset < 0 || base + offset > size_) return -1;
    return at_ = base + offset;
  }
  int64_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t at_ = 0;
};

// Small enough to be written again on every run.
inline bool SmallEnoughToWrite(const Bitmap& picture) {
  return int64_t{picture.Width()} * picture.Height() <= (1 << 16);
}

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_PICTURE_TESTING_FUZZ_DECODED_H_
