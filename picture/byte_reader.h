// The readers' bounded view of a stream: every read is checked against the
// bytes there are, and a short one says how far the file got.
#ifndef VISTAMORPH_PICTURE_BYTE_READER_H_
#define VISTAMORPH_PICTURE_BYTE_READER_H_

#include <cstdint>
#include <string>

#include "picture/result.h"
#include "picture/stream.h"

namespace vistamorph {

// Reads through a stream with its size known up front. Moves are only
// arithmetic until the next read, so a gap that points past the end costs
// nothing (a memory stream would grow on such a seek).
class ByteReader {
 public:
  explicit ByteReader(Stream& stream);

  bool valid() const { return pos_ >= 0; }
  int64_t start() const { return start_; }
  int64_t position() const { return pos_; }
  int64_t size() const { return size_; }
  int64_t left() const { return size_ - pos_; }

  // Up to `count` bytes; the count read.
  int64_t Read(void* out, int64_t count);
  bool ReadExact(void* out, int64_t count) { return Read(out, count) == count; }
  // Exactly `count` bytes, or `what` cut off where the bytes end.
  Result<> Take(void* out, int64_t count, const std::string& what);
  // `what` cut off: the file ends before `end`.
  Result<> CutOff(const std::string& what, int64_t end) const;

  // False when the move would leave the start of the stream.
  bool MoveBy(int64_t delta);
  bool MoveTo(int64_t position) { return MoveBy(position - pos_); }

  // Leaves the stream where the reading ended (within the stream).
  void Finish();

 private:
  Stream& stream_;
  int64_t start_;
  int64_t pos_;
  int64_t size_;
  bool synced_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_BYTE_READER_H_
