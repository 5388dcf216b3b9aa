// The floor for the pipeline benchmark's PNG and WebP jobs: a PNG (libspng),
// WebP (libwebp) or JPEG (libjpeg) decoded whole into memory as 8-bit RGB,
// point-sampled at pixel centres to W x H, and written as a JPEG, an 8-bit
// RGB PNG at libspng's default compression, or a lossy WebP, by the output's
// extension, each library called directly and nothing else.
// Usage: formats_reference IN OUT W H QUALITY
#include <spng.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: libjpeg's header needs FILE and size_t.
#include <jpeglib.h>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "formats_reference: %s\n", what);
  std::exit(1);
}

std::vector<uint8_t> ReadAll(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) Fail("cannot open the input");
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::rewind(in);
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
    Fail("cannot read the input");
  }
  std::fclose(in);
  return bytes;
}

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, Picture* p) {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  p->width = static_cast<int>(cinfo.output_width);
  p->height = static_cast<int>(cinfo.output_height);
  p->rgb.resize(size_t{3} * p->width * p->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p->rgb.data() + size_t{3} * p->width * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodePng(const std::vector<uint8_t>& bytes, Picture* p) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr;
  size_t size = 0;
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
  if (ok) {
    p->width = static_cast<int>(ihdr.width);
    p->height = static_cast<int>(ihdr.height);
    p->rgb.resize(size);
    ok = spng_decode_image(ctx, p->rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

bool DecodeWebp(const std::vector<uint8_t>& bytes, Picture* p) {
  uint8_t* rgb =
      WebPDecodeRGB(bytes.data(), bytes.size(), &p->width, &p->height);
  if (rgb == nullptr) return false;
  p->rgb.assign(rgb, rgb + size_t{3} * p->width * p->height);
  WebPFree(rgb);
  return true;
}

// Target pixel x takes source pixel floor((2x + 1) * sw / (2 * dw)).
std::vector<size_t> CentreMap(int source, int target) {
  std::vector<size_t> map(target);
  for (int x = 0; x < target; ++x) {
    map[x] = static_cast<size_t>((int64_t{2} * x + 1) * source /
                                 (int64_t{2} * target));
  }
  return map;
}

std::vector<uint8_t> Sample(const Picture& p, int width, int height) {
  std::vector<uint8_t> out(size_t{3} * width * height);
  const std::vector<size_t> columns = CentreMap(p.width, width);
  const std::vector<size_t> rows = CentreMap(p.height, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = p.rgb.data() + rows[y] * 3 * p.width;
    uint8_t* o = out.data() + size_t{3} * width * y;
    for (int x = 0; x < width; ++x, o += 3) {
      std::memcpy(o, in + columns[x] * 3, 3);
    }
  }
  return out;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width,
                                int height, int quality) {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) Fail("cannot encode");
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data()) +
                   size_t{cinfo.next_scanline} * 3 * width;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, int width,
                               int height) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr = {static_cast<uint32_t>(width),
                    static_cast<uint32_t>(height),
                    8,
                    SPNG_COLOR_TYPE_TRUECOLOR,
                    0,
                    0,
                    0};
  spng_set_ihdr(ctx, &ihdr);
  if (spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0) {
    Fail("cannot encode");
  }
  size_t size = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  spng_ctx_free(ctx);
  return out;
}

std::vector<uint8_t> EncodeWebp(const std::vector<uint8_t>& rgb, int width,
                                int height, int quality) {
  uint8_t* buffer = nullptr;
  const size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3,
                                    static_cast<float>(quality), &buffer);
  if (size == 0) Fail("cannot encode");
  std::vector<uint8_t> out(buffer, buffer + size);
  WebPFree(buffer);
  return out;
}

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) Fail("usage: formats_reference IN OUT W H QUALITY");
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  const int quality = std::atoi(argv[5]);
  if (width <= 0 || height <= 0) Fail("bad size");
  const std::vector<uint8_t> bytes = ReadAll(argv[1]);
  Picture picture;
  bool read = false;
  if (bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P') {
    read = DecodePng(bytes, &picture);
  } else if (bytes.size() > 12 && std::memcmp(&bytes[8], "WEBP", 4) == 0) {
    read = DecodeWebp(bytes, &picture);
  } else {
    read = DecodeJpeg(bytes, &picture);
  }
  if (!read) Fail("cannot read the input");
  const std::vector<uint8_t> sampled = Sample(picture, width, height);
  const std::string out_name = argv[2];
  const std::vector<uint8_t> out =
      EndsWith(out_name, ".png") ? EncodePng(sampled, width, height)
      : EndsWith(out_name, ".webp")
          ? EncodeWebp(sampled, width, height, quality)
          : EncodeJpeg(sampled, width, height, quality);
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr ||
      std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    Fail("cannot write the output");
  }
  return 0;
}
