#include "tiff/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "picture/bitmap_access.h"

namespace vistamorph::tiff {
namespace {

// What libtiff keeps besides the raster counted below: its directory and
// one strip or tile at a time.
constexpr uint64_t kLibraryOverhead = uint64_t{16} << 20;

// Where libtiff reads from, and what it said on the way.
struct Source {
  Stream* stream = nullptr;
  int64_t base = 0;  // the file's first byte in the stream
  int64_t size = 0;
  std::string error;
  std::string warning;
};

std::string Format(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string message = "TIFF error: ";
  if (module != nullptr && *module != '\0') {
    message += module;
    message += ": ";
  }
  return message + text;
}

// The first of each kind is kept: later ones mostly follow from it.
int OnError(TIFF*, void* user_data, const char* module, const char* format,
            va_list args) {
  auto* source = static_cast<Source*>(user_data);
  if (source->error.empty()) source->error = Format(module, format, args);
  return 1;  // libtiff's own handlers would print it
}

int OnWarning(TIFF*, void* user_data, const char* module, const char* format,
              va_list args) {
  auto* source = static_cast<Source*>(user_data);
  if (source->warning.empty()) source->warning = Format(module, format, args);
  return 1;
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<Source*>(handle);
  return static_cast<tmsize_t>(source->stream->Read(buffer, size));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  int64_t target = 0;
  const auto delta = static_cast<int64_t>(offset);
  switch (whence) {
    case SEEK_SET:
      target = source->base + delta;
      break;
    case SEEK_CUR:
      target = source->stream->Position() + delta;
      break;
    case SEEK_END:
      target = source->base + source->size + delta;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  // Nothing is read past the end; a memory stream would grow to get there.
  if (offset > static_cast<toff_t>(INT64_MAX) || target < source->base ||
      target > source->base + source->size) {
    return static_cast<toff_t>(-1);
  }
  const int64_t at = source->stream->Seek(target, Stream::kFromBeginning);
  if (at < 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(at - source->base);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
  return static_cast<toff_t>(static_cast<Source*>(handle)->size);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const {
    TIFFOpenOptionsFree(options);
  }
};
struct TiffDeleter {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Messages from where libtiff has no file to tell them by go nowhere: the
// default handlers would print them.
void SilenceGlobalHandlers() {
  static const bool done = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)done;
}

std::string Why(const Source& source, const char* otherwise) {
  if (!source.error.empty()) return source.error;
  if (!source.warning.empty()) return source.warning;
  return otherwise;
}

}  // namespace

PictureResult Read(Stream& stream) {
  SilenceGlobalHandlers();
  Source source;
  source.stream = &stream;
  source.base = stream.Position();
  source.size = stream.Size() - source.base;
  if (source.base < 0 || source.size <= 0) {
    return PictureResult::Fail("empty file");
  }
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(
      TIFFOpenOptionsAlloc());
  if (options == nullptr) return PictureResult::Fail("out of memory");
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                      static_cast<tmsize_t>(PixelBlockLimit()));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
  // "m": no mapping, every byte comes through the stream.
  std::unique_ptr<TIFF, TiffDeleter> tiff(TIFFClientOpenExt(
      "TIFF", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
      MapProc, UnmapProc, options.get()));
  if (tiff == nullptr) {
    return PictureResult::Fail(Why(source, "not a readable TIFF file"));
  }
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 ||
      width == 0 || height == 0) {
    return PictureResult::Fail(Why(source, "TIFF error: no size"));
  }
  char refusal[1024] = "";
  if (TIFFRGBAImageOK(tiff.get(), refusal) != 1) {
    return PictureResult::Fail(std::string("TIFF error: ") + refusal);
  }
  // libtiff's raster of 32-bit pixels and our picture, before either is made.
  const int64_t picture_bytes =
      width > INT32_MAX || height > INT32_MAX
          ? -1
          : PixelBlockSize(24, static_cast<int32_t>(width),
                           static_cast<int32_t>(height));
  const uint64_t raster_bytes = uint64_t{width} * height * 4;
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) + raster_bytes +
                         kLibraryOverhead)) {
    return PictureResult::TooBig(width, height);
  }
  // Zeroed lazily: libtiff writes every pixel of a page it reads, even of a
  // strip it could not decode.
  Block raster(static_cast<uint8_t*>(std::calloc(raster_bytes, 1)));
  if (raster == nullptr) return PictureResult::Fail("out of memory");
  auto* pixels = reinterpret_cast<uint32_t*>(raster.get());
  // Not stopping at the first bad strip: the rest of the page still comes.
  TIFFRGBAImage image;
  if (TIFFRGBAImageBegin(&image, tiff.get(), 0, refusal) != 1) {
    return PictureResult::Fail(std::string("TIFF error: ") + refusal);
  }
  image.req_orientation = ORIENTATION_TOPLEFT;
  const bool read = TIFFRGBAImageGet(&image, pixels, width, height) == 1;
  TIFFRGBAImageEnd(&image);
  tiff.reset();
  if (!read && source.error.empty()) {
    return PictureResult::Fail("TIFF error: unreadable page");
  }

  PictureResult result = New24BitPicture(width, height);
  if (!result.ok()) return result;
  Bitmap& picture = *result.value();
  // The raster's samples are premultiplied by alpha: on white, what the
  // alpha leaves out is white.
  const uint32_t* in = pixels;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = picture.ScanLine(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < width; ++x, ++in, out += 3) {
      const uint32_t p = *in;
      const uint32_t rest = 255u - TIFFGetA(p);
      if (rest == 0) {  // opaque, as most pages are
        out[0] = static_cast<uint8_t>(TIFFGetB(p));
        out[1] = static_cast<uint8_t>(TIFFGetG(p));
        out[2] = static_cast<uint8_t>(TIFFGetR(p));
        continue;
      }
      out[0] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + rest));
      out[1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + rest));
      out[2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + rest));
    }
  }
  if (!source.error.empty()) {
    return PictureResult::Partial(std::move(result.value()), source.error);
  }
  return result;
}

}  // namespace vistamorph::tiff
