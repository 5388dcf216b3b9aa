// What the readers built over outside libraries share: a picture or the
// reason there is none, the whole file's bytes within the memory limit, and
// the 24-bit rows a writer takes.
#ifndef VISTAMORPH_PICTURE_DECODED_H_
#define VISTAMORPH_PICTURE_DECODED_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"

namespace vistamorph {

struct Decoded {
  std::unique_ptr<Bitmap> picture;  // none when refused
  std::string reason;               // why it was refused, in plain words
  bool partial = false;  // cut off or damaged: part of it is left black

  static Decoded Refused(std::string why) {
    Decoded d;
    d.reason = std::move(why);
    return d;
  }
};

// The whole file in `bytes`; false with the reason when it cannot be read or
// is larger than the memory limit.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes,
                   std::string* reason);

// The whole file decoded by `decode`, or the reason it could not be read.
Decoded DecodeWholeFile(const std::string& path,
                        Decoded (*decode)(const uint8_t*, size_t));

// "W x H is larger than the memory limit" and the like, for refusals.
std::string TooBigReason(int64_t width, int64_t height);

// A width x height 24-bit picture, zeroed; none with the reason when the
// memory limit refuses it.
std::unique_ptr<Bitmap> New24BitPicture(int64_t width, int64_t height,
                                        std::string* reason);

// The picture as 24-bit rows: itself when it is one, else a 24-bit copy
// drawn 1:1 and kept in `copy`. None when no copy can be made.
Bitmap* As24Bit(Bitmap& picture, std::unique_ptr<Bitmap>* copy);

// A sample of alpha `a` composed on white, rounded.
inline uint8_t OnWhite(unsigned c, unsigned a) {
  return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_DECODED_H_
