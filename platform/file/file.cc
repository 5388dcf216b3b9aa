#include "platform/file/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

int OpenRead(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !Lock(fd, LOCK_SH)) {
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

}  // namespace vistamorph::file
