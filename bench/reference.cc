// The floor for the pipeline benchmark's job: a JPEG or an uncompressed BMP
// decoded whole into memory, point-sampled at pixel centres to W x H, and
// encoded as a baseline JPEG, with libjpeg called directly and nothing else.
// With --rows, a BMP is read only as far as its sampled rows go: each of
// them is read alone where it lies, and the rest of the picture is never
// touched, the floor of a reader that picks rows.
// Usage: pipeline_reference IN OUT W H QUALITY [--rows]
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// After <cstdio>: libjpeg's header needs FILE and size_t.
#include <jpeglib.h>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 3;  // 3: RGB samples; 1: palette indices
  // Rows top to bottom, samples or indices; left unset until read, as
  // zeroing them first would be work the job does not need.
  std::unique_ptr<uint8_t[]> pixels;
  size_t size = 0;
  std::vector<uint8_t> palette;  // RGB triples, for channels == 1
  size_t stride = 0;
  bool bottom_up = false;
  bool bgr = false;  // BMP samples are blue, green, red

  void Allocate(size_t bytes) {
    pixels.reset(new uint8_t[bytes]);
    size = bytes;
  }
};

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "pipeline_reference: %s\n", what);
  std::exit(1);
}

void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

bool DecodeJpeg(std::FILE* in, Picture* picture) {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  picture->width = static_cast<int>(cinfo.output_width);
  picture->height = static_cast<int>(cinfo.output_height);
  picture->stride = size_t{cinfo.output_width} * 3;
  picture->Allocate(picture->stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        picture->pixels.get() + cinfo.output_scanline * picture->stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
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

// 24-bit and 8-bit uncompressed BMPs, the benchmark's own inputs; only the
// rows a picture of `rows` rows samples where that is not 0.
bool DecodeBmp(std::FILE* in, Picture* picture, int rows) {
  uint8_t header[54];
  if (std::fread(header, 1, 54, in) != 54 || header[0] != 'B' ||
      header[1] != 'M') {
    return false;
  }
  const uint32_t offset = Le32(header + 10);
  const uint32_t info_size = Le32(header + 14);
  const int32_t width = static_cast<int32_t>(Le32(header + 18));
  const int32_t height = static_cast<int32_t>(Le32(header + 22));
  const int bits = header[28] | (header[29] << 8);
  if (Le32(header + 30) != 0 || width <= 0 || height == 0 ||
      (bits != 24 && bits != 8)) {
    return false;
  }
  if (bits == 8) {
    uint32_t colors = Le32(header + 46);
    if (colors == 0 || colors > 256) colors = 256;
    std::vector<uint8_t> table(colors * 4);
    if (std::fseek(in, 14 + info_size, SEEK_SET) != 0 ||
        std::fread(table.data(), 1, table.size(), in) != table.size()) {
      return false;
    }
    picture->palette.assign(256 * 3, 0);
    for (uint32_t i = 0; i < colors; ++i) {
      picture->palette[i * 3] = table[i * 4 + 2];
      picture->palette[i * 3 + 1] = table[i * 4 + 1];
      picture->palette[i * 3 + 2] = table[i * 4];
    }
    picture->channels = 1;
  }
  picture->width = width;
  picture->height = height < 0 ? -height : height;
  picture->bottom_up = height > 0;
  picture->bgr = true;
  picture->stride = (size_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  picture->Allocate(picture->stride * picture->height);
  if (rows == 0) {
    return std::fseek(in, offset, SEEK_SET) == 0 &&
           std::fread(picture->pixels.get(), 1, picture->size, in) ==
               picture->size;
  }
  // Unbuffered, so that each row costs one read of its own bytes.
  std::setvbuf(in, nullptr, _IONBF, 0);
  for (size_t y : CentreMap(picture->height, rows)) {
    const size_t row = picture->bottom_up ? picture->height - 1 - y : y;
    uint8_t* to = picture->pixels.get() + row * picture->stride;
    if (std::fseek(in, static_cast<long>(offset + row * picture->stride),
                   SEEK_SET) != 0 ||
        std::fread(to, 1, picture->stride, in) != picture->stride) {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> Sample(const Picture& p, int width, int height) {
  std::vector<uint8_t> out(size_t{3} * width * height);
  const std::vector<size_t> columns = CentreMap(p.width, width);
  const std::vector<size_t> rows = CentreMap(p.height, height);
  for (int y = 0; y < height; ++y) {
    const size_t row = p.bottom_up ? p.height - 1 - rows[y] : rows[y];
    const uint8_t* in = p.pixels.get() + row * p.stride;
    uint8_t* o = out.data() + size_t{3} * width * y;
    for (int x = 0; x < width; ++x, o += 3) {
      if (p.channels == 1) {
        std::memcpy(o, &p.palette[size_t{in[columns[x]]} * 3], 3);
      } else {
        const uint8_t* s = in + columns[x] * 3;
        if (p.bgr) {
          o[0] = s[2];
          o[1] = s[1];
          o[2] = s[0];
        } else {
          std::memcpy(o, s, 3);
        }
      }
    }
  }
  return out;
}

bool Encode(std::FILE* out, const std::vector<uint8_t>& rgb, int width,
            int height, int quality) {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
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
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pick_rows = argc == 7 && std::strcmp(argv[6], "--rows") == 0;
  if (argc != 6 && !pick_rows) {
    Fail("usage: pipeline_reference IN OUT W H QUALITY [--rows]");
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  const int quality = std::atoi(argv[5]);
  if (width <= 0 || height <= 0) Fail("bad size");
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) Fail("cannot open the input");
  uint8_t magic[2] = {0, 0};
  if (std::fread(magic, 1, 2, in) != 2) Fail("empty input");
  std::rewind(in);
  Picture picture;
  const bool read = magic[0] == 0xFF && magic[1] == 0xD8
                        ? DecodeJpeg(in, &picture)
                        : DecodeBmp(in, &picture, pick_rows ? height : 0);
  std::fclose(in);
  if (!read) Fail("cannot read the input");
  const std::vector<uint8_t> sampled = Sample(picture, width, height);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) Fail("cannot create the output");
  if (!Encode(out, sampled, width, height, quality) || std::fclose(out) != 0) {
    Fail("cannot write the output");
  }
  return 0;
}
