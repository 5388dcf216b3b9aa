// Loading 24-megapixel BMPs of 24 and 8 bits, from memory and from a file,
// next to reading the same file into memory; stretching big DIBs to the
// window's sizes, whose cost should follow the target's pixels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "picture/bitmap.h"
#include "picture/canvas.h"
#include "picture/stream.h"
#include "platform/gfx/draw.h"

namespace vistamorph {
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

PixelFormat FormatOf(int bits) {
  return bits == 8 ? PixelFormat::Bits8 : PixelFormat::Bits24;
}

// Rows of gradients and noise, and for 8 bits a palette of 256 colours.
std::unique_ptr<Bitmap> Picture(int width, int height, int bits) {
  auto bitmap = NewDibBitmap(width, height, FormatOf(bits));
  uint32_t state = 12345;
  const int bytes = bits / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int i = 0; i < width * bytes; ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(i / 7 + y / 5 + (state >> 29));
    }
  }
  for (int i = 0; bits == 8 && i < 256; ++i)
    bitmap->SetPaletteEntry(i, static_cast<Color>(i * 0x010307));
  return bitmap;
}

std::string PathOf(int bits) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/vm_bmp_benchmark_" +
         std::to_string(getpid()) + "_" + std::to_string(bits) + ".bmp";
}

// The files this run wrote, removed at its end.
std::map<int, std::string>& Written() {
  static std::map<int, std::string> paths;
  return paths;
}

// The BMP file of a 6000x4000 picture, written once per bit count.
const std::string& FileOf(int bits) {
  std::string& path = Written()[bits];
  if (path.empty()) {
    path = PathOf(bits);
    Picture(kWidth, kHeight, bits)->SaveToFile(path);
  }
  return path;
}

// The same file in memory.
MemoryStream& StreamOf(int bits) {
  static std::map<int, std::unique_ptr<MemoryStream>> streams;
  std::unique_ptr<MemoryStream>& stream = streams[bits];
  if (stream == nullptr) {
    stream = std::make_unique<MemoryStream>();
    auto file = FileStream::OpenRead(FileOf(bits));
    stream->CopyFrom(*file, file->Size());
  }
  return *stream;
}

void SetBytes(benchmark::State& state, int bits) {
  state.SetBytesProcessed(state.iterations() * StreamOf(bits).Size());
}

// The floor for a file load: open, one block of the file's size, one read.
void BM_ReadFileIntoMemory(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::string& path = FileOf(bits);
  for (auto _ : state) {
    auto file = FileStream::OpenRead(path);
    const int64_t size = file->Size();
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(size)]);
    if (file->Read(block.get(), size) != size) state.SkipWithError("short");
    benchmark::DoNotOptimize(block[static_cast<size_t>(size) - 1]);
  }
  SetBytes(state, bits);
}

// Loads the picture of `bits` with `load` once per iteration.
template <typename Load>
void LoadEach(benchmark::State& state, Load load) {
  const int bits = static_cast<int>(state.range(0));
  StreamOf(bits);  // the file and its copy in memory, made before timing
  for (auto _ : state) {
    Bitmap bitmap;
    load(bitmap, bits);
    if (bitmap.Width() != kWidth) state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(bitmap.DibBits());
  }
  SetBytes(state, bits);
}

void BM_LoadFromFile(benchmark::State& state) {
  LoadEach(state,
           [](Bitmap& bitmap, int bits) { bitmap.LoadFromFile(FileOf(bits)); });
}

// The floor for a load from memory: one fresh block and one copy.
void BM_CopyStreamIntoMemory(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  MemoryStream& stream = StreamOf(bits);
  const size_t size = static_cast<size_t>(stream.Size());
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    std::memcpy(block.get(), stream.Memory(), size);
    benchmark::DoNotOptimize(block[size - 1]);
  }
  SetBytes(state, bits);
}

void BM_LoadFromMemoryStream(benchmark::State& state) {
  LoadEach(state, [](Bitmap& bitmap, int bits) {
    MemoryStream& stream = StreamOf(bits);
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
  });
}

// Arguments: source width, source height, bits, target width, target height.
void BM_StretchColorOnColor(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0));
  const int sh = static_cast<int>(state.range(1));
  const int tw = static_cast<int>(state.range(3));
  const int th = static_cast<int>(state.range(4));
  auto source = Picture(sw, sh, static_cast<int>(state.range(2)));
  auto target = NewDibBitmap(tw, th, PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  canvas->SetStretchMode(gfx::StretchMode::COLORONCOLOR);
  for (auto _ : state) {
    source->StretchDraw(canvas->Handle(), {0, 0, tw, th});
    benchmark::DoNotOptimize(target->ScanLine(0)[0]);
  }
  state.SetItemsProcessed(state.iterations() * tw * th);
}

BENCHMARK(BM_ReadFileIntoMemory)
    ->Arg(24)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStreamIntoMemory)
    ->Arg(24)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromMemoryStream)
    ->Arg(24)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
// The window's size from the big pictures, then a quarter of the target's
// pixels, then a sixteenth of the source's: the time follows the target.
BENCHMARK(BM_StretchColorOnColor)
    ->Args({kWidth, kHeight, 24, 1024, 768})
    ->Args({kWidth, kHeight, 8, 1024, 768})
    ->Args({kWidth, kHeight, 24, 512, 384})
    ->Args({kWidth, kHeight, 8, 512, 384})
    ->Args({1500, 1000, 24, 1024, 768})
    ->Args({1500, 1000, 8, 1024, 768})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistamorph

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [bits, path] : vistamorph::Written())
    std::remove(path.c_str());
  return 0;
}
