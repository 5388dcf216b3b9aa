#include "png/png.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "picture/bitmap_access.h"

namespace vistamorph::png {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks kept (text, ICC profiles, EXIF): more is dropped unread.
constexpr size_t kChunkCacheLimit = size_t{16} << 20;
// zlib's state and whatever else libspng keeps besides its rows.
constexpr size_t kLibraryOverhead = size_t{4} << 20;
// Deflate gives at most 1032 bytes for one byte of input (258-byte matches
// in codes of two bits): a file smaller than this share of its rows cannot
// hold them.
constexpr uint64_t kDeflateMaxRatio = 1032;

// libspng's memory, counted per thread against the budget the picture in
// hand allows it; allocations past it fail as if memory ran out.
struct Budget {
  size_t limit = 0;
  size_t used = 0;
};
thread_local Budget* budget = nullptr;

constexpr size_t kPrefix = alignof(std::max_align_t);

void* CountedAlloc(size_t size, bool zero) {
  if (budget == nullptr || size > budget->limit - budget->used ||
      size > SIZE_MAX - kPrefix) {
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(zero ? std::calloc(1, size + kPrefix)
                                           : std::malloc(size + kPrefix));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kPrefix;
}

void* Malloc(size_t size) { return CountedAlloc(size, false); }

void* Calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return CountedAlloc(count * size, true);
}

void Free(void* p) {
  if (p == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kPrefix;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  if (budget != nullptr) budget->used -= size;
  std::free(block);
}

void* Realloc(void* p, size_t size) {
  if (p == nullptr) return Malloc(size);
  uint8_t* block = static_cast<uint8_t*>(p) - kPrefix;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (budget == nullptr || size > SIZE_MAX - kPrefix ||
      (size > old && size - old > budget->limit - budget->used)) {
    return nullptr;
  }
  auto* grown = static_cast<uint8_t*>(std::realloc(block, size + kPrefix));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget->used = budget->used - old + size;
  return grown + kPrefix;
}

spng_alloc counted_alloc = {Malloc, Realloc, Calloc, Free};

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Installs a budget for this thread while a context lives.
class BudgetScope {
 public:
  explicit BudgetScope(size_t limit) {
    budget_.limit = limit;
    previous_ = budget;
    budget = &budget_;
  }
  ~BudgetScope() { budget = previous_; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
  void Raise(size_t limit) { budget_.limit = limit; }

 private:
  Budget budget_;
  Budget* previous_;
};

std::string LibraryReason(int error) {
  if (error == SPNG_EMEM) return "more memory than the limit allows";
  if (error == SPNG_IO_EOF) return "cut off";
  return std::string("PNG error: ") + spng_strerror(error);
}

int ChannelsOf(uint8_t color_type) {
  switch (color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return 4;
    default:
      return 1;
  }
}

void SwapRedBlue(uint8_t* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x, row += 3) {
    const uint8_t red = row[0];
    row[0] = row[2];
    row[2] = red;
  }
}

void ComposeRow(const uint8_t* rgba, uint8_t* bgr, int64_t width) {
  for (int64_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
    const unsigned a = rgba[3];
    bgr[0] = OnWhite(rgba[2], a);
    bgr[1] = OnWhite(rgba[1], a);
    bgr[2] = OnWhite(rgba[0], a);
  }
}

}  // namespace

bool HasSignature(const uint8_t* bytes, size_t size) {
  return bytes != nullptr && size >= sizeof kSignature &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

PictureResult Decode(const uint8_t* bytes, size_t size) {
  if (!HasSignature(bytes, size)) return PictureResult::Fail("not a PNG file");
  // Enough for the header chunks; raised once the size is known.
  BudgetScope scope(kLibraryOverhead + kChunkCacheLimit);
  Context ctx(spng_ctx_new2(&counted_alloc, 0));
  if (ctx == nullptr) return PictureResult::Fail("out of memory");
  spng_set_png_buffer(ctx.get(), bytes, size);
  spng_set_chunk_limits(ctx.get(), kChunkCacheLimit, kChunkCacheLimit);
  // A damaged text or colour chunk does not cost the picture.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);

  spng_ihdr ihdr{};
  int error = spng_get_ihdr(ctx.get(), &ihdr);
  if (error != 0) return PictureResult::Fail(LibraryReason(error));
  const int64_t width = ihdr.width, height = ihdr.height;
  const bool interlaced = ihdr.interlace_method != 0;
  spng_trns trns{};
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     spng_get_trns(ctx.get(), &trns) == 0;
  const int out_channels = alpha ? 4 : 3;
  const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;

  // The rows as the file holds them, one filter byte each: what the file must
  // carry, compressed, and what libspng keeps two of.
  const uint64_t row_bytes = (static_cast<uint64_t>(width) *
                                  ChannelsOf(ihdr.color_type) * ihdr.bit_depth +
                              7) /
                                 8 +
                             1;
  const int64_t picture_bytes = PixelBlockSize(24, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height));
  // libspng's rows (two scanlines, a row and a row of output), and for
  // interlaced pictures with alpha the whole picture once more, since their
  // passes cannot be composed one row at a time.
  const uint64_t out_row = static_cast<uint64_t>(width) * out_channels;
  const uint64_t library =
      kLibraryOverhead + kChunkCacheLimit + 4 * (row_bytes + 16) + 2 * out_row;
  const uint64_t whole =
      interlaced && alpha ? out_row * static_cast<uint64_t>(height) : 0;
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) + library +
                         whole)) {
    return PictureResult::TooBig(width, height);
  }
  if (row_bytes * static_cast<uint64_t>(height) / kDeflateMaxRatio > size) {
    return PictureResult::Fail("cut off: " + std::to_string(size) +
                               " bytes cannot hold " + std::to_string(width) +
                               " x " + std::to_string(height) + " pixels");
  }
  scope.Raise(static_cast<size_t>(library));

  PictureResult result = New24BitPicture(width, height);
  if (!result.ok()) return result;
  Bitmap& picture = *result.value();

  std::vector<uint8_t> rgba;
  try {
    rgba.resize(alpha ? (interlaced ? whole : out_row) : 0);
  } catch (const std::bad_alloc&) {
    return PictureResult::Fail("out of memory");
  }
  error = spng_decode_image(ctx.get(), nullptr, 0, fmt,
                            SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  if (error != 0) return PictureResult::Fail(LibraryReason(error));

  int64_t rows = 0;  // rows decoded, in the order libspng gives them
  while (error == 0) {
    spng_row_info info{};
    error = spng_get_row_info(ctx.get(), &info);
    if (error != 0) break;
    const int32_t y = static_cast<int32_t>(info.row_num);
    uint8_t* out;
    if (!alpha) {
      out = picture.ScanLine(y);
    } else if (interlaced) {
      out = rgba.data() + static_cast<size_t>(y) * out_row;
    } else {
      out = rgba.data();
    }
    error = spng_decode_row(ctx.get(), out, static_cast<size_t>(out_row));
    if (error != 0 && error != SPNG_EOI) {
      // What a failed row left there is no picture.
      if (!interlaced) std::memset(out, 0, static_cast<size_t>(out_row));
      break;
    }
    ++rows;
    // Interlaced rows get their pixels over several passes: they are
    // finished below, once every pass that could be read is in.
    if (!interlaced) {
      if (alpha) {
        ComposeRow(out, picture.ScanLine(y), width);
      } else {
        SwapRedBlue(out, width);
      }
    }
  }
  if (rows == 0) return PictureResult::Fail(LibraryReason(error));
  if (interlaced) {
    for (int32_t y = 0; y < height; ++y) {
      if (alpha) {
        ComposeRow(rgba.data() + static_cast<size_t>(y) * out_row,
                   picture.ScanLine(y), width);
      } else {
        SwapRedBlue(picture.ScanLine(y), width);
      }
    }
  }
  if (error != SPNG_EOI) {
    return PictureResult::Partial(std::move(result.value()),
                                  LibraryReason(error));
  }
  return result;
}

