// The WebP reader against libwebp called directly on the same file, and the
// writer against WebPEncodeRGB. The picture is photo-like.
#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "webp/webp.h"

namespace vistamorph {
namespace {

// The noise comes from a generator with a fixed seed, so each call with the same size gives the
// same pixels and runs can be compared.
std::unique_ptr<Bitmap> Photo(int w, int h) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 7);
      // Blue and green share one noise value of 0 to 7, and the mask wraps the ramp: x = 2040 with
      // noise 3 gives 255 + 3 = 258, stored as 2.
      row[3 * x] = static_cast<uint8_t>((x / 8 + noise) & 0xFF);
      row[3 * x + 1] = static_cast<uint8_t>((y / 8 + noise) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 16) & 0xFF);
    }
  }
  return b;
}

// Encodes on the first call for a size and keeps the bytes, so both decode benchmarks time the
// same file and its encoding stays outside their loops. The argument is an index into 32 slots,
// and also sets the width: 12 gives 12000 by 1000, and 17 would pass WebP's limit of 16383 pixels
// a side.
const std::vector<uint8_t>& File(int megapixels) {
  static std::vector<uint8_t> bytes[32];
  std::vector<uint8_t>& file = bytes[megapixels];
  if (file.empty()) {
    file = webp::Encode(*Photo(1000 * megapixels, 1000), 75).value();
  }
  return file;
}

void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PictureResult d = webp::Decode(file.data(), file.size());
    benchmark::DoNotOptimize(d.ok() ? d->get() : nullptr);
  }
}

void BM_DirectLibwebp(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int w = 0, h = 0;
    // libwebp allocates the pixels anew each pass, so the timing includes that allocation and its
    // release.
    uint8_t* rgb = WebPDecodeBGR(file.data(), file.size(), &w, &h);
    benchmark::DoNotOptimize(rgb);
    WebPFree(rgb);
  }
}

void BM_Encode(benchmark::State& state) {
  auto picture = Photo(1000 * static_cast<int>(state.range(0)), 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(webp::Encode(*picture, 75).value().size());
  }
}

// The rows are packed top row first before the timed loop, while Encode makes that copy within
// each timed pass.
void BM_DirectEncode(benchmark::State& state) {
  auto picture = Photo(1000 * static_cast<int>(state.range(0)), 1000);
  const int w = picture->Width(), h = picture->Height();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3 * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = picture->ScanLine(y);
    std::copy(row, row + 3 * w, rgb.begin() + static_cast<size_t>(y) * 3 * w);
  }
  for (auto _ : state) {
    uint8_t* out = nullptr;
    // Quality 75 matches BM_Encode; the two must change together to stay comparable.
    benchmark::DoNotOptimize(WebPEncodeBGR(rgb.data(), w, h, 3 * w, 75, &out));
    WebPFree(out);
  }
}

BENCHMARK(BM_Decode)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLibwebp)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectEncode)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistamorph

BENCHMARK_MAIN();
