#include "platform/file/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

// A name beside the target for the new bytes: hidden, and short enough for
// the folder even when the target's own name is at the limit.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  size_t slash = target.rfind('/');
  std::string folder =
      slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base =
      slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u ^
                 static_cast<unsigned>(time(nullptr)) ^
                 (counter.fetch_add(1) * 40503u) ^ (attempt << 20);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x~", mix);
  return folder + "." + base + suffix;
}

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

int OpenWrite(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!Lock(fd, LOCK_EX)) {
    close(fd);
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

Replacement::Replacement(const std::string& path) : target_(path) {
  if (path.empty()) return;
  // A link is followed, so that the file it names is replaced, not the link.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return;
  if (exists && !S_ISREG(st.st_mode)) {
    handle_ = OpenWrite(target_);
    return;
  }
  for (unsigned attempt = 0; attempt < 64 && handle_ < 0; ++attempt) {
    std::string name = TemporaryName(target_, attempt);
    int fd;
    do {
      fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    temporary_ = std::move(name);
    handle_ = fd;
  }
  if (handle_ < 0 || !exists) return;
  // An empty file has no bytes to lose (the converter's reservation of a
  // name is one).
  replacing_ = st.st_size > 0;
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

Replacement::~Replacement() { Abandon(); }

bool Replacement::Commit() {
  if (handle_ < 0) return false;
  int fd = handle_;
  handle_ = -1;
  if (temporary_.empty()) return CloseChecked(fd) == 0;
  // Only an old file can be lost: then the new bytes reach the disk before
  // they take its name. A new file is not worth the wait.
  bool ok = !replacing_ || fsync(fd) == 0;
  ok = CloseChecked(fd) == 0 && ok;
  ok = ok && rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!ok) unlink(temporary_.c_str());
  temporary_.clear();
  return ok;
}

void Replacement::Abandon() {
  if (handle_ < 0) return;
  close(handle_);
  handle_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace vistamorph::file
