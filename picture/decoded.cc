/*
 * Loads the rest of a stream into memory and makes or converts 24-bit pictures, giving a reason on
 * failure. Both stream readers check the size before allocating, loop over short reads and keep
 * the count that arrived. Where memory comes from the budget, the refusal count is compared before
 * and after, which separates a limit refusal from plain lack of memory.
 */
#include "picture/decoded.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "picture/canvas.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph {

Result<std::vector<uint8_t>> ReadAll(Stream& stream) {
  using Bytes = Result<std::vector<uint8_t>>;
  const int64_t start = stream.Position();
  if (start < 0) return Bytes::Fail("cannot be read");
  const int64_t size = stream.Size() - start;
  if (size <= 0) return Bytes::Fail("is empty");
  if (!PixelBlockAllowed(static_cast<uint64_t>(size))) {
    return Bytes::Fail("its " + std::to_string(size) +
                       " bytes are more than the memory limit");
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return Bytes::Fail("out of memory");
  }
  // A file that shrinks while read keeps the bytes it gave.
  int64_t got = 0;
  while (got < size) {
    const int64_t n = stream.Read(bytes.data() + got, size - got);
    // Zero and errors both end the loop: of 100 bytes claimed with 40 given, got stays 40 and the
    // vector shrinks to that.
    if (n <= 0) break;
    got += n;
  }
  if (got == 0) return Bytes::Fail("cannot be read");
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

Result<HeldBytes> ReadHeldBytes(Stream& stream, int64_t most) {
  using Bytes = Result<HeldBytes>;
  const int64_t start = stream.Position();
  if (start < 0) return Bytes::Fail("cannot be read");
  // The cap applies before the limit check, so a huge file can still give a small piece. A `most`
  // of 0 or less ends as "is empty".
  const int64_t size = std::min(stream.Size() - start, most);
  if (size <= 0) return Bytes::Fail("is empty");
  const std::string too_many =
      "its " + std::to_string(size) + " bytes are more than the memory limit";
  if (!PixelBlockAllowed(static_cast<uint64_t>(size))) {
    return Bytes::Fail(too_many);
  }
  // Must be taken before AllocatePixels, or a refusal by that call would go unnoticed.
  const uint64_t refusals = gfx::MemoryRefusals();
  HeldBytes bytes;
  // Read into at once: no need to clear it first.
  bytes.block_.reset(
      gfx::AllocatePixels(static_cast<size_t>(size), /*zeroed=*/false));
  if (bytes.block_ == nullptr) {
    return Bytes::Fail(gfx::MemoryRefusals() != refusals ? too_many
                                                         : "out of memory");
  }
  // A file that shrinks while read keeps the bytes it gave.
  int64_t got = 0;
  while (got < size) {
    const int64_t n = stream.Read(bytes.block_.get() + got, size - got);
    if (n <= 0) break;
    got += n;
  }
  if (got == 0) return Bytes::Fail("cannot be read");
  // Only the recorded size drops after a short read; the block keeps its allocated length.
  bytes.size_ = static_cast<size_t>(got);
  return bytes;
}

PictureResult New24BitPicture(int64_t width, int64_t height) {
  // The range tests come first because the casts would wrap: a width of 2^32 would become 0.
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      PixelBlockSize(24, static_cast<int32_t>(width),
                     static_cast<int32_t>(height)) < 0) {
    return PictureResult::TooBig(width, height);
  }
  const uint64_t refusals = gfx::MemoryRefusals();
  std::unique_ptr<Bitmap> picture =
      NewDibBitmap(static_cast<int32_t>(width), static_cast<int32_t>(height),
                   PixelFormat::Bits24);
  if (picture->IsEmpty() && gfx::MemoryRefusals() != refusals) {
    return PictureResult::TooBig(width, height);
  }
  if (picture->IsEmpty()) {
    return PictureResult::Fail("out of memory for " + std::to_string(width) +
                               " x " + std::to_string(height));
  }
  return picture;
}

// The result points either at `picture` or into `copy`, so both must outlive its use; `copy` stays
// untouched when the picture already fits.
Bitmap* As24Bit(Bitmap& picture, std::unique_ptr<Bitmap>* copy) {
  if (picture.Storage() == BitmapStorage::Dib &&
      picture.GetPixelFormat() == PixelFormat::Bits24 &&
      picture.DibBits() != nullptr) {
    return &picture;
  }
  *copy = NewDibBitmap(picture.Width(), picture.Height(), PixelFormat::Bits24);
  Canvas* canvas = (*copy)->GetCanvas();
  if ((*copy)->IsEmpty() || canvas == nullptr) return nullptr;
  picture.Draw(canvas->Handle(), 0, 0);
  return copy->get();
}

}  // namespace vistamorph
