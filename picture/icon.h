// Icon and cursor files: one image chosen by width, read through the BMP
// reader, and composed over a background colour into a device surface.
#ifndef VISTAMORPH_PICTURE_ICON_H_
#define VISTAMORPH_PICTURE_ICON_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/result.h"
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
  // ReadIcon below; ReadIcon's reason says why when it fails.
  bool LoadFromStream(Stream& stream);

  // A Size x Size device surface filled with `background` with the icon
  // drawn over it, for Bitmap::AttachSurface; none for an empty icon.
  std::unique_ptr<gfx::Surface> ToBitmapSurface(Color background) const;
  // The image's own pixels as blue, green, red and alpha bytes, rows top
  // first: the alpha of a 32-bit image that has one, else opaque where the
  // mask is clear and clear where it is set. Empty for an empty icon.
  std::vector<uint8_t> StraightPixels() const;

 private:
  struct Image;  // the colour and mask pictures of the loaded image
  friend Result<> ReadIcon(Stream& stream, Icon& icon);

  int32_t size_ = kStandardIconWidth;
  std::unique_ptr<Image> image_;
};

// Reads into `icon` the image nearest to its Size in width. On failure the
// icon is empty, the stream back where reading began, and the reason names
// the field or limit at fault (a colour image or mask the BMP reader refused
// gives its reason); on success the stream stands at the end of the icon
// file as its directory declares it.
Result<> ReadIcon(Stream& stream, Icon& icon);

// The image of the standard width read as ReadIcon reads it, drawn over
// `background` (Icon::ToBitmapSurface) into a new bitmap.
Result<std::unique_ptr<Bitmap>> ReadIconPicture(Stream& stream,
                                                Color background);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_ICON_H_
