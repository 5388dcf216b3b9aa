// What the readers built over outside libraries share: a picture or the
// reason there is none, the rest of a stream's bytes within the memory
// limit, and the 24-bit rows a writer takes.
#ifndef VISTAMORPH_PICTURE_DECODED_H_
#define VISTAMORPH_PICTURE_DECODED_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "picture/stream.h"

namespace vistamorph {

// A picture read whole, or cut off or damaged with part of it left black
// (partial), or the reason there is none.
using PictureResult = Result<std::unique_ptr<Bitmap>>;

// The stream's bytes from its position to its end, which is where it stands
// after; a stream that ends early while read keeps the bytes it gave. The
// reason when there are none, or when they are more than the memory limit
// allows. Not held in the memory budget: ReadHeldBytes is.
Result<std::vector<uint8_t>> ReadAll(Stream& stream);

// Bytes of a file a reader keeps, reserved from the memory budget for as
// long as they live.
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(HeldBytes&&) = default;
  HeldBytes& operator=(HeldBytes&&) = default;

  const uint8_t* data() const { return block_.get(); }
  size_t size() const { return size_; }

 private:
  friend Result<HeldBytes> ReadHeldBytes(Stream& stream, int64_t most);
  struct Free {
    void operator()(uint8_t* block) const { FreeBlock(block); }
  };
  std::unique_ptr<uint8_t, Free> block_;
  size_t size_ = 0;
};

// The stream's bytes from its position on, at most `most` of them, the rest
// left unread; a stream that ends early keeps the bytes it gave. The reason
// when there are none, or when they are more than the memory limit or the
// room left in the budget allows.
Result<HeldBytes> ReadHeldBytes(Stream& stream, int64_t most);

// A width x height 24-bit picture, zeroed; the reason when the memory limit
// refuses it, or the budget has no room left for it.
PictureResult New24BitPicture(int64_t width, int64_t height);

// The picture as 24-bit rows: itself when it is one, else a 24-bit copy
// drawn 1:1 and kept in `copy`. None when no copy can be made.
Bitmap* As24Bit(Bitmap& picture, std::unique_ptr<Bitmap>* copy);

// A sample of alpha `a` composed on white, rounded.
inline uint8_t OnWhite(unsigned c, unsigned a) {
  return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_DECODED_H_
