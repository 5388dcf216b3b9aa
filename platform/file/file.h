// File services for the picture road: open, read, write, seek, size, and the
// "existing file, not a folder" test. Paths are UTF-8 byte strings used as
// given. Handles are plain descriptors; -1 means none.
#ifndef VISTAMORPH_PLATFORM_FILE_FILE_H_
#define VISTAMORPH_PLATFORM_FILE_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace vistamorph::file {

enum Origin : int { kFromBeginning = 0, kFromCurrent = 1, kFromEnd = 2 };

// Opens an existing regular file for reading. Others may read it meanwhile but
// not write it; while someone writes it, opening fails. -1 on failure.
int OpenRead(const std::string& path);
// Opens `path` once and tells what it is: a handle, as OpenRead gives it,
// only for a regular file; -1 for anything else. `info` is what the opened
// entry is (a folder, a pipe...), or zeroed with errno set when nothing
// could be opened. Pipes and devices are opened without waiting and closed
// at once.
int OpenRegular(const std::string& path, struct stat* info);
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

// What a save does with a file already under its name.
enum class Existing {
  kReplace,  // the new file takes its place
  kKeep,     // the save fails with EEXIST and the old file stays
};

// Writing that never destroys the file it replaces, and never shows a name
// holding less than the whole new file: the bytes go to a file beside the
// target that has no name while it is written (or, where the file system
// cannot make one, a hidden temporary of our own, held locked), and take the
// target's name only in Commit. Until then, and whenever the commit fails,
// the old file stays exactly as it was.
//
// The target's folder is opened once and every name is taken relative to
// it, never following a link in the last part: a symbolic link under the
// target's name is replaced by the new file, and what it points to is left
// alone. A target that exists as a device or a pipe cannot be replaced and
// is written directly, as a stream (IsStream); a pipe that nobody reads is
// refused (ENXIO) instead of waited on.
//
// On failure errno tells why: the constructor leaves Handle() -1, Commit
// answers false; EEXIST is a name taken under kKeep.
class Replacement {
 public:
  // Handle() is -1 when the new file cannot be made (no such folder, a folder
  // that may not be written, the target is a folder, or exists under kKeep).
  explicit Replacement(const std::string& path,
                       Existing existing = Existing::kReplace);
  ~Replacement();  // abandons unless committed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  int Handle() const { return handle_; }
  // The bytes go straight to a device or a pipe: no seeking back, and
  // nothing to take back.
  bool IsStream() const { return stream_; }
  // Gives the new bytes the target's name, flushing them to the disk first
  // when they replace an existing file. Under kKeep the name is claimed only
  // if it is still free, and where the file system offers no such claim the
  // save fails (EOPNOTSUPP) rather than risk replacing. False (the new file
  // gone, the old one untouched) when any step fails.
  bool Commit();
  // Drops the new file; the target stays as it was.
  void Abandon();

 private:
  bool OpenStream();
  bool MakeAnonymous();
  bool MakeNamed();
  bool CommitAnonymous();
  bool CommitNamed();

  int folder_ = -1;        // the target's folder
  std::string base_;       // the target's name in it
  std::string temporary_;  // a named temporary in it, when one is used
  Existing existing_;
  int handle_ = -1;
  bool anonymous_ = false;  // the new file has no name yet
  bool replacing_ = false;  // an existing file's bytes are at stake
  bool stream_ = false;     // a device or a pipe, written directly
};

// Temporaries are named ".NAME.vistamorph-XXXXXXXX.part" and held under an
// exclusive lock for as long as they live. One that no process holds was
// left by a run that was killed: the first Replacement in a folder removes
// such leftovers of its own making there (once per folder and process).
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder);
// The same, unless this process has swept the folder already.
void RemoveStaleTemporariesOnce(const std::string& folder);
// Whether a file name is one of those temporaries.
bool IsTemporaryName(const std::string& name);

// For tests: use named temporaries even where unnamed files are possible, as
// on file systems without them.
void UseNamedTemporariesForTesting(bool named);

}  // namespace vistamorph::file

#endif  // VISTAMORPH_PLATFORM_FILE_FILE_H_
