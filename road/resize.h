// TResize: a picture stretched to a fixed size in a new 24-bit bitmap,
// without keeping the aspect ratio and without blending.
#ifndef VISTAMORPH_ROAD_RESIZE_H_
#define VISTAMORPH_ROAD_RESIZE_H_

#include <cstdint>
#include <memory>

#include "links/links.h"

namespace vistamorph {

class Bitmap;

// The resizer's picture: a new width x height 24-bit picture into which the
// whole source is point-sampled; none when memory cannot hold it. Sizes
// must be at least 1.
std::unique_ptr<Bitmap> StretchedPicture(Bitmap& source, int32_t width,
                                         int32_t height);

class TResize {
 public:
  // Fires OnResized with a new Width x Height 24-bit picture into which the
  // whole source is point-sampled (each target pixel takes the source pixel
  // under its centre). The new picture lives only while the event runs. No
  // source, or a size below 1, fires nothing; an empty source still fires a
  // picture of the size.
  void Resize(TData& data, uint16_t index);

  // Settings.
  int32_t WidthSetting = 0;
  int32_t HeightSetting = 0;
  // Data inputs.
  EventLink Height;
  EventLink Width;
  EventLink Picture;
  // Event.
  EventLink OnResized;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_RESIZE_H_
