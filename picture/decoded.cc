#include "picture/decoded.h"

#include <cstdint>
#include <new>

#include "picture/canvas.h"
#include "picture/read_result.h"
#include "picture/stream.h"

namespace vistamorph {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes,
                   std::string* reason) {
  std::unique_ptr<FileStream> file = FileStream::OpenRead(path);
  if (!file->IsOpen()) {
    *reason = "cannot be opened";
    return false;
  }
  const int64_t size = file->Size();
  if (size <= 0) {
    *reason = "is empty";
    return false;
  }
  if (!PixelBlockAllowed(static_cast<uint64_t>(size))) {
    *reason =
        "its " + std::to_string(size) + " bytes are more than the memory limit";
    return false;
  }
  try {
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
  // A file that shrinks while read keeps the bytes it gave.
  int64_t got = 0;
  while (got < size) {
    const int64_t n = file->Read(bytes->data() + got, size - got);
    if (n <= 0) break;
    got += n;
  }
  bytes->resize(static_cast<size_t>(got));
  if (got == 0) {
    *reason = "cannot be read";
    return false;
  }
  return true;
}

std::string TooBigReason(int64_t width, int64_t height) {
  return ReadResult::TooBig(width, height).reason();
}

Decoded DecodeWholeFile(const std::string& path,
                        Decoded (*decode)(const uint8_t*, size_t)) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadWholeFile(path, &bytes, &reason)) return Decoded::Refused(reason);
  return decode(bytes.data(), bytes.size());
}

std::unique_ptr<Bitmap> New24BitPicture(int64_t width, int64_t height,
                                        std::string* reason) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      PixelBlockSize(24, static_cast<int32_t>(width),
                     static_cast<int32_t>(height)) < 0) {
    *reason = TooBigReason(width, height);
    return nullptr;
  }
  std::unique_ptr<Bitmap> picture =
      NewDibBitmap(static_cast<int32_t>(width), static_cast<int32_t>(height),
                   PixelFormat::Bits24);
  if (picture->IsEmpty()) {
    *reason = "out of memory for " + std::to_string(width) + " x " +
              std::to_string(height);
    return nullptr;
  }
  return picture;
}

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
