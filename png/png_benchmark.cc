// The PNG reader against libspng called directly on the same file, and the
// writer. The picture is photo-like: smooth, with some noise.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/stream.h"
#include "png/png.h"

namespace vistamorph {
namespace {

std::unique_ptr<Bitmap> Photo(int w, int h) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 7);
      row[3 * x] = static_cast<uint8_t>((x / 8 + noise) & 0xFF);
      row[3 * x + 1] = static_cast<uint8_t>((y / 8 + noise) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 16) & 0xFF);
    }
  }
  return b;
}

const std::vector<uint8_t>& File(int megapixels) {
  static std::vector<uint8_t> bytes[32];
  std::vector<uint8_t>& file = bytes[megapixels];
  if (file.empty()) {
    const int w = 1000 * megapixels, h = 1000;
    file = png::Encode(*Photo(w, h)).value();
  }
  return file;
}

void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PictureResult d = png::Decode(file.data(), file.size());
    benchmark::DoNotOptimize(d.ok() ? d->get() : nullptr);
  }
}

// The same file on disk, as the road reads it: held whole first, or read
// through libspng's stream as it asks for the bytes.
// Removed when the benchmark ends.
struct TempFiles {
  std::string paths[32];
  ~TempFiles() {
    for (const std::string& path : paths) {
      if (!path.empty()) std::remove(path.c_str());
    }
  }
};

const std::string& OnDisk(int megapixels) {
  static TempFiles files;
  std::string& path = files.paths[megapixels];
  if (path.empty()) {
    path = "/tmp/vm_png_benchmark_" + std::to_string(megapixels) + ".png";
    const std::vector<uint8_t>& file = File(megapixels);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  return path;
}

void BM_ReadWhole(benchmark::State& state) {
  const std::string& path = OnDisk(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<FileStream> stream = FileStream::OpenRead(path);
    Result<std::vector<uint8_t>> bytes = ReadAll(*stream);
    PictureResult d = png::Decode(bytes->data(), bytes->size());
    benchmark::DoNotOptimize(d.ok() ? d->get() : nullptr);
  }
}

void BM_ReadStream(benchmark::State& state) {
  const std::string& path = OnDisk(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<FileStream> stream = FileStream::OpenRead(path);
    PictureResult d = png::Read(*stream);
    benchmark::DoNotOptimize(d.ok() ? d->get() : nullptr);
  }
}

// What a program calling libspng for 8-bit RGB rows does at least: a fresh
// picture each time, as each file gets.
void BM_DirectLibspng(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
    std::vector<uint8_t> out(size);
    spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGB8, 0);
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Encode(benchmark::State& state) {
  auto picture = Photo(1000 * static_cast<int>(state.range(0)), 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(png::Encode(*picture).value().size());
  }
}

BENCHMARK(BM_Decode)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWhole)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStream)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLibspng)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistamorph

BENCHMARK_MAIN();
