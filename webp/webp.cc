#include "webp/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "picture/bitmap_access.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph::webp {
namespace {

// What libwebp keeps besides the pictures counted below: a lossy decoder's
// rows and tables, a lossless decoder's small caches.
constexpr uint64_t kLibraryOverhead = uint64_t{8} << 20;

std::string StatusReason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "WebP error: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP error: damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "WebP error: a feature that is not supported";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "cut off";
    default:
      return "WebP error";
  }
}

void ComposeRows(const uint8_t* bgra, int64_t width, int64_t rows,
                 Bitmap& picture) {
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* in = bgra + static_cast<size_t>(y) * width * 4;
    uint8_t* out = picture.ScanLine(y);
    for (int64_t x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = OnWhite(in[0], in[3]);
      out[1] = OnWhite(in[1], in[3]);
      out[2] = OnWhite(in[2], in[3]);
    }
  }
}

// The first frame of an animation, drawn on its canvas as a viewer shows it.
PictureResult DecodeAnimation(const uint8_t* bytes, size_t size, int64_t width,
                              int64_t height) {
  // The decoder keeps the canvas twice, and the frame it decodes.
  const uint64_t canvas = static_cast<uint64_t>(width) * height * 4;
  const int64_t picture_bytes = PixelBlockSize(24, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height));
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) + 3 * canvas +
                         kLibraryOverhead)) {
    return PictureResult::TooBig(width, height);
  }
  // What libwebp keeps comes from the C library: set aside in the budget.
  const gfx::MemoryReservation library(3 * canvas + kLibraryOverhead);
  if (!library.ok()) return PictureResult::TooBig(width, height);
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    return PictureResult::Fail("WebP error: library version");
  }
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data = {bytes, size};
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  if (decoder == nullptr) {
    return PictureResult::Fail("WebP error: damaged or cut-off animation");
  }
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      info.canvas_width != width || info.canvas_height != height) {
    return PictureResult::Fail("WebP error: damaged animation");
  }
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) ||
      frame == nullptr) {
    return PictureResult::Fail("WebP error: the first frame cannot be read");
  }
  PictureResult result = New24BitPicture(width, height);
  if (!result.ok()) return result;
  ComposeRows(frame, width, height, *result.value());
  return result;
}

}  // namespace

bool HasSignature(const uint8_t* bytes, size_t size) {
  return bytes != nullptr && size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 &&
         std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

PictureResult Decode(const uint8_t* bytes, size_t size) {
  if (!HasSignature(bytes, size)) return PictureResult::Fail("not a WebP file");
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
  if (status != VP8_STATUS_OK) return PictureResult::Fail(StatusReason(status));
  const int64_t width = features.width, height = features.height;
  if (width < 1 || height < 1)
    return PictureResult::Fail("WebP error: no size");
  if (features.has_animation) {
    return DecodeAnimation(bytes, size, width, height);
  }

  const bool alpha = features.has_alpha != 0;
  const bool lossless = features.format == 2;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const int64_t picture_bytes = PixelBlockSize(24, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height));
  // Alpha pictures come out with four bytes a pixel first; a lossless
  // decoder keeps a whole picture of 32-bit pixels of its own, and a lossy
  // one an alpha plane.
  const uint64_t library = kLibraryOverhead + (lossless ? 4 * pixels : 0) +
                           (alpha && !lossless ? pixels : 0);
  const uint64_t staging = alpha ? 4 * pixels : 0;
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) + library +
                         staging)) {
    return PictureResult::TooBig(width, height);
  }
  // libwebp's own memory, and the staging rows, come from the C library:
  // set aside in the budget.
  const gfx::MemoryReservation held(library + staging);
  if (!held.ok()) return PictureResult::TooBig(width, height);

  PictureResult result = New24BitPicture(width, height);
  if (!result.ok()) return result;
  Bitmap& picture = *result.value();
  // Zeroed lazily, like the picture: rows a cut-off file never reaches cost
  // no memory.
  std::unique_ptr<uint8_t, FreeDeleter> bgra;
  if (alpha) {
    bgra.reset(static_cast<uint8_t*>(std::calloc(staging, 1)));
    if (bgra == nullptr) return PictureResult::Fail("out of memory");
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    return PictureResult::Fail("WebP error: library version");
  }
  WebPDecBuffer& out = config.output;
  out.is_external_memory = 1;
  if (alpha) {
    out.colorspace = MODE_BGRA;
    out.u.RGBA.rgba = bgra.get();
    out.u.RGBA.stride = static_cast<int>(width * 4);
    out.u.RGBA.size = static_cast<size_t>(staging);
  } else {
    // Straight into the picture's rows, which lie bottom row first: decoded
    // top row first there, then put the right way up.
    out.colorspace = MODE_BGR;
    out.u.RGBA.rgba = picture.DibBits();
    out.u.RGBA.stride = picture.ScanLineSize();
    out.u.RGBA.size = static_cast<size_t>(picture.DibSize());
  }
  // Incremental, so that a cut-off file still gives the rows it holds.
  int last_row = 0;
  {
    std::unique_ptr<WebPIDecoder, void (*)(WebPIDecoder*)> decoder(
        WebPIDecode(nullptr, 0, &config), WebPIDelete);
    if (decoder == nullptr) return PictureResult::Fail("out of memory");
    status = WebPIUpdate(decoder.get(), bytes, size);
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) {
      return PictureResult::Fail(StatusReason(status));
    }
    int w = 0, h = 0, stride = 0;
    if (WebPIDecGetRGB(decoder.get(), &last_row, &w, &h, &stride) == nullptr) {
      last_row = 0;
    }
  }
  if (last_row <= 0) return PictureResult::Fail(StatusReason(status));
  if (alpha) {
    ComposeRows(bgra.get(), width, last_row, picture);
  } else {
    // Row i of the block holds picture row i: swap them end for end. Rows
    // past the last decoded one are zero at both ends.
    const size_t stride = static_cast<size_t>(picture.ScanLineSize());
    std::vector<uint8_t> row(stride);
    uint8_t* block = picture.DibBits();
    for (int64_t top = 0, bottom = height - 1; top < bottom && top < last_row;
         ++top, --bottom) {
      uint8_t* a = block + static_cast<size_t>(top) * stride;
      uint8_t* b = block + static_cast<size_t>(bottom) * stride;
      std::memcpy(row.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, row.data(), stride);
    }
  }
  if (status != VP8_STATUS_OK) {
    return PictureResult::Partial(std::move(result.value()),
                                  StatusReason(status));
  }
  return result;
}

