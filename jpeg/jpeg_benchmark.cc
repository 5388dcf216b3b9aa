// The codec against libjpeg called directly with the same parameters: decoding
// a 24-megapixel 4:2:0 picture and encoding a 1024x768 one. Both sides make a
// fresh picture each time, as the codec does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/stream.h"

// clang-format off
#include <cstdio>  // before jpeglib.h
#include <jpeglib.h>
// clang-format on

namespace vistamorph {
namespace {

constexpr int kDecodeWidth = 6000;
constexpr int kDecodeHeight = 4000;
constexpr int kEncodeWidth = 1024;
constexpr int kEncodeHeight = 768;
constexpr int kQuality = 90;

// Blue-green-red rows, bottom-up with 4-byte padding like a Bits24 bitmap,
// with gradients, edges and noise so that the coder has real work.
void FillPhotoLike(Bitmap& bitmap) {
  uint32_t state = 12345;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 27);
      const int edge = ((x / 37 + y / 23) & 1) ? 50 : 0;
      row[3 * x] = static_cast<uint8_t>((x * 7 / 10 + noise) & 0xFF);
      row[3 * x + 1] = static_cast<uint8_t>((y / 3 + edge + noise) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 5 + edge) & 0xFF);
    }
  }
}

std::unique_ptr<Bitmap> PhotoLike(int width, int height) {
  auto bitmap = NewDibBitmap(width, height, PixelFormat::Bits24);
  FillPhotoLike(*bitmap);
  return bitmap;
}

// libjpeg called directly on a 24-bit picture's rows, with the codec's
// parameters: the floor the codec is measured against.
std::vector<uint8_t> EncodeDirect(Bitmap& bitmap) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;  // NOLINT: libjpeg's type
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = static_cast<JDIMENSION>(bitmap.Width());
  c.image_height = static_cast<JDIMENSION>(bitmap.Height());
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kQuality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = bitmap.ScanLine(static_cast<int>(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> result(out, out + out_size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return result;
}

// The 24-megapixel JPEG, made once by libjpeg itself (4:2:0 by default).
const std::vector<uint8_t>& BigJpeg() {
  static const std::vector<uint8_t> bytes =
      EncodeDirect(*PhotoLike(kDecodeWidth, kDecodeHeight));
  return bytes;
}

void BM_DecodeCodec(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = BigJpeg();
  MemoryStream stream;
  stream.Write(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  for (auto _ : state) {
    auto codec = NewJpegCodec();
    stream.SetPosition(0);
    codec->LoadFromStream(stream);
    Bitmap* bitmap = codec->Decode();
    benchmark::DoNotOptimize(bitmap->ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * kDecodeWidth * kDecodeHeight);
}

// The same parameters as the codec's 24-bit path: ISLOW, fancy upsampling,
// block smoothing, blue-green-red rows, one bottom-up row per call.
void BM_DecodeDirect(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = BigJpeg();
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const size_t stride = (size_t{3} * d.output_width + 3) & ~size_t{3};
    uint8_t* pixels =
        static_cast<uint8_t*>(std::calloc(stride * d.output_height, 1));
    while (d.output_scanline < d.output_height) {
      JSAMPROW row =
          pixels + stride * (d.output_height - 1 - d.output_scanline);
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
  }
  state.SetItemsProcessed(state.iterations() * kDecodeWidth * kDecodeHeight);
}

void BM_EncodeCodec(benchmark::State& state) {
  auto bitmap = PhotoLike(kEncodeWidth, kEncodeHeight);
  auto codec = NewJpegCodec();
  codec->AssignBitmap(bitmap.get());
  codec->Quality = kQuality;
  for (auto _ : state) {
    codec->Encode();
    benchmark::DoNotOptimize(codec->Data().bytes->Memory());
  }
  state.SetItemsProcessed(state.iterations() * kEncodeWidth * kEncodeHeight);
}

void BM_EncodeDirect(benchmark::State& state) {
  auto bitmap = PhotoLike(kEncodeWidth, kEncodeHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeDirect(*bitmap).data());
  }
  state.SetItemsProcessed(state.iterations() * kEncodeWidth * kEncodeHeight);
}

BENCHMARK(BM_DecodeCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vistamorph

BENCHMARK_MAIN();
