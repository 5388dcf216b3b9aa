// PCX files: single-plane and planar layouts, run-length data, the 16-colour
// header palette and the 256-colour palette at the end of the file.
#ifndef VISTAMORPH_PICTURE_PCX_H_
#define VISTAMORPH_PICTURE_PCX_H_

#include <memory>
#include <string>

#include "picture/bitmap.h"
#include "picture/stream.h"

namespace vistamorph {

class PcxImage {
 public:
  PcxImage();
  ~PcxImage();
  PcxImage(const PcxImage&) = delete;
  PcxImage& operator=(const PcxImage&) = delete;

  // The picture of the last successful read; none before one or after a
  // failed one. Owned by this object.
  Bitmap* GetBitmap() const { return bitmap_.get(); }

  bool LoadFromFile(const std::string& path);
  // Reads at the stream's position. On failure the bitmap is none and the
  // stream back where reading began; once the header passes, a read succeeds
  // whatever the data holds.
  bool LoadFromStream(Stream& stream);
  // Why the last read found no picture, naming the field or limit at fault;
  // empty after one that succeeded.
  const std::string& LastReason() const { return last_reason_; }

 private:
  std::unique_ptr<Bitmap> bitmap_;
  std::string last_reason_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_PCX_H_
