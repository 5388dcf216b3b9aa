// For the tests of the picture road's components: a receiver that keeps a
// copy of every picture fired at it, as the holder would, and a folder of
// their own for the files they write.
#ifndef VISTAMORPH_ROAD_TESTING_ROAD_H_
#define VISTAMORPH_ROAD_TESTING_ROAD_H_

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "links/links.h"
#include "picture/bitmap.h"

namespace vistamorph::testing {

struct Catcher {
  int count = 0;
  int without_picture = 0;  // firings whose value held no bitmap
  std::unique_ptr<Bitmap> last;

  void Take(TData& data, uint16_t) {
    ++count;
    last = NewBitmap(0, 0);
    if (data.Type() == DataKind::Bitmap && data.BitmapValue != nullptr) {
      last->Assign(data.BitmapValue);
    } else {
      ++without_picture;
    }
  }
};

// A fresh folder below /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vm_road_XXXXXX";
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

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_ROAD_TESTING_ROAD_H_
