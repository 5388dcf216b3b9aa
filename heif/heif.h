// HEIC and AVIF files over libheif: the primary picture with the file's own
// rotation, mirror and crop applied, grids as one picture, deeper samples cut
// to 8 bits, grey as grey and alpha composed on white; and AVIF written
// through libheif's AV1 encoder.
#ifndef VISTAMORPH_HEIF_HEIF_H_
#define VISTAMORPH_HEIF_HEIF_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/stream.h"

namespace vistamorph::heif {

// A picture as libheif decoded it: libheif's own 8-bit interleaved RGB or
// RGBA plane, the file's bytes and boxes already let go. It becomes ours
// whole, or sampled straight from that plane, so that a small picture asked
// of a large one never takes a second full-size copy.
class Decoded {
 public:
  Decoded(Decoded&&) noexcept;
  Decoded& operator=(Decoded&&) noexcept;
  ~Decoded();

  int32_t Width() const;
  int32_t Height() const;
  // The whole picture, 24-bit, alpha composed on white.
  PictureResult Whole() const;
  // A width x height picture sampled by the centre rule
  // (platform/gfx/sample.h): the pixels of Whole() reshaped to that size.
  PictureResult Sampled(int32_t width, int32_t height) const;

 private:
  struct Plane;
  explicit Decoded(std::unique_ptr<Plane> plane);
  friend Result<Decoded> DecodePlane(const uint8_t* bytes, size_t size);
  std::unique_ptr<Plane> plane_;
};

// libheif's decode of the bytes, or the reason there is none: libheif's own,
// or the limit a declared size passes (counting our whole 24-bit picture
// too), told before any pixel is decoded. Of damaged AV1 data dav1d prints a
// line of its own to stderr: libheif 1.15 lets no caller give it a logger.
Result<Decoded> DecodePlane(const uint8_t* bytes, size_t size);
// The same for the rest of the stream from its position, read whole first.
Result<Decoded> ReadPlane(Stream& stream);

// The picture in the bytes, whole: DecodePlane's, or its reason.
PictureResult Decode(const uint8_t* bytes, size_t size);

// The ICC profile of the primary picture, read from the rest of the stream
// and the stream left where it stood after; none (empty) when the file has
// none, gives its colours as an nclx box, or cannot be read.
void FindIccProfile(Stream& stream, std::vector<uint8_t>* profile);

// Whether libheif has an AV1 encoder here: without one AVIF is not written.
bool CanEncodeAvif();
// The picture as an 8-bit 4:2:0 AVIF at `quality` (0 to 100, more is taken
// as 100, mapped to the encoder's own scale as libheif maps it); the reason
// when it cannot be made.
Result<std::vector<uint8_t>> EncodeAvif(Bitmap& picture, int quality);

}  // namespace vistamorph::heif

#endif  // VISTAMORPH_HEIF_HEIF_H_
