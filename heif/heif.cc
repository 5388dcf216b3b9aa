/*
 * Reads HEIF and AVIF pictures through libheif into 24-bit bitmaps, extracts their ICC profile,
 * and writes bitmaps as AVIF. Reading has two stages: DecodePlane checks the declared sizes
 * against the memory limit and decodes once into an 8-bit interleaved plane, which Decoded owns;
 * Whole and Sampled then copy that plane into a new bitmap, as often as asked, without decoding
 * again. The copy turns red, green, blue into blue, green, red and composes alpha on white.
 * libheif reads the caller's bytes in place, so they must last until DecodePlane returns, but a
 * Decoded no longer needs them.
 */
#include "heif/heif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "heif/grid.h"
#include "platform/gfx/sample.h"

namespace vistamorph::heif {
namespace {

// What libheif keeps besides the planes counted below: its boxes, the
// decoder's own frame buffers for one tile.
constexpr uint64_t kLibraryOverhead = uint64_t{16} << 20;

// AV1 encoder speed: aom's 0 (slowest) to 9. 6 writes a 1024 x 768 photo in
// about half a second on one thread (5 takes five times as long for 1% in
// size), and one thread keeps the bytes the same on every machine.
constexpr int kAv1Speed = 6;

// The static local makes heif_init run once however many entry points call this, and C++ makes
// threads that arrive together wait for the first.
void Init() {
  static const bool done = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)done;
}

// For errors only: it does not test for heif_error_Ok. The message is copied into the string, so
// the result does not depend on how long libheif keeps its text.
std::string Reason(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error) return "out of memory";
  std::string reason = "HEIF error: ";
  reason += error.message != nullptr && *error.message != '\0' ? error.message
                                                               : "damaged file";
  return reason;
}

// The deleters let unique_ptr give each object back through libheif's own call. unique_ptr skips
// the deleter for null, so a pointer that libheif left unset needs no special case.
struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const {
    heif_image_handle_release(handle);
  }
};
// An image is released by itself, not through its context, which lets Plane keep it after the
// context is gone.
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct DecodingOptionsDeleter {
  void operator()(heif_decoding_options* options) const {
    heif_decoding_options_free(options);
  }
};
struct EncoderDeleter {
  void operator()(heif_encoder* encoder) const {
    heif_encoder_release(encoder);
  }
};
struct EncodingOptionsDeleter {
  void operator()(heif_encoding_options* options) const {
    heif_encoding_options_free(options);
  }
};

