// The table behind the converter's --effort: one picture (a binary PPM)
// encoded as an 8-bit RGB PNG with libspng at several filter choices and
// zlib levels, and as a lossy WebP with libwebp at every method, each
// setting timed RUNS times (the median) with its size beside libspng's and
// libwebp's defaults. A plain program, not a test.
// Usage: effort_table PICTURE.ppm [RUNS [QUALITY]]
#include <spng.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Packed RGB, three bytes a pixel, rows top to bottom with no padding: a row is 3 * width bytes,
// so both encoders take the buffer as it lies.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Accepts binary RGB with a maximum sample of 255 only, so that one sample is one byte.
bool ReadPpm(const char* name, Picture* picture) {
  std::ifstream file(name, std::ios::binary);
  std::string magic;
  int most = 0;
  file >> magic >> picture->width >> picture->height >> most;
  // Extraction stops right after the maximum's digits; the single whitespace byte before the
  // pixels is eaten here, or every sample would sit one byte late.
  file.get();
  if (magic != "P6" || most != 255 || picture->width <= 0) return false;
  // Starting from size_t{3} keeps the product out of int: 30000 x 30000 pixels need 2,700,000,000
  // bytes, more than a 32-bit int holds.
  picture->rgb.resize(size_t{3} * picture->width * picture->height);
  file.read(reinterpret_cast<char*>(picture->rgb.data()),
            static_cast<std::streamsize>(picture->rgb.size()));
  // A file that ends early gives a smaller count and is refused; bytes after the picture are
  // ignored.
  return static_cast<size_t>(file.gcount()) == picture->rgb.size();
}

// Bytes of the PNG; 0 on failure. filter < 0 and level < -1 keep libspng's
// own choice.
size_t EncodePng(const Picture& p, int filter, int level) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // The PNG stays in memory, so no disk writing enters the timing.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (filter >= 0) spng_set_option(ctx, SPNG_FILTER_CHOICE, filter);
  // -1 is itself a value to set, zlib's own default level, so leaving the option alone takes -2.
  if (level >= -1) spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_ihdr ihdr = {static_cast<uint32_t>(p.width),
                    static_cast<uint32_t>(p.height),
                    8,
                    SPNG_COLOR_TYPE_TRUECOLOR,
                    0,
                    0,
                    0};
  spng_set_ihdr(ctx, &ihdr);
  size_t size = 0;
  if (spng_encode_image(ctx, p.rgb.data(), p.rgb.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) == 0) {
    int error = 0;
    // The buffer becomes the caller's to free; only its length is wanted.
    void* buffer = spng_get_png_buffer(ctx, &size, &error);
    free(buffer);
  }
  spng_ctx_free(ctx);
  return size;
}

// Bytes of the lossy WebP; 0 on failure. Settings other than quality and method stay as
// WebPConfigInit leaves them.
size_t EncodeWebp(const Picture& p, int quality, int method) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return 0;
  config.quality = static_cast<float>(quality);
  config.method = method;
  picture.width = p.width;
  picture.height = p.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  // WebPMemoryWrite finds the writer it appends to through custom_ptr.
  picture.custom_ptr = &writer;
  size_t size = 0;
  // The import allocates by the width and height set above, and its time counts in the row's, as
  // it runs inside the timed call.
  if (WebPPictureImportRGB(&picture, p.rgb.data(), 3 * p.width) &&
      WebPEncode(&config, &picture)) {
    size = writer.size;
  }
  // Reached on success and failure alike; the size was copied out before the writer is cleared.
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return size;
}

// Prints one table line for `runs` calls of `encode`. A reference of 0 marks the default's own
// line, whose ratio is then to itself; size_out hands its size on to the lines that follow.
template <class Encode>
void Row(const char* format, const char* setting, int runs, size_t reference,
         Encode encode, size_t* size_out = nullptr) {
  std::vector<double> times;
  size_t size = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    size = encode();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  if (size_out != nullptr) *size_out = size;
  if (reference == 0) reference = size;
  // With 3 runs the median is times[1]; with an even count, such as 4, times[2], the upper of the
  // middle two.
  std::printf("| %s | %s | %.3f | %zu | %.3f |\n", format, setting,
              times[times.size() / 2], size,
              static_cast<double>(size) / static_cast<double>(reference));
  // Each line shows as soon as it is measured, even when the output goes to a pipe or a file.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Picture p;
  if (argc < 2 || !ReadPpm(argv[1], &p)) {
    std::fprintf(stderr, "usage: effort_table PICTURE.ppm [RUNS [QUALITY]]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const int quality = argc > 3 ? std::atoi(argv[3]) : 70;
  std::printf("%dx%d, median of %d\n\n", p.width, p.height, runs);
  std::printf("| format | setting | s | bytes | size/default |\n");
  std::printf("|---|---|---:|---:|---:|\n");
  size_t png_default = 0;
  // Runs before the other PNG settings, since they divide by the size it stores.
  Row(
      "PNG", "default (all filters, level 6)", runs, 0,
      [&] { return EncodePng(p, -1, -2); }, &png_default);
  struct Png {
    const char* name;
    int filter;
    int level;
  };
  const Png pngs[] = {
      {"sub, level 1", SPNG_FILTER_CHOICE_SUB, 1},
      {"sub, level 2", SPNG_FILTER_CHOICE_SUB, 2},
      {"sub, level 3", SPNG_FILTER_CHOICE_SUB, 3},
      {"up, level 1", SPNG_FILTER_CHOICE_UP, 1},
      {"paeth, level 1", SPNG_FILTER_CHOICE_PAETH, 1},
      {"all filters, level 1", SPNG_FILTER_CHOICE_ALL, 1},
      {"all filters, level 3", SPNG_FILTER_CHOICE_ALL, 3},
      {"all filters, level 9", SPNG_FILTER_CHOICE_ALL, 9},
      {"paeth, level 9", SPNG_FILTER_CHOICE_PAETH, 9},
  };
  for (const Png& png : pngs) {
    Row("PNG", png.name, runs, png_default,
        [&] { return EncodePng(p, png.filter, png.level); });
  }
  size_t webp_default = 0;
  Row(
      "WebP", "method 4 (default)", runs, 0,
      [&] { return EncodeWebp(p, quality, 4); }, &webp_default);
  // Method 4 is left out, being the default line just printed.
  for (int method : {0, 1, 2, 3, 5, 6}) {
    const std::string name = "method " + std::to_string(method);
    Row("WebP", name.c_str(), runs, webp_default,
        [&] { return EncodeWebp(p, quality, method); });
  }
  return 0;
}
