// The HEIC and AVIF reader against libheif's own decode to interleaved RGB
// on the same 12 MP file, and the AVIF writer on a 1024 x 768 picture.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "heif/heif.h"
#include "picture/bitmap.h"

namespace vistamorph {
namespace {

// Times a whole decode through heif::Decode beside a bare libheif decode of the same bytes, and an
// AVIF encode on its own. The inputs are made here: a picture of gradients with slight noise is
// encoded by libheif into memory, once per format, and each decode benchmark picks a file by its
// argument. Pictures and files are built before the timed loops, so only the work inside those
// loops is measured.
std::unique_ptr<Bitmap> Photo(int w, int h) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps, so overflow is well defined, and the fixed start value gives
      // the same pixels on every run. From 1 the seed becomes 1103527590; shifted right by 16 that
      // is 16838, whose low three bits give a noise of 6.
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 7);
      row[3 * x] = static_cast<uint8_t>((x / 8 + noise) & 0xFF);
      row[3 * x + 1] = static_cast<uint8_t>((y / 8 + noise) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 16) & 0xFF);
    }
  }
  return b;
}

heif_error Append(heif_context*, const void* data, size_t size, void* out) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(out);
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A 4000 x 3000 file as a phone writes it, in either compression.
std::vector<uint8_t> MakeFile(heif_compression_format compression) {
  const int w = 4000, h = 3000;
  auto picture = Photo(w, h);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, compression, &encoder);
  heif_encoder_set_lossy_quality(encoder, 80);
  if (compression == heif_compression_AV1) {
    heif_encoder_set_parameter_integer(encoder, "speed", 9);
  }
  heif_image* image = nullptr;
  heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                    &image);
  heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
  int stride = 0;
  uint8_t* plane =
      heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = picture->ScanLine(y);
    // Rows are copied one at a time because libheif chooses its own stride, which may exceed the
    // 12000 bytes of pixels in a row.
    for (int x = 0; x < 3 * w; ++x) plane[y * stride + x] = in[x];
  }
  heif_context_encode_image(context, image, encoder, nullptr, nullptr);
  std::vector<uint8_t> bytes;
  // The 1 is the version of the writer struct; the address of `bytes` comes back to Append as its
  // last argument.
  heif_writer writer = {1, Append};
  heif_context_write(context, &writer, &bytes);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// The first call encodes both files, whichever is asked for; later calls return the same vectors,
// which live until the program ends.
const std::vector<uint8_t>& File(int64_t which) {
  static const std::vector<uint8_t> heic = MakeFile(heif_compression_HEVC);
  static const std::vector<uint8_t> avif = MakeFile(heif_compression_AV1);
  return which == 0 ? heic : avif;
}

// Arg 0: HEIC, 1: AVIF.
void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(state.range(0));
  for (auto _ : state) {
    PictureResult d = heif::Decode(file.data(), file.size());
    // SkipWithError does not leave the loop body, so the next line still has to test ok() before
    // it touches the picture.
    if (!d.ok()) state.SkipWithError(d.reason().c_str());
    benchmark::DoNotOptimize(d.ok() ? d->get() : nullptr);
  }
}

void BM_DirectLibheif(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(state.range(0));
  for (auto _ : state) {
    heif_context* context = heif_context_alloc();
    // The context reads straight from the file's bytes, which must outlive it; the static vector
    // does.
    heif_context_read_from_memory_without_copy(context, file.data(),
                                               file.size(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    heif_image* image = nullptr;
    heif_decode_image(handle, &image, heif_colorspace_RGB,
                      heif_chroma_interleaved_RGB, nullptr);
    benchmark::DoNotOptimize(image);
    // Released on every pass, since each decoded image holds at least 36 MB (4000 x 3000 x 3); the
    // release is timed too.
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
  }
}

void BM_EncodeAvif(benchmark::State& state) {
  auto picture = Photo(1024, 768);
  for (auto _ : state) {
    benchmark::DoNotOptimize(heif::EncodeAvif(*picture, 70).value().size());
  }
}

BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLibheif)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAvif)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistamorph

BENCHMARK_MAIN();