using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// The declared size against the memory limit before anything is decoded:
// libheif holds the decoded planes (twice while it turns or crops them), its
// 8-bit interleaved copy, and we the 24-bit picture.
bool Fits(int64_t width, int64_t height, int bits, bool alpha) {
  const int64_t picture = PixelBlockSize(24, static_cast<int32_t>(width),
                                         static_cast<int32_t>(height));
  if (picture < 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  // Samples of more than 8 bits take two bytes each in libheif's planes.
  const uint64_t sample = bits > 8 ? 2 : 1;
  const uint64_t channels = alpha ? 4 : 3;
  // Per pixel this adds 2 * 1 * 3 + 3 = 9 bytes for an opaque 8-bit picture, and 2 * 2 * 4 + 4 =
  // 20 for a 10-bit one with alpha. An opaque 8-bit picture of 1000 x 1000 thus needs 9,000,000
  // bytes besides the 24-bit picture and the overhead.
  return PixelBlockAllowed(static_cast<uint64_t>(picture) +
                           pixels * (2 * sample * channels + channels) +
                           kLibraryOverhead);
}

// The longest side a picture within the limit can have: one row of it.
int SideLimit() {
  // Three bytes to a pixel: a limit of 300,000,000 bytes allows a side of 100,000,000. The cap
  // keeps the result within the int that libheif takes. This bounds one side alone; Fits judges
  // the area.
  return static_cast<int>(std::min<uint64_t>(PixelBlockLimit() / 3,
                                             static_cast<uint64_t>(INT_MAX)));
}

// The callback heif_context_write hands the encoded file to; userdata is the vector EncodeAvif
// passes. It appends, so output in several pieces is joined in order. Running out of memory is
// caught and returned as an error, because an exception must not pass through libheif's C
// interface.
heif_error Append(heif_context*, const void* data, size_t size,
                  void* userdata) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(userdata);
  try {
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
  } catch (const std::bad_alloc&) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified,
            "out of memory"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

// The pixels point into the image, so the two must live and go together. The stride is the
// distance in bytes between rows and can be more than the pixels of a row take.
struct Decoded::Plane {
  Image image;
  const uint8_t* pixels = nullptr;
  ptrdiff_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool alpha = false;
  bool premultiplied = false;
};

namespace {

// How libheif's samples become ours: packed blue, green and red, alpha
// composed on white.
enum class Samples { kRgb, kRgba, kPremultipliedRgba };

// The kind of sample is a template argument, so the choice is made at compile time and not for
// each pixel.
template <Samples kSamples>
inline void ToBgr(const uint8_t* in, uint8_t* out) {
  if constexpr (kSamples == Samples::kRgb) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  } else if constexpr (kSamples == Samples::kPremultipliedRgba) {
    // The colours are already scaled by alpha, so just white's share is added: red 100 at alpha
    // 128 gives 100 + 127 = 227. The minimum catches a sample larger than its alpha: 200 at alpha
    // 100 would be 355 and becomes 255.
    const unsigned rest = 255u - in[3];
    out[0] = static_cast<uint8_t>(std::min(255u, in[2] + rest));
    out[1] = static_cast<uint8_t>(std::min(255u, in[1] + rest));
    out[2] = static_cast<uint8_t>(std::min(255u, in[0] + rest));
  } else {
    // Here the colours are not yet scaled by alpha, so OnWhite gets both the sample and its alpha.
    out[0] = OnWhite(in[2], in[3]);
    out[1] = OnWhite(in[1], in[3]);
    out[2] = OnWhite(in[0], in[3]);
  }
}

// Every output row from its source row (`rows`, or the same row where there
// are none), each pixel from the source pixel at its offset (`columns`, or
// the next one).
template <Samples kSamples>
void Fill(const uint8_t* pixels, ptrdiff_t stride, const int32_t* rows,
          const ptrdiff_t* columns, Bitmap& picture) {
  constexpr int kStep = kSamples == Samples::kRgb ? 3 : 4;
  const int32_t width = picture.Width();
  for (int32_t y = 0; y < picture.Height(); ++y) {
    // The product is computed in ptrdiff_t, the type of the stride, and not in 32 bits.
    const uint8_t* in = pixels + (rows != nullptr ? rows[y] : y) * stride;
    uint8_t* out = picture.ScanLine(y);
    if (columns == nullptr) {
      for (int32_t x = 0; x < width; ++x, in += kStep, out += 3) {
        ToBgr<kSamples>(in, out);
      }
    } else {
      for (int32_t x = 0; x < width; ++x, out += 3) {
        // The offsets are in bytes from the start of the row, with the pixel size already in them,
        // so the source pointer stays put here while the loop above advances it.
        ToBgr<kSamples>(in + columns[x], out);
      }
    }
  }
}

}  // namespace

// The constructors, the assignment and the destructor are defined here, after Plane, because
// unique_ptr needs the complete type to delete it. A Decoded that was moved from has no plane, and
// its other methods must not be called.
Decoded::Decoded(std::unique_ptr<Plane> plane) : plane_(std::move(plane)) {}
Decoded::Decoded(Decoded&&) noexcept = default;
Decoded& Decoded::operator=(Decoded&&) noexcept = default;
Decoded::~Decoded() = default;

int32_t Decoded::Width() const { return plane_->width; }
int32_t Decoded::Height() const { return plane_->height; }

// At the plane's own size Sampled builds no maps, so this is a straight copy of every pixel.
PictureResult Decoded::Whole() const {
  return Sampled(plane_->width, plane_->height);
}

// Each output pixel is taken from one source pixel, with no averaging. The plane is only read, so
// one Decoded can give pictures of several sizes.
PictureResult Decoded::Sampled(int32_t width, int32_t height) const {
  if (width < 1 || height < 1) return PictureResult::Fail("no picture size");
  PictureResult result = New24BitPicture(width, height);
  if (!result.ok()) return result;
  const Plane& p = *plane_;
  const int step = p.alpha ? 4 : 3;
  // At the picture's own size the centre rule takes every pixel in turn.
  std::vector<int32_t> rows;
  std::vector<ptrdiff_t> columns;
  if (height != p.height) rows = gfx::CentreRows(height, 0, p.height);
  if (width != p.width) columns = gfx::CentreOffsets(width, 0, p.width, step);
  // An empty map becomes the null that Fill takes as one to one. The axes are decided separately:
  // 800 x 600 sampled to 800 x 300 maps the rows and leaves the columns alone.
  const int32_t* row_of = rows.empty() ? nullptr : rows.data();
  const ptrdiff_t* column_of = columns.empty() ? nullptr : columns.data();
  Bitmap& picture = *result.value();
  // The kind is chosen once for the whole picture. It must agree with the step used for the column
  // offsets: 3 bytes without alpha, 4 with it.
  if (!p.alpha) {
    Fill<Samples::kRgb>(p.pixels, p.stride, row_of, column_of, picture);
  } else if (p.premultiplied) {
    Fill<Samples::kPremultipliedRgba>(p.pixels, p.stride, row_of, column_of,
                                      picture);
  } else {
    Fill<Samples::kRgba>(p.pixels, p.stride, row_of, column_of, picture);
  }
  return result;
}

