// The TIFF reader against libtiff's own RGBA read of the same 24 MP file.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "picture/stream.h"
#include "tiff/tiff.h"

namespace vistamorph {
namespace {

// A 6000 x 4000 LZW RGB file in strips, as scanners write it; made once.
const std::string& File() {
  // The initializer runs on the first call alone, so both benchmarks read the same file.
  static const std::string path = [] {
    const int w = 6000, h = 4000;
    std::string name = "/tmp/vm_tiff_benchmark.tif";
    TIFF* tiff = TIFFOpen(name.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // 4000 rows make 250 strips, each 16 * 18000 = 288000 bytes before compression.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(3 * w);
    uint32_t seed = 1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same pixels on every run. The
        // first step gives 1103527590, whose bits from 16 up, masked by 7, make a noise of 6.
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) & 7);
        row[3 * x] = static_cast<uint8_t>((x / 8 + noise) & 0xFF);
        row[3 * x + 1] = static_cast<uint8_t>((y / 8 + noise) & 0xFF);
        row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 16) & 0xFF);
      }
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    // Closing flushes the last strip and writes the directory, without which no reader finds the
    // page.
    TIFFClose(tiff);
    return name;
  }();
  return path;
}

void BM_Read(benchmark::State& state) {
  for (auto _ : state) {
    // Read starts where the stream stands, so each iteration opens a fresh one.
    std::unique_ptr<FileStream> stream = FileStream::OpenRead(File());
    PictureResult d = tiff::Read(*stream);
    if (!d.ok()) state.SkipWithError(d.reason().c_str());
    // SkipWithError doesn't leave the loop body, so a failed result still arrives here and must
    // not be dereferenced.
    benchmark::DoNotOptimize(d.ok() ? d->get() : nullptr);
  }
}

void BM_DirectLibtiff(benchmark::State& state) {
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(File().c_str(), "r");
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    // Widened before multiplying, so the product can't wrap at 32 bits; here it is 96000000 bytes.
    auto* raster = static_cast<uint32_t*>(std::malloc(uint64_t{w} * h * 4));
    // The top-left origin matches Read's row order; the final 0 lets libtiff carry on past
    // decoding errors.
    TIFFReadRGBAImageOriented(tiff, w, h, raster, ORIENTATION_TOPLEFT, 0);
    benchmark::DoNotOptimize(raster);
    std::free(raster);
    TIFFClose(tiff);
  }
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLibtiff)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vistamorph

BENCHMARK_MAIN();
