// For tests that write files: a fresh folder below the temporary directory,
// removed with everything in it (read-only entries too) when it goes.
#ifndef VISTAMORPH_PLATFORM_FILE_TESTING_TEMP_FOLDER_H_
#define VISTAMORPH_PLATFORM_FILE_TESTING_TEMP_FOLDER_H_

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace vistamorph::testing {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vm_test_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::string command =
        "chmod -R u+w '" + path_ + "'; rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
      // left behind in /tmp
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_PLATFORM_FILE_TESTING_TEMP_FOLDER_H_