// The order matters: the side limit, then the declared size, then the grid's own size and tiles
// are all checked before heif_decode_image allocates planes. The decoded image is then compared
// with what was declared.
Result<Decoded> DecodePlane(const uint8_t* bytes, size_t size) {
  Init();
  if (bytes == nullptr || size == 0) return Failure{"empty file"};
  Context context(heif_context_alloc());
  if (context == nullptr) return Failure{"out of memory"};
  // Set before the read, so that it already holds while libheif parses the file.
  heif_context_set_maximum_image_size_limit(context.get(), SideLimit());
  heif_error error = heif_context_read_from_memory_without_copy(
      context.get(), bytes, size, nullptr);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};
  heif_image_handle* raw_handle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
  // Owned before the error is looked at, so both paths release it. Being declared after the
  // context, it is released before it.
  Handle handle(raw_handle);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};

  // The size with the file's own rotation and crop, as it will be shown.
  const int64_t width = heif_image_handle_get_width(handle.get());
  const int64_t height = heif_image_handle_get_height(handle.get());
  if (width < 1 || height < 1) return Failure{"HEIF error: no size"};
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  if (!Fits(width, height, bits, alpha)) {
    return Failure{reason::TooBig(width, height)};
  }
  // libheif makes a grid's picture at the size the grid names before it
  // turns or crops it, whatever the size property above said.
  // A grid that names one tile many times holds less than it declares, and
  // would keep libheif decoding that tile.
  if (std::optional<GridSize> grid = PrimaryGrid(bytes, size)) {
    if (!Fits(grid->width, grid->height, bits, alpha)) {
      return Failure{reason::TooBig(grid->width, grid->height)};
    }
    // Twelve references to eleven different pictures are refused. An overlay, or a grid without a
    // readable iref, has 0 for both counts and passes.
    if (grid->distinct_tiles < grid->tiles) {
      return Failure{"HEIF error: the grid names " +
                     GroupedNumber(grid->tiles) + " tiles but holds " +
                     GroupedNumber(grid->distinct_tiles)};
    }
  }

  std::unique_ptr<heif_decoding_options, DecodingOptionsDeleter> options(
      heif_decoding_options_alloc());
  if (options == nullptr) return Failure{"out of memory"};
  // Brings 10-bit and 12-bit pictures down to one byte per sample, which the interleaved formats
  // asked for below and the copying loops need.
  options->convert_hdr_to_8bit = 1;
  heif_image* raw_image = nullptr;
  error = heif_decode_image(
      handle.get(), &raw_image, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
      options.get());
  auto plane = std::make_unique<Decoded::Plane>();
  // The plane takes the image before the error is tested, so each return below frees it.
  plane->image.reset(raw_image);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};
  int stride = 0;
  plane->pixels = heif_image_get_plane_readonly(
      plane->image.get(), heif_channel_interleaved, &stride);
  // Fill walks the plane by the declared width and height at one byte per sample. An image of
  // another size or depth would make it read the wrong bytes or run past the end, so a mismatch is
  // refused here.
  if (plane->pixels == nullptr ||
      heif_image_get_width(plane->image.get(), heif_channel_interleaved) !=
          width ||
      heif_image_get_height(plane->image.get(), heif_channel_interleaved) !=
          height ||
      heif_image_get_bits_per_pixel_range(plane->image.get(),
                                          heif_channel_interleaved) != 8) {
    return Failure{"HEIF error: the picture cannot be decoded"};
  }
  plane->stride = stride;
  plane->width = static_cast<int32_t>(width);
  plane->height = static_cast<int32_t>(height);
  plane->alpha = alpha;
  plane->premultiplied =
      alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  // The image holds its planes alone: the handle and the context, which
  // read the caller's bytes, go here.
  return Decoded(std::move(plane));
}

// Holds the stream's bytes in memory just for the decode; they are freed on return, which the
// Decoded outlives.
Result<Decoded> ReadPlane(Stream& stream) {
  Result<std::vector<uint8_t>> bytes = ReadAll(stream);
  if (!bytes.ok()) return bytes.failure();
  return DecodePlane(bytes->data(), bytes->size());
}

PictureResult Decode(const uint8_t* bytes, size_t size) {
  Result<Decoded> decoded = DecodePlane(bytes, size);
  if (!decoded.ok()) return decoded.failure();
  return decoded->Whole();
}

