// PCX files: single-plane and planar layouts, run-length data, the 16-colour
// header palette and the 256-colour palette at the end of the file.
#ifndef VISTAMORPH_PICTURE_PCX_H_
#define VISTAMORPH_PICTURE_PCX_H_

#include <cstdint>
#include <memory>
#include <span>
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

// A PCX file read in two steps, for a reader that needs only some of its
// rows: the header first, then the rows asked for, decoded one after
// another and kept only where asked for.
class PcxRows {
 public:
  // The header at the stream's position, with every failure ReadPcx has
  // before the pixels; the stream is used until the pixels are read.
  Result<> Open(Stream& stream);
  // After an Open that succeeded: the picture's size in pixels.
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Only the picture's rows `rows` (counted from the top, in order, each at
  // most Height() - 1), one after another, into a picture of that many rows
  // with the file's format and colours: the pixels the whole picture has in
  // those rows, black where the file ends first. The data is read as far as
  // the last row asked for.
  Result<std::unique_ptr<Bitmap>> ReadRows(std::span<const int32_t> rows);
  // Whether the picture is 24-bit: three planes of 8 bits.
  bool Is24Bit() const;
  // A 24-bit picture sampled by the centre rule straight into a new one of
  // width x height, keeping no row the sampling does not take: the pixels of
  // the whole picture read and then sampled.
  Result<std::unique_ptr<Bitmap>> ReadSampled24(int32_t width, int32_t height);
  // Every row: ReadPcx's picture.
  Result<std::unique_ptr<Bitmap>> ReadAll();

 private:
  Stream* stream_ = nullptr;
  uint8_t bytes_[128] = {};  // the header
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The picture at the stream's position. On failure the stream is back where
// reading began and the reason names the field or limit at fault; once the
// header passes, a read succeeds whatever the data holds.
Result<std::unique_ptr<Bitmap>> ReadPcx(Stream& stream);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_PCX_H_