PictureResult Read(Stream& stream) {
  // The RIFF header says how long the file is: libwebp reads no further, so
  // neither does this, and a long file of nothing after it costs nothing.
  const int64_t start = stream.Position();
  uint8_t riff[12];
  int64_t most = INT64_MAX;
  if (start >= 0 && stream.Read(riff, sizeof riff) == sizeof riff &&
      HasSignature(riff, sizeof riff)) {
    const uint32_t size = static_cast<uint32_t>(riff[4]) | riff[5] << 8 |
                          riff[6] << 16 | static_cast<uint32_t>(riff[7]) << 24;
    most = std::max<int64_t>(int64_t{size} + 8, sizeof riff);
  }
  if (start >= 0) stream.SetPosition(start);
  Result<HeldBytes> bytes = ReadHeldBytes(stream, most);
  if (!bytes.ok()) return bytes.failure();
  return Decode(bytes->data(), bytes->size());
}

Result<std::vector<uint8_t>> Encode(Bitmap& source, int quality, int method) {
  std::unique_ptr<Bitmap> copy;
  Bitmap* picture = As24Bit(source, &copy);
  if (picture == nullptr || picture->IsEmpty()) {
    return Failure{"no picture to write"};
  }
  const int width = picture->Width(), height = picture->Height();
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    return Failure{"WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) +
                   " pixels each way"};
  }
  // The rows copied for libwebp and the planes it converts them to (a byte
  // and a half a pixel) come from the C library: set aside in the budget.
  const uint64_t rgb_bytes = uint64_t{3} * width * height;
  const gfx::MemoryReservation held(rgb_bytes + rgb_bytes / 2);
  if (!held.ok()) return Failure{reason::TooBig(width, height)};
  // libwebp takes its rows top row first.
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(static_cast<size_t>(width) * 3 * height);
  } catch (const std::bad_alloc&) {
    return Failure{"out of memory"};
  }
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(rgb.data() + static_cast<size_t>(y) * width * 3,
                picture->ScanLine(y), static_cast<size_t>(width) * 3);
  }
  // What WebPEncodeBGR does, with the method set: its default preset and
  // the writer into memory.
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT,
                        static_cast<float>(std::clamp(quality, 0, 100))) ||
      !WebPPictureInit(&pic)) {
    return Failure{"WebP error: cannot encode"};
  }
  config.method = std::clamp(method, 0, 6);
  pic.width = width;
  pic.height = height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const bool encoded = WebPPictureImportBGR(&pic, rgb.data(), width * 3) &&
                       WebPEncode(&config, &pic);
  WebPPictureFree(&pic);
  Result<std::vector<uint8_t>> bytes = Failure{"WebP error: cannot encode"};
  if (encoded && writer.size != 0) {
    try {
      bytes = std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
    } catch (const std::bad_alloc&) {
      bytes = Failure{"out of memory"};
    }
  }
  WebPMemoryWriterClear(&writer);
  return bytes;
}

}  // namespace vistamorph::webp
