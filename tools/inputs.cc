/*
 * Turns the command line's names, and those of an optional list file, into a flat sequence of
 * inputs. The list is read first and in full, and a failure there ends the collection before any
 * input is added. With the recursive option each name that is a folder is walked depth first;
 * other names pass through unchecked. Trouble inside a walk does not stop it from the caller's
 * view: it becomes an input that carries its reason, beside the pictures found.
 */
#include "tools/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "road/formats.h"
#include "tools/quote.h"

namespace vistamorph::convert {
namespace {

std::string SystemMessage(int error) {
  return std::generic_category().message(error);
}

// Reads the list a block at a time and each name only up to the longest
// path: a list that never ends its line (/dev/zero) fails at once instead
// of filling the memory.
bool ReadList(const Options& options, std::vector<std::string>* names,
              std::string* error) {
  const bool standard_input = options.files_from == "-";
  const int fd = standard_input
                     ? STDIN_FILENO
                     : open(options.files_from.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string list = "the file list " + QuoteAlways(options.files_from);
  if (fd < 0) {
    *error = "cannot read " + list + ": " + SystemMessage(errno);
    return false;
  }
  const char separator = options.null_separated ? '\0' : '\n';
  const char* unit = options.null_separated ? "name " : "line ";
  std::string name;
  // Counts across blocks and includes empty entries, so a message gives the line's true position
  // in the list.
  size_t number = 1;
  char buffer[65536];
  bool ok = true;
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + list + ": " + SystemMessage(errno);
      ok = false;
    }
    if (n <= 0) break;
    for (const char* at = buffer; ok && at < buffer + n;) {
      const char* end = static_cast<const char*>(
          std::memchr(at, separator, static_cast<size_t>(buffer + n - at)));
      const char* stop = end != nullptr ? end : buffer + n;
      // A NUL would silently cut the name short: such lists need -0.
      if (!options.null_separated &&
          std::memchr(at, '\0', static_cast<size_t>(stop - at)) != nullptr) {
        *error = unit + std::to_string(number) + " of " + list +
                 " holds a NUL byte (a list of names ended by NUL bytes "
                 "needs -0)";
        ok = false;
        break;
      }
      // `name` may already hold a part from earlier blocks, so both lengths count. Testing before
      // the append keeps it below PATH_MAX bytes.
      if (name.size() + static_cast<size_t>(stop - at) >= PATH_MAX) {
        *error = unit + std::to_string(number) + " of " + list +
                 " is longer than a path may be (" +
                 std::to_string(PATH_MAX - 1) + " bytes)";
        ok = false;
        break;
      }
      name.append(at, stop);
      // The block ended inside a name: the part stays in `name` and the next read continues it.
      if (end == nullptr) break;
      if (!name.empty()) names->push_back(std::move(name));
      // A moved-from string has no specified content, so it is emptied before the next name is
      // appended.
      name.clear();
      ++number;
      at = end + 1;
    }
  }
  if (!standard_input) close(fd);
  // The last name may lack its separator.
  if (ok && !name.empty()) names->push_back(std::move(name));
  return ok;
}

// "a/b//" gives "b", and "/" gives an empty string.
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
  // readdir returns null both at the end and on failure; only errno tells them apart. It is saved
  // below before closedir can change it.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int failed = errno;
  closedir(dir);
  if (failed != 0) {
    // The names read before the failure are still walked.
    inputs->push_back(
        {folder, "", "cannot read the folder: " + SystemMessage(failed)});
  }
  // readdir promises no order; sorting by bytes makes the inputs' order repeatable.
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat st;
    // lstat does not follow links, so a linked folder is not entered and a link cycle cannot
    // recurse forever. The stat below does follow them, so a link to a regular picture file is
    // taken.
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      // A folder that lists its names but lets none be looked at.
      if (errno == EACCES) {
        inputs->push_back(
            {folder, "", "cannot read the folder: " + SystemMessage(errno)});
        return;
      }
      // A path too long to name, say: never passed over in silence.
      inputs->push_back({path, tree, "cannot read: " + SystemMessage(errno)});
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Walking "in/photos" with tree "photos", the subfolder "may" is walked as "in/photos/may"
      // with tree "photos/may".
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
    // stat follows links here, so a link to a folder named outright is walked.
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
