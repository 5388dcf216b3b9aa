// Byte streams over files and memory, as the readers and writers use them.
#ifndef VISTAMORPH_PICTURE_STREAM_H_
#define VISTAMORPH_PICTURE_STREAM_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file/file.h"

namespace vistamorph {

class Stream {
 public:
  // Seeks count from where the file services count.
  using Origin = file::Origin;
  using enum file::Origin;

  virtual ~Stream() = default;

  // Both return the count actually moved; 0 on failure.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position; -1 (position unchanged) when it would be
  // negative or cannot be reached.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  virtual int64_t Size() = 0;

  int64_t Position() { return Seek(0, kFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, kFromBeginning); }

  // Reads up to `count` bytes from `source` and writes them here; returns the
  // count actually transferred.
  int64_t CopyFrom(Stream& source, int64_t count);
};

class MemoryStream : public Stream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return size_; }

  // Grows or shrinks the block; the position stays unless past the new end.
  // New bytes are 0. Seeking past the end grows the block the same way.
  void SetSize(int64_t size);
  // SetSize that answers false (changing nothing) when memory runs out.
  bool TrySetSize(int64_t size);
  uint8_t* Memory() { return data_.get(); }
  const uint8_t* Memory() const { return data_.get(); }

 private:
  // Back to the memory budget it was reserved from.
  struct FreeBlock {
    void operator()(uint8_t* block) const;
  };
  // Room for at least `size` bytes, keeping those held; what lies past the
  // size is not cleared here, so bytes about to be written are not cleared
  // first.
  bool Reserve(int64_t size);

  // Whole files of picture bytes: held like pixels, in a block of our own
  // rather than a vector, which would clear and destroy them byte by byte.
  std::unique_ptr<uint8_t[], FreeBlock> data_;
  int64_t capacity_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

class FileStream : public Stream {
 public:
  // Opens an existing file for reading, others may read it too. A file that
  // cannot be opened still gives a stream: reads give 0, Size is 0.
  static std::unique_ptr<FileStream> OpenRead(const std::string& path);
  // Reads through a handle already open, and closes it when done. `size`
  // is the file's, as the caller found it on opening: the stream's size.
  static std::unique_ptr<FileStream> Adopt(int handle, int64_t size);
  // Opens for writing, creating the file when absent. Every Write ends the file
  // right after the bytes just written. If it cannot be opened, writes give 0.
  static std::unique_ptr<FileStream> OpenWrite(const std::string& path);
  // For saving: the bytes go to a new file beside `path`, which Close puts in
  // its place only when every write was complete. Until then, and after any
  // short write, the file at `path` stays as it was; a stream that wrote
  // nothing creates no file. Under Existing::kKeep a file already at `path`
  // is never replaced: Close then fails with errno EEXIST.
  static std::unique_ptr<FileStream> OpenReplace(
      const std::string& path,
      file::Existing existing = file::Existing::kReplace);

  ~FileStream() override;  // closes
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Closes the file. For a replacing stream: whether the new bytes now stand
  // in place of the target.
  bool Close();

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override;

 private:
  explicit FileStream(int fd);
  explicit FileStream(std::unique_ptr<file::Replacement> replacement);

  int fd_ = -1;
  int64_t known_size_ = -1;  // for a file only read: asked once
  std::unique_ptr<file::Replacement> replacement_;
  bool wrote_ = false;
  int64_t written_ = 0;   // the position of a stream that cannot seek
  bool complete_ = true;  // no write came up short
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_STREAM_H_
