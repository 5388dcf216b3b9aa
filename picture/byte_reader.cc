/*
 * Keeps its own position over a stream: a move changes only that number and marks the stream out
 * of step, and the next read seeks first. Take turns a short read into a CutOff result. Finish
 * belongs after the last move, as the stream itself may lag behind until then.
 */
#include "picture/byte_reader.h"

#include <algorithm>
#include <limits>

namespace vistamorph {

ByteReader::ByteReader(Stream& stream)
    : stream_(stream),
      start_(stream.Position()),
      pos_(start_),
      size_(stream.Size()),
      synced_(true) {}

int64_t ByteReader::Read(void* out, int64_t count) {
  if (count <= 0 || pos_ < 0) return 0;
  if (!synced_) {
    if (pos_ > size_ || stream_.Seek(pos_, Stream::kFromBeginning) != pos_)
      return 0;
    synced_ = true;
  }
  int64_t got = stream_.Read(out, count);
  if (got > 0) pos_ += got;
  return got;
}

Result<> ByteReader::Take(void* out, int64_t count, const std::string& what) {
  const int64_t from = pos_;
  if (Read(out, count) == count) return Result<>();
  return CutOff(what, from > std::numeric_limits<int64_t>::max() - count
                          ? std::numeric_limits<int64_t>::max()
                          : from + count);
}

// Both lengths count from start_: with start_ 100, size_ 130 and end 140, it reports 30 and 40.
Result<> ByteReader::CutOff(const std::string& what, int64_t end) const {
  return Result<>::CutOff(what, std::max<int64_t>(size_ - start_, 0),
                          end - start_);
}

bool ByteReader::MoveBy(int64_t delta) {
  if (delta < 0 ? pos_ < -delta
                : pos_ > std::numeric_limits<int64_t>::max() - delta)
    return false;
  pos_ += delta;
  synced_ = false;
  return true;
}

void ByteReader::Finish() {
  if (!synced_ && pos_ <= size_) stream_.Seek(pos_, Stream::kFromBeginning);
}

}  // namespace vistamorph
