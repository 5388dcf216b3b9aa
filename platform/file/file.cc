#include "platform/file/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>

namespace vistamorph::file {
namespace {

// Linux moves at most about 2 GiB per call.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

// Read sharing is kept among our own handles with advisory locks: readers
// share, a writer excludes everyone. A file system without locks lets all in.
bool Lock(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

// Cleanup after a failed step must not change the error it reports.
class KeepErrno {
 public:
  KeepErrno() : error_(errno) {}
  ~KeepErrno() { errno = error_; }

 private:
  int error_;
};

int CloseChecked(int fd) {
  int result = close(fd);
  return result == 0 || errno == EINTR ? 0 : -1;
}

}  // namespace

int OpenRead(const std::string& path) {
  int fd;
  do {
    // Without O_NONBLOCK opening a pipe would wait for a writer forever.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      !Lock(fd, LOCK_SH)) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenRegular(const std::string& path, struct stat* info) {
  *info = {};
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0) {
    const int error = errno;
    *info = {};
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(info->st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      !Lock(fd, LOCK_SH)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int OpenWrite(const std::string& path) {
  int fd;
  do {
    // Without O_NONBLOCK opening a pipe would wait for a reader forever; with
    // it, a pipe nobody reads fails at once (ENXIO).
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      !Lock(fd, LOCK_EX)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void Close(int handle) {
  if (handle >= 0) close(handle);
}

int64_t Read(int handle, void* buffer, int64_t count) {
  if (handle < 0 || buffer == nullptr || count <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t chunk = count - done < kMaxChunk ? count - done : kMaxChunk;
    ssize_t got = read(handle, out + done, static_cast<size_t>(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int64_t Write(int handle, const void* buffer, int64_t count) {
  if (handle < 0 || buffer == nullptr || count <= 0) return 0;
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t chunk = count - done < kMaxChunk ? count - done : kMaxChunk;
    ssize_t put = write(handle, in + done, static_cast<size_t>(chunk));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  if (done > 0) {
    // A pipe or a device has no end to set; its refusal is no failure.
    KeepErrno keep;
    off_t end = lseek(handle, 0, SEEK_CUR);
    if (end >= 0) {
      while (ftruncate(handle, end) != 0 && errno == EINTR) {
      }
    }
  }
  return done;
}

int64_t Seek(int handle, int64_t offset, int origin) {
  if (handle < 0) return -1;
  int whence = origin == kFromCurrent ? SEEK_CUR
               : origin == kFromEnd   ? SEEK_END
                                      : SEEK_SET;
  off_t at = lseek(handle, static_cast<off_t>(offset), whence);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t Size(int handle) {
  if (handle < 0) return 0;
  struct stat st;
  if (fstat(handle, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool IsExistingFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------
// Replacement

namespace {

constexpr char kTemporaryTag[] = ".vistamorph-";
constexpr char kTemporaryEnd[] = ".part";
constexpr size_t kTagSize = sizeof kTemporaryTag - 1;
constexpr size_t kEndSize = sizeof kTemporaryEnd - 1;
constexpr size_t kMarkSize = 8;  // hexadecimal digits

std::atomic<bool> named_for_testing{false};

struct SplitName {
  std::string folder;  // for opening: "." when the name has no folder
  std::string base;
};

SplitName Split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A hidden name beside the target that tells what it is, short enough for
// the folder even when the target's own name is at the limit.
std::string TemporaryName(const std::string& base) {
  static std::atomic<unsigned> counter{0};
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u ^
                       static_cast<unsigned>(now.tv_nsec) ^
                       static_cast<unsigned>(now.tv_sec) ^
                       (counter.fetch_add(1) * 40503u);
  char mark[kMarkSize + 1];
  std::snprintf(mark, sizeof mark, "%08x", mix);
  return "." + base.substr(0, 200) + kTemporaryTag + mark + kTemporaryEnd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name under which an open file can be linked without privilege.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Removes one temporary if no process holds its lock. The name is checked
// again under the lock: its maker may have dropped it and another taken it.
bool RemoveIfStale(int folder, const char* name) {
  const int fd =
      openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held, named;
  const bool removed =
      fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(held, named) && unlinkat(folder, name, 0) == 0;
  close(fd);
  return removed;
}

}  // namespace

void RemoveStaleTemporariesOnce(const std::string& folder) {
  KeepErrno keep;
  char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (real == nullptr) return;
  std::string key = real;
  std::free(real);
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(key).second) return;
  }
  RemoveStaleTemporaries(key);
}

namespace {

// Gives `from` the name `to` in the folder only if `to` is free.
bool ClaimName(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No exclusive rename here: a second name claims as surely, and fails when
  // the name is taken.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
    // No hard links either: refuse rather than claim in a way that replaces.
    if (errno == EPERM || errno == ENOSYS) errno = EOPNOTSUPP;
    return false;
  }
  unlinkat(folder, from.c_str(), 0);
  return true;
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
  const size_t tail = kTagSize + kMarkSize + kEndSize;
  if (name.size() < 2 + tail || name[0] != '.') return false;
  const size_t tag = name.size() - tail;
  if (name.compare(tag, kTagSize, kTemporaryTag) != 0 ||
      name.compare(name.size() - kEndSize, kEndSize, kTemporaryEnd) != 0) {
    return false;
  }
  for (size_t i = tag + kTagSize; i < tag + kTagSize + kMarkSize; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int RemoveStaleTemporaries(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (IsTemporaryName(entry->d_name) &&
        RemoveIfStale(dirfd(listing), entry->d_name)) {
      ++removed;
    }
  }
  closedir(listing);
  return removed;
}

void UseNamedTemporariesForTesting(bool named) { named_for_testing = named; }

Replacement::Replacement(const std::string& path, Existing existing)
    : existing_(existing) {
  if (path.empty()) {
    errno = ENOENT;
    return;
  }
  const SplitName at = Split(path);
  base_ = at.base;
  if (base_.empty() || base_ == "." || base_ == "..") {
    errno = EISDIR;
    return;
  }
  // Every later step names the file relative to this folder and follows no
  // link in its last part: a link planted under the target's name is
  // replaced as a name, never written through, and a folder swapped for a
  // link meanwhile is not followed.
  do {
    folder_ = open(at.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (folder_ < 0 && errno == EINTR);
  if (folder_ < 0) return;
  struct stat st;
  const bool exists =
      fstatat(folder_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (existing == Existing::kKeep && exists) {
    // A first look; the claim in Commit is what settles it. A link, even
    // one that leads nowhere, takes the name too.
    errno = EEXIST;
    return;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return;
  }
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (OpenStream()) return;
    // Gone or replaced by a file meanwhile: replaced like one.
    if (errno != 0) return;
  }
  RemoveStaleTemporariesOnce(at.folder);
  if (!MakeAnonymous() && (errno != 0 || !MakeNamed())) return;
  // A link has no bytes and no bits of its own to keep.
  if (!exists || !S_ISREG(st.st_mode)) return;
  // An empty file has no bytes to lose.
  replacing_ = st.st_size > 0;
  KeepErrno keep;
  // The owner first: changing it may clear the set-id bits set below.
  // Neither may be possible (another user's file); the bytes matter more.
  bool same_owner = st.st_uid == geteuid() && st.st_gid == getegid();
  if (!same_owner && fchown(handle_, st.st_uid, st.st_gid) != 0) {
    // kept by the user saving
  }
  if (fchmod(handle_, st.st_mode & 07777) != 0) {
    // the folder's defaults stand
  }
}

// A device or a pipe cannot be renamed over: it takes the bytes as they
// come. False with errno 0 when the name no longer holds one.
bool Replacement::OpenStream() {
  int fd;
  do {
    // Without O_NONBLOCK opening a pipe would wait for a reader forever;
    // with it, a pipe nobody reads fails at once (ENXIO).
    fd = openat(folder_, base_.c_str(),
                O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) errno = 0;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
    close(fd);
    errno = 0;
    return false;
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      !Lock(fd, LOCK_EX)) {
    KeepErrno keep;
    close(fd);
    return false;
  }
  handle_ = fd;
  stream_ = true;
  return true;
}

// A file without a name leaves nothing behind when the process is killed.
// False with errno 0 where the file system cannot make one.
bool Replacement::MakeAnonymous() {
  errno = 0;
  if (named_for_testing) return false;
  int fd;
  do {
    fd = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Old kernels see only O_DIRECTORY in O_TMPFILE.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = 0;
    return false;
  }
  struct stat st;
  // Naming it later goes through /proc; the lock keeps a sweeper off the
  // short-lived temporary name a replacing commit gives it.
  if (stat(ProcName(fd).c_str(), &st) != 0 || !Lock(fd, LOCK_EX)) {
    close(fd);
    errno = 0;
    return false;
  }
  handle_ = fd;
  anonymous_ = true;
  return true;
}

bool Replacement::MakeNamed() {
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    std::string name = TemporaryName(base_);
    int fd;
    do {
      fd = openat(folder_, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A sweeper that saw the new name unlocked may hold it or have removed
    // it: then another name.
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      continue;
    }
    if (fstat(fd, &held) != 0 ||
        fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(held, named)) {
      close(fd);
      continue;
    }
    temporary_ = std::move(name);
    handle_ = fd;
    return true;
  }
  errno = EEXIST;
  return false;
}

Replacement::~Replacement() {
  Abandon();
  if (folder_ >= 0) close(folder_);
}

bool Replacement::Commit() {
  if (handle_ < 0) return false;
  if (stream_) {
    const int fd = handle_;
    handle_ = -1;
    return CloseChecked(fd) == 0;
  }
  // Only an old file can be lost: then the new bytes reach the disk before
  // they take its name. A new file is not worth the wait.
  bool ok = !replacing_ || fsync(handle_) == 0;
  ok = ok && (anonymous_ ? CommitAnonymous() : CommitNamed());
  if (!ok) {
    Abandon();
    return false;
  }
  // The name was given while the file was still held; a close that fails
  // now (a network file system) means the bytes may not all be there, and a
  // name of ours that holds them is taken back.
  struct stat held, named;
  const bool known = fstat(handle_, &held) == 0;
  const int fd = handle_;
  handle_ = -1;
  temporary_.clear();
  if (CloseChecked(fd) == 0) return true;
  KeepErrno keep;
  if (known &&
      fstatat(folder_, base_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(held, named)) {
    unlinkat(folder_, base_.c_str(), 0);
  }
  return false;
}

bool Replacement::CommitAnonymous() {
  const std::string proc = ProcName(handle_);
  if (existing_ == Existing::kKeep) {
    return linkat(AT_FDCWD, proc.c_str(), folder_, base_.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
  }
  // Only rename puts a new name over an old one: the bytes get a temporary
  // name for as long as the rename takes, still under the lock.
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    std::string name = TemporaryName(base_);
    if (linkat(AT_FDCWD, proc.c_str(), folder_, name.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (renameat(folder_, name.c_str(), folder_, base_.c_str()) == 0) {
      return true;
    }
    KeepErrno keep;
    unlinkat(folder_, name.c_str(), 0);
    return false;
  }
  errno = EEXIST;
  return false;
}

bool Replacement::CommitNamed() {
  if (existing_ == Existing::kKeep) {
    if (!ClaimName(folder_, temporary_, base_)) return false;
  } else if (renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) !=
             0) {
    return false;
  }
  temporary_.clear();
  return true;
}

void Replacement::Abandon() {
  if (handle_ < 0) return;
  KeepErrno keep;
  // Removed while still locked, so that no sweeper meets it half-made.
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  close(handle_);
  handle_ = -1;
  temporary_.clear();
}

}  // namespace vistamorph::file
