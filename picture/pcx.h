// PCX files: single-plane and planar layouts, run-length data, the 16-colour
// header palette and the 256-colour palette at the end of the file.
#ifndef VISTAMORPH_PICTURE_PCX_H_
#define VISTAMORPH_PICTURE_PCX_H_

#include <memory>
#include <string>

#include "picture/bitmap.h"
#include "picture/result.h"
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
  // ReadPcx below, keeping its picture; on failure the bitmap is none.
  bool LoadFromStream(Stream& stream);

 private:
  std::unique_ptr<Bitmap> bitmap_;
};

// The picture at the stream's position. On failure the stream is back where
// reading began and the reason names the field or limit at fault; once the
// header passes, a read succeeds whatever the data holds.
Result<std::unique_ptr<Bitmap>> ReadPcx(Stream& stream);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_PCX_H_
