// Icon and cursor files: one image chosen by width, read through the BMP
// reader, and composed over a background colour into a device surface.
#ifndef VISTAMORPH_PICTURE_ICON_H_
#define VISTAMORPH_PICTURE_ICON_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/stream.h"

namespace vistamorph {

namespace gfx {
class Surface;
}  // namespace gfx

// The icon width used when the wanted size is 0.
inline constexpr int32_t kStandardIconWidth = 32;

class Icon {
 public:
  Icon();
  ~Icon();
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;

  // The wanted width before a read, the chosen image's width after one.
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }

  bool IsEmpty() const { return image_ == nullptr; }
  void Clear();

  bool LoadFromFile(const std::string& path);
  // Reads the image nearest to Size in width. On failure the icon is empty
  // and the stream back where reading began; on success the stream stands at
  // the end of the icon file as its directory declares it.
  bool LoadFromStream(Stream& stream);
  // Why the last read found no icon, naming the field or limit at fault
  // (a colour image or mask the BMP reader refused gives its reason);
  // empty after one that succeeded.
  const std::string& LastReason() const { return last_reason_; }

  // A Size x Size device surface filled with `background` with the icon
  // drawn over it, for Bitmap::AttachSurface; none for an empty icon.
  std::unique_ptr<gfx::Surface> ToBitmapSurface(Color background) const;
  // The image's own pixels as blue, green, red and alpha bytes, rows top
  // first: the alpha of a 32-bit image that has one, else opaque where the
  // mask is clear and clear where it is set. Empty for an empty icon.
  std::vector<uint8_t> StraightPixels() const;

 private:
  struct Image;  // the colour and mask pictures of the loaded image

  int32_t size_ = kStandardIconWidth;
  std::unique_ptr<Image> image_;
  std::string last_reason_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_ICON_H_
