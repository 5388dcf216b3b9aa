// For the tests of the picture road's components: a receiver that keeps a
// copy of every picture fired at it, as the holder would, and a folder of
// their own for the files they write.
#ifndef VISTAMORPH_ROAD_TESTING_ROAD_H_
#define VISTAMORPH_ROAD_TESTING_ROAD_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "links/links.h"
#include "picture/bitmap.h"
#include "platform/file/testing/temp_folder.h"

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

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vistamorph::testing

#endif  // VISTAMORPH_ROAD_TESTING_ROAD_H_
