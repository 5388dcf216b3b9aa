#include "tools/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "road/formats.h"
#include "tools/quote.h"

namespace vistamorph::convert {
namespace {

std::string SystemMessage(int error) {
  return std::generic_category().message(error);
}

// All of a descriptor's bytes; false with errno set on a failed read.
bool ReadAll(int fd, std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

bool ReadList(const Options& options, std::vector<std::string>* names,
              std::string* error) {
  const bool standard_input = options.files_from == "-";
  const int fd = standard_input
                     ? STDIN_FILENO
                     : open(options.files_from.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  const bool read_ok = fd >= 0 && ReadAll(fd, &bytes);
  const int saved = errno;
  if (fd >= 0 && !standard_input) close(fd);
  if (!read_ok) {
    *error = "cannot read the file list " + QuoteAlways(options.files_from) +
             ": " + SystemMessage(saved);
    return false;
  }
  const char separator = options.null_separated ? '\0' : '\n';
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find(separator, start);
    if (end == std::string::npos) end = bytes.size();
    if (end > start) names->push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Walk(const std::string& folder, const std::string& tree,
          std::vector<Input>* inputs) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    inputs->push_back(
        {folder, "", "cannot read the folder: " + SystemMessage(errno)});
    return;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int failed = errno;
  closedir(dir);
  if (failed != 0) {
    inputs->push_back(
        {folder, "", "cannot read the folder: " + SystemMessage(failed)});
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      Walk(path, tree.empty() ? name : tree + "/" + name, inputs);
    } else if (IsPictureExtension(FileExtension(name)) &&
               stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      inputs->push_back({path, tree, ""});
    }
  }
}

}  // namespace

bool IsPictureExtension(const std::string& extension) {
  return FormatOfExtension(extension) != nullptr;
}

bool CollectInputs(const Options& options, std::vector<Input>* inputs,
                   std::string* error) {
  std::vector<std::string> names = options.files;
  if (!options.files_from.empty() && !ReadList(options, &names, error)) {
    return false;
  }
  for (const std::string& name : names) {
    struct stat st;
    if (options.recursive && stat(name.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      // The folder's own name heads the tree, as a copy of it would.
      const std::string base = BaseName(name);
      const bool nameless = base == "." || base == ".." || base == "/";
      Walk(name, nameless ? "" : base, inputs);
    } else {
      inputs->push_back({name, "", ""});
    }
  }
  return true;
}

}  // namespace vistamorph::convert