// The profile is cleared first and filled only on success, so an empty one means that the file has
// none or that it could not be read. No pixels are decoded, which is why Fits is not asked here.
void FindIccProfile(Stream& stream, std::vector<uint8_t>* profile) {
  profile->clear();
  Init();
  Result<std::vector<uint8_t>> bytes = ReadAll(stream);
  if (!bytes.ok()) return;
  Context context(heif_context_alloc());
  if (context == nullptr) return;
  heif_context_set_maximum_image_size_limit(context.get(), SideLimit());
  if (heif_context_read_from_memory_without_copy(context.get(), bytes->data(),
                                                 bytes->size(), nullptr)
          .code != heif_error_Ok) {
    return;
  }
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code !=
      heif_error_Ok) {
    return;
  }
  Handle handle(raw_handle);
  const heif_color_profile_type type =
      heif_image_handle_get_color_profile_type(handle.get());
  // Both of these types hold ICC data. The other kind of colour description, nclx, is a few code
  // numbers and has no profile to copy.
  if (type != heif_color_profile_type_prof &&
      type != heif_color_profile_type_rICC) {
    return;
  }
  const size_t size =
      heif_image_handle_get_raw_color_profile_size(handle.get());
  // A profile of more than 16 MiB is treated as none, before any memory is set aside for it.
  if (size == 0 || size > (size_t{16} << 20)) return;
  profile->resize(size);
  if (heif_image_handle_get_raw_color_profile(handle.get(), profile->data())
          .code != heif_error_Ok) {
    // Without this the zeros that resize put there would pass for a profile.
    profile->clear();
  }
}

// Asked at run time, because which encoders exist depends on how the installed libheif was built
// and on its plugins.
bool CanEncodeAvif() {
  Init();
  return heif_have_encoder_for_format(heif_compression_AV1) != 0;
}

Result<std::vector<uint8_t>> EncodeAvif(Bitmap& source, int quality) {
  Init();
  std::unique_ptr<Bitmap> copy;
  // The result may point into the copy, so the copy has to live until the last row is read.
  Bitmap* picture = As24Bit(source, &copy);
  if (picture == nullptr || picture->IsEmpty()) {
    return Failure{"no picture to write"};
  }
  // Tested ahead of the encoder request so that a missing encoder gets a plain reason of its own.
  if (!CanEncodeAvif()) {
    return Failure{"AVIF cannot be written here: libheif has no AV1 encoder"};
  }
  const int width = picture->Width(), height = picture->Height();
  Context context(heif_context_alloc());
  if (context == nullptr) return Failure{"out of memory"};
  heif_encoder* raw_encoder = nullptr;
  heif_error error = heif_context_get_encoder_for_format(
      context.get(), heif_compression_AV1, &raw_encoder);
  std::unique_ptr<heif_encoder, EncoderDeleter> encoder(raw_encoder);
  if (error.code != heif_error_Ok) {
    return Failure{"AVIF cannot be written here: " + Reason(error)};
  }
  // Qualities outside libheif's range are moved to its nearest end: 150 becomes 100 and -5 becomes
  // 0.
  heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100));
  // Colour is stored at half the resolution in both directions, brightness at full.
  heif_encoder_set_parameter_string(encoder.get(), "chroma", "420");
  heif_encoder_set_parameter_integer(encoder.get(), "speed", kAv1Speed);
  heif_encoder_set_parameter_integer(encoder.get(), "threads", 1);

  heif_image* raw_image = nullptr;
  error = heif_image_create(width, height, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, &raw_image);
  Image image(raw_image);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};
  error = heif_image_add_plane(image.get(), heif_channel_interleaved, width,
                               height, 8);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};
  int stride = 0;
  uint8_t* plane =
      heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr) return Failure{"out of memory"};
  // Copied row by row because the bitmap and libheif's plane can pad their rows differently. The
  // swap is the reverse of the one in ToBgr: blue, green, red becomes red, green, blue.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = picture->ScanLine(y);
    uint8_t* out = plane + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  std::unique_ptr<heif_encoding_options, EncodingOptionsDeleter> options(
      heif_encoding_options_alloc());
  if (options == nullptr) return Failure{"out of memory"};
  // The image was made from 24-bit pixels and has no alpha to save.
  options->save_alpha_channel = 0;
  // This adds the encoded picture to the context; no file bytes exist until heif_context_write
  // below.
  error = heif_context_encode_image(context.get(), image.get(), encoder.get(),
                                    options.get(), nullptr);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};
  std::vector<uint8_t> bytes;
  // The 1 is the version of the heif_writer structure. The vector's address goes through
  // heif_context_write to Append as its userdata.
  heif_writer writer = {1, Append};
  error = heif_context_write(context.get(), &writer, &bytes);
  if (error.code != heif_error_Ok) return Failure{Reason(error)};
  return bytes;
}

}  // namespace vistamorph::heif
