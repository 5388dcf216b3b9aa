// The converter's resampling: a decoded picture turned upright, cut to a part
// and sized through a filter. The window program keeps Reshape's point
// sampling; `nearest` here is that same sampling, byte for byte.
#ifndef VISTAMORPH_ROAD_RESAMPLE_H_
#define VISTAMORPH_ROAD_RESAMPLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "picture/rows.h"
#include "road/reshape.h"

namespace vistamorph {

enum class Filter : uint8_t {
  kNearest,   // the pixel under each output pixel's centre
  kBox,       // the exact area average of the pixels under it
  kTriangle,  // bilinear, widened when shrinking
  kCatrom,    // Catmull-Rom bicubic
  kLanczos3,  // three lobes of the windowed sinc
};

// "nearest", "box", "triangle", "catrom" or "lanczos3"; false for another
// name.
bool FilterOfName(std::string_view name, Filter* filter);

// As Reshape, through `filter`: the picture turned by an EXIF orientation
// (1 to 8) and the part `geometry` names of the upright width x height
// picture sized to the geometry's output. Taps outside the picture take its
// edge pixels, so edges never darken.
Result<std::unique_ptr<Bitmap>> Resample(Bitmap& picture, int orientation,
                                         int32_t width, int32_t height,
                                         const Geometry& geometry,
                                         Filter filter);

// What the whole road does to a decoded picture's pixels before Resample,
// for RowResampler to do to each block of rows instead.
struct RowColours {
  // A JPEG's four samples turned to blue, green, red and 0 first, as its
  // reader does when no profile is to take them (inverted where the file
  // stores them so).
  bool cmyk_to_bgr = false;
  bool inverted_cmyk = false;
  // Then turned to sRGB from this profile as color::ToSrgb turns them.
  bool to_srgb = false;
  std::vector<uint8_t> icc;
};

// Resample on rows as a reader hands them over: the filter runs on a thread
// of its own from Begin on, each source row taken as soon as it is final
// (the zimg filters' unpack callback and the area average wait for the
// block that holds it). Rows handed over held are read in place; others are
// copied into a few blocks of rows reserved from the memory budget, the
// reader waiting while they are full. Only for an upright picture and a
// filter other than nearest; the output is Resample's, byte for byte.
class RowResampler final : public RowSink {
 public:
  // As Resample's arguments, with orientation 1.
  RowResampler(int32_t width, int32_t height, const Geometry& geometry,
               Filter filter, RowColours colours);
  ~RowResampler() override;
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;

  bool Begin(const RowShape& layout) override;
  bool Rows(int32_t first, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override;
  void Withdraw() override;

  // Whether rows were taken: false when Begin never came or refused the
  // layout, and the whole road must run instead.
  bool Began() const { return began_; }
  // The answer the colours gave (color::ToSrgb's), once Began.
  const std::string& ColourAnswer() const;
  // After a decode that gave its picture: the output, once the filter is
  // done; none when the rows were not all handed over or the filter could
  // not run beside the decode (zimg's lines refused by the memory budget),
  // and the whole road must run on the decoded picture instead.
  std::unique_ptr<Bitmap> Finish();
  // After a decode that failed: the filter is stopped.
  void Abandon();

 private:
  class Feed;
  std::unique_ptr<Feed> feed_;
  bool began_ = false;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_RESAMPLE_H_
