/*
 * Moves bytes between memory blocks and file handles behind one interface. A copy looks at the
 * dynamic type of both ends and needs a buffer of its own only when neither is in memory. A memory
 * stream keeps its position within its size and its size within its capacity. A file stream notes
 * how its writes went, and closing it turns those notes into a committed or an abandoned
 * replacement.
 */
#include "picture/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file/file.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph {
namespace {

constexpr int64_t kCopyChunk = 64 * 1024;

}  // namespace

int64_t Stream::CopyFrom(Stream& source, int64_t count) {
  if (count <= 0) return 0;
  // A memory stream on either side is read or written in place.
  if (auto* from = dynamic_cast<MemoryStream*>(&source)) {
    int64_t at = from->Position();
    int64_t n = std::min(count, from->Size() - at);
    if (n <= 0) return 0;
    int64_t put = Write(from->Memory() + at, n);
    // Moves the source on only by what was taken, so after a short write the next copy resumes at
    // the first byte left behind.
    from->Seek(at + put, kFromBeginning);
    return put;
  }
  if (auto* to = dynamic_cast<MemoryStream*>(this)) {
    int64_t at = to->Position();
    int64_t left = source.Size() - source.Position();
    int64_t n = std::min(count, std::max<int64_t>(left, 0));
    if (n <= 0 || at > INT64_MAX - n) return 0;
    int64_t old_size = to->Size();
    if (at + n > old_size && !to->TrySetSize(at + n)) return 0;
    int64_t got = source.Read(to->Memory() + at, n);
    // With 4 bytes held, the position at 4, 1000 wanted and 600 read, the size goes 4, 1004, 604.
    // When the copy lands inside existing bytes, old_size wins and the tail stays.
    to->SetSize(std::max(old_size, at + got));  // drop what was not filled
    to->Seek(at + got, kFromBeginning);
    return got;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kCopyChunk)));
  int64_t done = 0;
  while (done < count) {
    int64_t want =
        std::min<int64_t>(count - done, static_cast<int64_t>(buffer.size()));
    int64_t got = source.Read(buffer.data(), want);
    if (got <= 0) break;
    int64_t put = Write(buffer.data(), got);
    done += put;
    if (put < got) break;
  }
  return done;
}

// ---------------------------------------------------------------------------
// MemoryStream

void MemoryStream::FreeBlock::operator()(uint8_t* block) const {
  gfx::FreePixels(block);
}

// Leaves the old block, size_ and capacity_ alone on failure, so callers can give up without
// undoing anything. With a capacity of 100, asking for 101 gives 200 and asking for 500 gives 500.
bool MemoryStream::Reserve(int64_t size) {
  if (size <= capacity_) return true;
  // Doubling, so a stream written piece by piece copies each byte a few
  // times at most.
  int64_t room = std::max(size, capacity_ <= INT64_MAX / 2 ? capacity_ * 2 : 0);
  if (static_cast<uint64_t>(room) > SIZE_MAX) return false;
  uint8_t* block = gfx::AllocatePixels(static_cast<size_t>(room), false);
  if (block == nullptr && room > size) {
    room = size;
    block = gfx::AllocatePixels(static_cast<size_t>(room), false);
  }
  if (block == nullptr) return false;
  if (size_ > 0) std::memcpy(block, data_.get(), static_cast<size_t>(size_));
  data_.reset(block);
  capacity_ = room;
  return true;
}

bool MemoryStream::TrySetSize(int64_t size) {
  if (size < 0 || !Reserve(size)) return false;
  // Shrinking keeps the block and its old bytes, so they must be cleared here when the size grows
  // over them again.
  if (size > size_) {
    std::memset(data_.get() + size_, 0, static_cast<size_t>(size - size_));
  }
  size_ = size;
  if (position_ > size_) position_ = size_;
  return true;
}

void MemoryStream::SetSize(int64_t size) { TrySetSize(size); }

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  if (buffer == nullptr || count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_.get() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  if (buffer == nullptr || count <= 0 || position_ > INT64_MAX - count)
    return 0;
  int64_t end = position_ + count;
  if (end > size_) {
    // The position never lies past the end, so every new byte is written.
    if (!Reserve(end)) return 0;
    size_ = end;
  }
  std::memcpy(data_.get() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, int origin) {
  int64_t base = origin == kFromCurrent ? position_
                 : origin == kFromEnd   ? size_
                                        : 0;
  // The base is never negative, so only a positive offset can overflow; the test comes before the
  // sum because signed overflow is undefined.
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  int64_t at = base + offset;
  if (at < 0) return -1;
  if (at > size_ && !TrySetSize(at)) return -1;
  position_ = at;
  return position_;
}

// ---------------------------------------------------------------------------
// FileStream

std::unique_ptr<FileStream> FileStream::OpenRead(const std::string& path) {
  return std::unique_ptr<FileStream>(new FileStream(file::OpenRead(path)));
}

std::unique_ptr<FileStream> FileStream::Adopt(int handle, int64_t size) {
  std::unique_ptr<FileStream> stream(new FileStream(handle));
  stream->known_size_ = size;
  return stream;
}

std::unique_ptr<FileStream> FileStream::OpenWrite(const std::string& path) {
  return std::unique_ptr<FileStream>(new FileStream(file::OpenWrite(path)));
}

std::unique_ptr<FileStream> FileStream::OpenReplace(const std::string& path,
                                                    file::Existing existing) {
  return std::unique_ptr<FileStream>(
      new FileStream(std::make_unique<file::Replacement>(path, existing)));
}

FileStream::FileStream(int fd) : fd_(fd) {}

// fd_ is declared before replacement_, so Handle() is called before the pointer is moved away;
// reordering the members would break this.
FileStream::FileStream(std::unique_ptr<file::Replacement> replacement)
    : fd_(replacement->Handle()), replacement_(std::move(replacement)) {}

FileStream::~FileStream() { Close(); }

// Only the first call reports an outcome: fd_ is cleared at once, so a later call, such as the
// destructor's, returns false and does nothing. A replacement's handle is left to Commit or
// Abandon.
bool FileStream::Close() {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  if (replacement_ == nullptr) {
    file::Close(fd);
    return true;
  }
  bool done = false;
  if (wrote_ && complete_) {
    done = replacement_->Commit();
  } else {
    replacement_->Abandon();
  }
  replacement_.reset();
  return done;
}

int64_t FileStream::Read(void* buffer, int64_t count) {
  return file::Read(fd_, buffer, count);
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  int64_t put = file::Write(fd_, buffer, count);
  if (put > 0) wrote_ = true;
  if (put > 0) written_ += put;
  // Stays false once set: a single write of 60 out of 100 bytes makes Close abandon the
  // replacement, even if later writes are complete.
  if (count > 0 && put < count) complete_ = false;
  return put;
}

int64_t FileStream::Seek(int64_t offset, int origin) {
  // Position() still works, as it seeks by 0. After 100 bytes, seeking to 100 from the beginning
  // gives 100, while 99 gives -1.
  if (replacement_ != nullptr && replacement_->IsStream()) {
    // A pipe or a device only goes on: it is where the bytes written end.
    const bool here =
        offset == 0 || (origin == kFromBeginning && offset == written_);
    return fd_ >= 0 && here ? written_ : -1;
  }
  return file::Seek(fd_, offset, origin);
}

int64_t FileStream::Size() {
  return known_size_ >= 0 ? known_size_ : file::Size(fd_);
}

}  // namespace vistamorph