PictureResult Read(Stream& stream) {
  Result<std::vector<uint8_t>> bytes = ReadAll(stream);
  if (!bytes.ok()) return bytes.failure();
  return Decode(bytes->data(), bytes->size());
}

Result<std::vector<uint8_t>> Encode(Bitmap& source) {
  std::unique_ptr<Bitmap> copy;
  Bitmap* picture = As24Bit(source, &copy);
  if (picture == nullptr || picture->IsEmpty()) {
    return Failure{"no picture to write"};
  }
  const int64_t width = picture->Width(), height = picture->Height();
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  BudgetScope scope(kLibraryOverhead + 8 * (row_bytes + 16));
  Context ctx(spng_ctx_new2(&counted_alloc, SPNG_CTX_ENCODER));
  if (ctx == nullptr) {
    return Failure{"out of memory"};
  }
  // The output, collected as libspng writes it.
  struct Sink {
    std::vector<uint8_t> bytes;
    bool failed = false;
  } sink;
  auto write = [](spng_ctx*, void* user, void* data, size_t length) -> int {
    auto* out = static_cast<Sink*>(user);
    try {
      const auto* p = static_cast<const uint8_t*>(data);
      out->bytes.insert(out->bytes.end(), p, p + length);
    } catch (const std::bad_alloc&) {
      out->failed = true;
      return SPNG_IO_ERROR;
    }
    return 0;
  };
  spng_set_png_stream(ctx.get(), write, &sink);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int error = spng_set_ihdr(ctx.get(), &ihdr);
  if (error == 0) {
    error = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                              SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(row_bytes);
  } catch (const std::bad_alloc&) {
    return Failure{"out of memory"};
  }
  for (int32_t y = 0; error == 0 && y < height; ++y) {
    const uint8_t* bgr = picture->ScanLine(y);
    for (int64_t x = 0; x < width; ++x) {
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
    error = spng_encode_row(ctx.get(), rgb.data(), row_bytes);
  }
  if (error != SPNG_EOI || sink.failed) {
    return Failure{sink.failed ? "out of memory" : LibraryReason(error)};
  }
  return std::move(sink.bytes);
}

}  // namespace vistamorph::png
