// The program's resources, built into the binary: the window icon, the About
// button's picture, the About text and the version record. Nothing is read
// from beside the program at run time.
#ifndef VISTAMORPH_RESOURCES_RESOURCES_H_
#define VISTAMORPH_RESOURCES_RESOURCES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vistamorph {
namespace gfx {
class Surface;
}  // namespace gfx

namespace resources {

// Resource types, numbered as the program file numbers them.
inline constexpr uint16_t kBitmapType = 2;
inline constexpr uint16_t kIconType = 14;
inline constexpr uint16_t kTextType = 100;

struct ResourceEntry {
  uint16_t type;
  const char* name;  // in capital letters
  const unsigned char* data;
  size_t size;
};

// The table the build generates from the files in resources/.
extern const ResourceEntry kResourceTable[];
extern const size_t kResourceCount;

// The bytes of the resource of `type` called `name`, the name matched
// regardless of case; empty when there is none.
std::span<const uint8_t> FindResource(uint16_t type, std::string_view name);

// A bitmap resource (a 24- or 32-bit uncompressed BMP) as a device surface;
// none when it is missing or not of that kind.
std::unique_ptr<gfx::Surface> LoadBitmapResource(std::string_view name);

// Straight blue, green, red, alpha, rows top first.
struct IconPixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
};

// The first picture of an icon resource (32 bits with alpha); empty pixels
// when it is missing or of another kind.
IconPixels LoadIconResource(std::string_view name);

// The version record.
struct VersionRecord {
  const char* product_name;
  const char* file_description;
  const char* product_version;  // as people read it
  const char* file_version;     // four parts
  const char* language;         // BCP 47
  uint16_t language_id;         // 0x0419, Russian
  uint16_t code_page;           // 1251, Cyrillic
};

inline constexpr VersionRecord kVersionRecord = {
    "Vistamorph", "Vistamorph: изменение размера и конвертирование изображений",
    "1.0",        "1.0.0.0",
    "ru",         0x0419,
    1251,
};

}  // namespace resources
}  // namespace vistamorph

#endif  // VISTAMORPH_RESOURCES_RESOURCES_H_
