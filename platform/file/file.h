// File services for the picture road: open, read, write, seek, size, and the
// "existing file, not a folder" test. Paths are UTF-8 byte strings used as
// given. Handles are plain descriptors; -1 means none.
#ifndef VISTAMORPH_PLATFORM_FILE_FILE_H_
#define VISTAMORPH_PLATFORM_FILE_FILE_H_

#include <cstdint>
#include <string>

namespace vistamorph::file {

enum Origin : int { kFromBeginning = 0, kFromCurrent = 1, kFromEnd = 2 };

// Opens an existing regular file for reading. Others may read it meanwhile but
// not write it; while someone writes it, opening fails. -1 on failure.
int OpenRead(const std::string& path);
// Opens for writing, creating the file when absent; an existing file is not
// emptied. Others may read meanwhile. -1 on failure (nothing is created then).
int OpenWrite(const std::string& path);
void Close(int handle);

// Both return the count actually moved, 0 on failure or at the end.
int64_t Read(int handle, void* buffer, int64_t count);
// Ends the file right after the bytes just written.
int64_t Write(int handle, const void* buffer, int64_t count);
// The new position, or -1 (position unchanged) on failure.
int64_t Seek(int handle, int64_t offset, int origin);
// Bytes in the file; 0 for no handle.
int64_t Size(int handle);

// True when `path` names an existing file system entry that is not a folder.
bool IsExistingFile(const std::string& path);

// Writing that never destroys the file it replaces: the bytes go to a new file
// beside the target, which takes the target's place (keeping its permission
// bits) only when Commit is called. Until then, and whenever the replacement
// fails, the old file stays exactly as it was. A target that exists but is no
// regular file (a device, a pipe) cannot be replaced and is written directly.
class Replacement {
 public:
  // Handle() is -1 when the new file cannot be made (no such folder, a folder
  // that may not be written, the target is a folder).
  explicit Replacement(const std::string& path);
  ~Replacement();  // abandons unless committed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  int Handle() const { return handle_; }
  // Renames the new bytes over the target, flushing them to the disk first
  // when they replace an existing file. False (the new file removed, the old
  // one untouched) when any step fails.
  bool Commit();
  // Removes the new file; the target stays as it was.
  void Abandon();

 private:
  std::string target_;
  std::string temporary_;  // empty when writing the target directly
  int handle_ = -1;
  bool replacing_ = false;  // an existing file is to be replaced
};

}  // namespace vistamorph::file

#endif  // VISTAMORPH_PLATFORM_FILE_FILE_H_
