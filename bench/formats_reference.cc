// The floors of the converter's one-file job for every input it reads: each
// library called directly and nothing else, the output the very bytes the
// converter writes.
//
// With --filter nearest (the default) a picture is point-sampled at pixel
// centres, as `vistamorph-convert --filter nearest` does, each row the
// sampling takes gathered into the output as it comes: a JPEG (libjpeg), PNG
// (libspng), GIF (giflib) or PCX is decoded row by row up to its last
// sampled row, a BMP or a TIFF in strips (libtiff) reads only the rows or
// strips taken, and a WebP (libwebp), HEIC or AVIF (libheif) is decoded
// whole, as their libraries give no rows. With --filter lanczos3 the picture is
// decoded whole and resized by libzimg with the graph `vistamorph-convert
// --no-shrink-on-load` builds, its planes unpacked and packed by callbacks.
//
// The output is a JPEG (jpeg_set_defaults and jpeg_set_quality), an 8-bit
// RGB PNG at libspng's defaults or a lossy WebP, by its extension.
// Usage: formats_reference IN OUT W H QUALITY [--filter nearest|lanczos3]
#include <fcntl.h>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <spng.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zimg.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// After <cstdio>: libjpeg's header needs FILE and size_t.
#include <jpeglib.h>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "formats_reference: %s\n", what);
  std::exit(1);
}

// Target pixel x takes source pixel floor((2x + 1) * sw / (2 * dw)).
std::vector<int> CentreMap(int source, int target) {
  std::vector<int> map(target);
  for (int x = 0; x < target; ++x) {
    map[x] =
        static_cast<int>((int64_t{2} * x + 1) * source / (int64_t{2} * target));
  }
  return map;
}

// How a held row holds its pixels: only the pixels sampled are ever made
// RGB, as the converter gathers them.
enum class Layout {
  kRgb,      // red, green, blue
  kBgr,      // blue, green, red (BMP)
  kIndexed,  // one index a pixel into the palette (GIF, 8-bit BMP and PCX)
  kPlanar,   // a red, a green and a blue plane of `plane` bytes (PCX)
};

// Where a decoder puts the rows it gives. Sampling, a row taken is gathered
// into the output as soon as the next one is asked for, so that one row is
// held; filtering, every row is held; or a whole picture the decoder made
// itself is lent.
class Rows {
 public:
  // `whole`: every row is wanted and held.
  Rows(int out_width, int out_height, bool whole)
      : out_width_(out_width), out_height_(out_height), whole_(whole) {}

  void Begin(int width, int height) {
    Begin(width, height, Layout::kRgb, size_t{3} * width);
  }
  void Begin(int width, int height, Layout layout, size_t row_bytes,
             size_t plane = 0) {
    layout_ = layout;
    plane_ = plane;
    Size(width, height);
    stride_ = row_bytes;
    // Not zeroed: every held row is written by the decoder.
    held_.reset(new uint8_t[stride_ * (whole_ ? slots_ : 1)]);
    scratch_.resize(stride_);
  }
  // RGB rows decoded whole by the library, used where they lie.
  void Lend(int width, int height, const uint8_t* rows, size_t stride) {
    Size(width, height);
    lent_ = rows;
    stride_ = stride;
  }
  uint8_t* palette() { return palette_; }  // 256 RGB triples

  int width() const { return width_; }
  int height() const { return height_; }
  int last() const { return last_; }  // the last row wanted
  bool Wants(int y) const { return slot_[y] >= 0; }
  // Where row y goes: a throw-away line for a row not wanted.
  uint8_t* To(int y) {
    if (whole_) return held_.get() + stride_ * slot_[y];
    Flush();
    if (!Wants(y)) return scratch_.data();
    pending_ = y;
    return held_.get();
  }
  const uint8_t* Row(int y) const {
    return lent_ != nullptr ? lent_ + stride_ * y
                            : held_.get() + stride_ * slot_[y];
  }
  // The sampled picture, RGB rows of out_width, handed on.
  std::vector<uint8_t> Sampled() {
    if (lent_ != nullptr) {
      for (int y = 0; y < height_; ++y) {
        if (Wants(y)) Take(y, Row(y));
      }
    }
    Flush();
    return std::move(out_);
  }
  // The RGB of pixels `columns` of a row, one after another into `out`.
  void GatherFrom(const uint8_t* in, const int* columns, int count,
                  uint8_t* out) const {
    switch (layout_) {
      case Layout::kRgb:
        for (int i = 0; i < count; ++i, out += 3) {
          std::memcpy(out, in + size_t{3} * columns[i], 3);
        }
        break;
      case Layout::kBgr:
        for (int i = 0; i < count; ++i, out += 3) {
          const uint8_t* p = in + size_t{3} * columns[i];
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
        }
        break;
      case Layout::kIndexed:
        for (int i = 0; i < count; ++i, out += 3) {
          std::memcpy(out, palette_ + 3 * in[columns[i]], 3);
        }
        break;
      case Layout::kPlanar:
        for (int i = 0; i < count; ++i, out += 3) {
          out[0] = in[columns[i]];
          out[1] = in[plane_ + columns[i]];
          out[2] = in[2 * plane_ + columns[i]];
        }
        break;
    }
  }
  // Pixels [left, right) of row y into three planes.
  void Split(int y, unsigned left, unsigned right, uint8_t* r, uint8_t* g,
             uint8_t* b) const {
    const uint8_t* in = Row(y);
    switch (layout_) {
      case Layout::kRgb:
        for (unsigned x = left; x < right; ++x) {
          r[x] = in[3 * x], g[x] = in[3 * x + 1], b[x] = in[3 * x + 2];
        }
        break;
      case Layout::kBgr:
        for (unsigned x = left; x < right; ++x) {
          r[x] = in[3 * x + 2], g[x] = in[3 * x + 1], b[x] = in[3 * x];
        }
        break;
      case Layout::kIndexed:
        for (unsigned x = left; x < right; ++x) {
          const uint8_t* c = palette_ + 3 * in[x];
          r[x] = c[0], g[x] = c[1], b[x] = c[2];
        }
        break;
      case Layout::kPlanar:
        for (unsigned x = left; x < right; ++x) {
          r[x] = in[x], g[x] = in[plane_ + x], b[x] = in[2 * plane_ + x];
        }
        break;
    }
  }

 private:
  void Size(int width, int height) {
    width_ = width;
    height_ = height;
    slot_.assign(height, -1);
    slots_ = 0;
    if (whole_) {
      for (int y = 0; y < height; ++y) slot_[y] = slots_++;
      last_ = height - 1;
      return;
    }
    // slot_: the first output row that takes the row; count_: how many.
    count_.assign(height, 0);
    const std::vector<int> taken = CentreMap(height, out_height_);
    for (int t = 0; t < out_height_; ++t) {
      const int y = taken[t];
      if (slot_[y] < 0) slot_[y] = t;
      ++count_[y];
      last_ = std::max(last_, y);
    }
    columns_ = CentreMap(width, out_width_);
    out_.resize(size_t{3} * out_width_ * out_height_);
  }
  // Row y's pixels into every output row that takes it.
  void Take(int y, const uint8_t* row) {
    const size_t out_stride = size_t{3} * out_width_;
    uint8_t* first = out_.data() + out_stride * slot_[y];
    GatherFrom(row, columns_.data(), out_width_, first);
    for (int k = 1; k < count_[y]; ++k) {
      std::memcpy(first + out_stride * k, first, out_stride);
    }
  }
  void Flush() {
    if (pending_ >= 0) Take(pending_, held_.get());
    pending_ = -1;
  }

  int out_width_;
  int out_height_;
  bool whole_;
  std::vector<int> count_;
  std::vector<int> columns_;
  std::vector<uint8_t> out_;
  int pending_ = -1;  // the row held, to be gathered
  int width_ = 0;
  int height_ = 0;
  int last_ = -1;
  int slots_ = 0;
  std::vector<int> slot_;
  std::unique_ptr<uint8_t[]> held_;
  std::vector<uint8_t> scratch_;
  const uint8_t* lent_ = nullptr;
  size_t stride_ = 0;
  Layout layout_ = Layout::kRgb;
  size_t plane_ = 0;
  uint8_t palette_[256 * 3] = {};
};

// The whole file mapped: the pages a decoder never reads are never read.
struct Mapped {
  explicit Mapped(const char* path) {
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
      Fail("cannot open the input");
    }
    size = static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED) Fail("cannot map the input");
    data = static_cast<const uint8_t*>(p);
  }
  ~Mapped() { munmap(const_cast<uint8_t*>(data), size); }
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// ---------------------------------------------------------------- JPEG

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

bool DecodeJpeg(const char* path, Rows* rows) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = ErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  rows->Begin(static_cast<int>(cinfo.output_width),
              static_cast<int>(cinfo.output_height));
  while (static_cast<int>(cinfo.output_scanline) <= rows->last()) {
    JSAMPROW row = rows->To(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_abort_decompress(&cinfo);  // the rows after the last are not wanted
  jpeg_destroy_decompress(&cinfo);
  std::fclose(in);
  return true;
}

// ---------------------------------------------------------------- PNG

bool DecodePng(const char* path, Rows* rows) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, in);
  spng_ihdr ihdr;
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0;
  if (ok) {
    rows->Begin(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
    ok = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8,
                           SPNG_DECODE_PROGRESSIVE) == 0;
  }
  const size_t stride = size_t{3} * rows->width();
  if (ok && ihdr.interlace_method != 0) {
    // Interlaced rows come in passes: the whole picture is held.
    std::vector<uint8_t> all(stride * rows->height());
    int error = 0;
    spng_row_info info;
    while (error == 0 && spng_get_row_info(ctx, &info) == 0) {
      error = spng_decode_row(ctx, all.data() + stride * info.row_num, stride);
    }
    ok = error == SPNG_EOI;
    for (int y = 0; ok && y < rows->height(); ++y) {
      if (rows->Wants(y)) std::memcpy(rows->To(y), &all[stride * y], stride);
    }
  } else {
    for (int y = 0; ok && y <= rows->last(); ++y) {
      const int error = spng_decode_row(ctx, rows->To(y), stride);
      ok = error == 0 || (error == SPNG_EOI && y == rows->height() - 1);
    }
  }
  spng_ctx_free(ctx);
  std::fclose(in);
  return ok;
}

// ---------------------------------------------------------------- GIF

// The first frame, over the whole screen as the benchmark's GIFs are; its
// transparent index white, as the converter shows it.
bool DecodeGif(const char* path, Rows* rows) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path, &error);
  if (gif == nullptr) return false;
  int transparent = -1;
  GifRecordType record;
  bool ok = false;
  while (DGifGetRecordType(gif, &record) == GIF_OK) {
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      GraphicsControlBlock control;
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparent = control.TransparentColor;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) break;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
      break;
    const GifImageDesc& frame = gif->Image;
    if (frame.Left != 0 || frame.Top != 0 || frame.Width != gif->SWidth ||
        frame.Height != gif->SHeight) {
      Fail("the floor reads GIFs whose first frame covers the screen");
    }
    const ColorMapObject* map =
        frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    rows->Begin(frame.Width, frame.Height, Layout::kIndexed,
                static_cast<size_t>(frame.Width));
    uint8_t* rgb = rows->palette();
    for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
      rgb[3 * i] = map->Colors[i].Red;
      rgb[3 * i + 1] = map->Colors[i].Green;
      rgb[3 * i + 2] = map->Colors[i].Blue;
    }
    if (transparent >= 0 && transparent < 256) {
      std::memset(rgb + 3 * transparent, 0xFF, 3);
    }
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    ok = true;
    for (int pass = 0; ok && pass < passes; ++pass) {
      const int step = frame.Interlace ? kStep[pass] : 1;
      for (int y = frame.Interlace ? kStart[pass] : 0; ok && y < frame.Height;
           y += step) {
        if (!frame.Interlace && y > rows->last()) break;
        ok = DGifGetLine(gif, rows->To(y), frame.Width) == GIF_OK;
      }
    }
    break;
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// ---------------------------------------------------------------- BMP

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// An open file read at given places (pread): only the bytes asked for.
struct File {
  explicit File(const char* path) : fd(open(path, O_RDONLY)) {
    if (fd < 0) Fail("cannot open the input");
  }
  ~File() { close(fd); }
  bool At(uint64_t offset, void* to, size_t size) const {
    return pread(fd, to, size, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(size);
  }
  int fd;
};

// Uncompressed 24-bit and 8-bit BMPs: each row taken read alone where it
// lies, as the converter's sampled read does; the rest is never read.
bool DecodeBmp(const char* path, Rows* rows) {
  const File file(path);
  uint8_t h[54];
  if (!file.At(0, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return false;
  const uint32_t offset = Le32(h + 10);
  const uint32_t info_size = Le32(h + 14);
  const int32_t width = static_cast<int32_t>(Le32(h + 18));
  const int32_t height = static_cast<int32_t>(Le32(h + 22));
  const int bits = Le16(h + 28);
  if (Le32(h + 30) != 0 || width <= 0 || height == 0 ||
      (bits != 24 && bits != 8)) {
    return false;
  }
  const int rows_count = height < 0 ? -height : height;
  const size_t stride =
      (size_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  rows->Begin(width, rows_count, bits == 8 ? Layout::kIndexed : Layout::kBgr,
              stride);
  if (bits == 8) {
    uint32_t colors = Le32(h + 46);
    if (colors == 0 || colors > 256) colors = 256;
    uint8_t table[256 * 4];
    if (!file.At(14 + info_size, table, colors * 4)) return false;
    for (uint32_t i = 0; i < colors; ++i) {
      rows->palette()[3 * i] = table[i * 4 + 2];
      rows->palette()[3 * i + 1] = table[i * 4 + 1];
      rows->palette()[3 * i + 2] = table[i * 4];
    }
  }
  // Each row read straight into its place, as the file holds it.
  for (int y = 0; y < rows_count; ++y) {
    if (!rows->Wants(y)) continue;
    const uint64_t row = height > 0 ? rows_count - 1 - y : y;
    if (!file.At(offset + row * stride, rows->To(y), stride)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- PCX

// 8-bit pictures of one plane (the palette at the end, marker 12) or three
// (red, green, blue), run-length coded; runs may go on into the next row.
// The data is read in chunks up to the last sampled row.
bool DecodePcx(const char* path, Rows* rows) {
  const File file(path);
  uint8_t h[128];
  if (!file.At(0, h, sizeof h) || h[0] != 0x0A || h[2] != 1 || h[3] != 8) {
    return false;
  }
  const int width = Le16(h + 8) - Le16(h + 4) + 1;
  const int height = Le16(h + 10) - Le16(h + 6) + 1;
  const int planes = h[65];
  const int bpl = Le16(h + 66);
  if (width <= 0 || height <= 0 || bpl < width ||
      (planes != 1 && planes != 3)) {
    return false;
  }
  const size_t line_bytes = size_t{static_cast<unsigned>(planes)} * bpl;
  rows->Begin(width, height, planes == 1 ? Layout::kIndexed : Layout::kPlanar,
              line_bytes, static_cast<size_t>(bpl));
  if (planes == 1) {
    uint8_t palette[769];
    struct stat st;
    if (fstat(file.fd, &st) != 0 || st.st_size < 128 + 769 ||
        !file.At(static_cast<uint64_t>(st.st_size) - 769, palette, 769) ||
        palette[0] != 12) {
      return false;
    }
    std::memcpy(rows->palette(), palette + 1, 768);
  }
  // Each row decoded straight into its place, planes as the file holds
  // them; the data read in chunks up to the last sampled row.
  std::vector<uint8_t> chunk(size_t{1} << 16);
  uint64_t next = 128;  // the file's next byte not yet read
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  int count = -1;  // a run's count byte read, its value not yet
  size_t run = 0;  // bytes of a run still to give, into the next row
  uint8_t value = 0;
  for (int y = 0; y <= rows->last(); ++y) {
    uint8_t* line = rows->To(y);
    size_t i = std::min(run, line_bytes);
    std::memset(line, value, i);
    run -= i;
    while (i < line_bytes) {
      if (p == end) {
        const ssize_t n = pread(file.fd, chunk.data(), chunk.size(),
                                static_cast<off_t>(next));
        if (n <= 0) return false;
        next += static_cast<uint64_t>(n);
        p = chunk.data();
        end = p + n;
      }
      if (count >= 0) {  // the value of a run whose count came last
        const size_t n = std::min<size_t>(count, line_bytes - i);
        std::memset(line + i, *p, n);
        i += n;
        run = count - n;
        value = *p++;
        count = -1;
        continue;
      }
      // Literal bytes up to the next count byte, the row's end or the
      // chunk's.
      const uint8_t* const stop =
          p + std::min<size_t>(static_cast<size_t>(end - p), line_bytes - i);
      uint8_t* o = line + i;
      while (p < stop && *p < 0xC0) *o++ = *p++;
      i = static_cast<size_t>(o - line);
      if (p < stop) count = *p++ & 0x3F;
    }
  }
  return true;
}

// ---------------------------------------------------------------- WebP

struct WebpRows {
  uint8_t* rgb = nullptr;
  ~WebpRows() { WebPFree(rgb); }
};

bool DecodeWebp(const Mapped& file, WebpRows* held, Rows* rows) {
  int width = 0, height = 0;
  held->rgb = WebPDecodeRGB(file.data, file.size, &width, &height);
  if (held->rgb == nullptr) return false;
  rows->Lend(width, height, held->rgb, size_t{3} * width);
  return true;
}

// ---------------------------------------------------------------- TIFF

// RGB pages of 8-bit samples in strips, top to bottom, as the benchmark's
// TIFFs are: only the strips that hold a sampled row are decoded.
bool DecodeTiff(const char* path, Rows* rows) {
  TIFF* tiff = TIFFOpen(path, "r");
  if (tiff == nullptr) return false;
  uint32_t width = 0, height = 0, per_strip = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, extra = 0;
  uint16_t* extra_types = nullptr;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &per_strip);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  if (TIFFIsTiled(tiff) || bits != 8 || samples != 3 || extra != 0 ||
      photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
      orientation != ORIENTATION_TOPLEFT || width == 0 || height == 0) {
    Fail("the floor reads top-down RGB TIFFs of 8-bit samples in strips");
  }
  per_strip = std::min(per_strip, height);
  rows->Begin(static_cast<int>(width), static_cast<int>(height));
  const size_t stride = size_t{3} * width;
  std::vector<uint8_t> strip(stride * per_strip);
  bool ok = true;
  for (uint32_t first = 0; ok && first < height; first += per_strip) {
    const uint32_t count = std::min(per_strip, height - first);
    bool wanted = false;
    for (uint32_t y = first; y < first + count; ++y) {
      wanted = wanted || rows->Wants(static_cast<int>(y));
    }
    if (!wanted) continue;
    ok = TIFFReadEncodedStrip(tiff, first / per_strip, strip.data(),
                              static_cast<tmsize_t>(stride * count)) >= 0;
    for (uint32_t y = first; ok && y < first + count; ++y) {
      if (!rows->Wants(static_cast<int>(y))) continue;
      std::memcpy(rows->To(static_cast<int>(y)), &strip[stride * (y - first)],
                  stride);
    }
  }
  TIFFClose(tiff);
  return ok;
}

// ---------------------------------------------------------------- HEIC, AVIF

struct HeifRows {
  heif_context* context = nullptr;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  ~HeifRows() {
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
  }
};

// The primary picture, turned and cropped as the file says, 8-bit RGB: the
// converter's call, for a picture without alpha.
bool DecodeHeif(const char* path, HeifRows* held, Rows* rows) {
  held->context = heif_context_alloc();
  if (heif_context_read_from_file(held->context, path, nullptr).code !=
          heif_error_Ok ||
      heif_context_get_primary_image_handle(held->context, &held->handle)
              .code != heif_error_Ok) {
    return false;
  }
  if (heif_image_handle_has_alpha_channel(held->handle)) {
    Fail("the floor reads HEIF pictures without alpha");
  }
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  const heif_error error =
      heif_decode_image(held->handle, &held->image, heif_colorspace_RGB,
                        heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  if (error.code != heif_error_Ok) return false;
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(
      held->image, heif_channel_interleaved, &stride);
  if (plane == nullptr) return false;
  rows->Lend(heif_image_get_width(held->image, heif_channel_interleaved),
             heif_image_get_height(held->image, heif_channel_interleaved),
             plane, static_cast<size_t>(stride));
  return true;
}

// ---------------------------------------------------------------- resizing

// zimg's lines of three planes, a circle of mask + 1 of them.
struct Planes {
  Planes(int width, int height, unsigned lines)
      : stride((size_t(width) + 63) / 64 * 64),
        mask(zimg_select_buffer_mask(lines)),
        plane_bytes((mask == ZIMG_BUFFER_MAX ? size_t(height) : mask + 1) *
                    stride),
        block(static_cast<uint8_t*>(std::aligned_alloc(64, 3 * plane_bytes))) {
    if (block == nullptr) Fail("out of memory");
  }
  ~Planes() { std::free(block); }
  uint8_t* Line(int p, unsigned i) const {
    return block + p * plane_bytes + (i & mask) * stride;
  }
  template <typename Buffer>
  Buffer Describe() const {
    Buffer b{};
    b.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; ++p) {
      b.plane[p].data = Line(p, 0);
      b.plane[p].stride = static_cast<ptrdiff_t>(stride);
      b.plane[p].mask = mask;
    }
    return b;
  }
  size_t stride;
  unsigned mask;
  size_t plane_bytes;
  uint8_t* block;
};

struct Unpacking {
  const Rows* from;
  const Planes* planes;
};

struct Packing {
  uint8_t* to;
  size_t stride;
  const Planes* planes;
};

int Unpack(void* user, unsigned i, unsigned left, unsigned right) {
  const Unpacking& u = *static_cast<const Unpacking*>(user);
  u.from->Split(static_cast<int>(i), left, right, u.planes->Line(0, i),
                u.planes->Line(1, i), u.planes->Line(2, i));
  return 0;
}

int Pack(void* user, unsigned i, unsigned left, unsigned right) {
  const Packing& u = *static_cast<const Packing*>(user);
  uint8_t* p = u.to + u.stride * i + size_t{3} * left;
  const uint8_t* r = u.planes->Line(0, i);
  const uint8_t* g = u.planes->Line(1, i);
  const uint8_t* b = u.planes->Line(2, i);
  for (unsigned x = left; x < right; ++x, p += 3) {
    p[0] = r[x];
    p[1] = g[x];
    p[2] = b[x];
  }
  return 0;
}

zimg_image_format Format(int width, int height) {
  zimg_image_format f;
  zimg_image_format_default(&f, ZIMG_API_VERSION);
  f.width = static_cast<unsigned>(width);
  f.height = static_cast<unsigned>(height);
  f.pixel_type = ZIMG_PIXEL_BYTE;
  f.color_family = ZIMG_COLOR_RGB;
  f.matrix_coefficients = ZIMG_MATRIX_RGB;
  f.pixel_range = ZIMG_RANGE_FULL;
  f.depth = 8;
  return f;
}

// Lanczos3 over the whole picture, rounded to the nearest level.
std::vector<uint8_t> Lanczos3(const Rows& p, int width, int height) {
  zimg_image_format in = Format(p.width(), p.height());
  in.active_region.left = 0;
  in.active_region.top = 0;
  in.active_region.width = p.width();
  in.active_region.height = p.height();
  const zimg_image_format out = Format(width, height);
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.dither_type = ZIMG_DITHER_NONE;
  params.resample_filter = ZIMG_RESIZE_LANCZOS;
  params.filter_param_a = 3;
  zimg_filter_graph* graph = zimg_filter_graph_build(&in, &out, &params);
  size_t tmp_size = 0;
  unsigned in_lines = 0, out_lines = 0;
  if (graph == nullptr ||
      zimg_filter_graph_get_tmp_size(graph, &tmp_size) != 0 ||
      zimg_filter_graph_get_input_buffering(graph, &in_lines) != 0 ||
      zimg_filter_graph_get_output_buffering(graph, &out_lines) != 0) {
    Fail("zimg cannot make the graph");
  }
  std::vector<uint8_t> rgb(size_t{3} * width * height);
  const Planes src(p.width(), p.height(), in_lines);
  const Planes dst(width, height, out_lines);
  void* tmp = std::aligned_alloc(64, (tmp_size + 63) / 64 * 64 + 64);
  Unpacking unpack{&p, &src};
  Packing pack{rgb.data(), size_t{3} * width, &dst};
  const zimg_image_buffer_const src_buffer =
      src.Describe<zimg_image_buffer_const>();
  const zimg_image_buffer dst_buffer = dst.Describe<zimg_image_buffer>();
  if (tmp == nullptr ||
      zimg_filter_graph_process(graph, &src_buffer, &dst_buffer, tmp, Unpack,
                                &unpack, Pack, &pack) != ZIMG_ERROR_SUCCESS) {
    Fail("zimg cannot resize");
  }
  std::free(tmp);
  zimg_filter_graph_free(graph);
  return rgb;
}

// ---------------------------------------------------------------- encoding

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

bool Starts(const Mapped& file, size_t at, const char* magic) {
  const size_t n = std::strlen(magic);
  return file.size >= at + n && std::memcmp(file.data + at, magic, n) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool lanczos = false;
  if (argc == 8 && std::strcmp(argv[6], "--filter") == 0) {
    lanczos = std::strcmp(argv[7], "lanczos3") == 0;
    if (!lanczos && std::strcmp(argv[7], "nearest") != 0) Fail("bad filter");
  } else if (argc != 6) {
    Fail(
        "usage: formats_reference IN OUT W H QUALITY "
        "[--filter nearest|lanczos3]");
  }
  const char* path = argv[1];
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  const int quality = std::atoi(argv[5]);
  if (width <= 0 || height <= 0) Fail("bad size");
  // The rows as the decoders give them, and what some of them lend.
  Rows rows(width, height, lanczos);
  WebpRows webp;
  HeifRows heif;
  bool read = false;
  {
    const Mapped file(path);
    const uint8_t* b = file.data;
    if (file.size > 2 && b[0] == 0xFF && b[1] == 0xD8) {
      read = DecodeJpeg(path, &rows);
    } else if (Starts(file, 0, "\x89PNG")) {
      read = DecodePng(path, &rows);
    } else if (Starts(file, 0, "GIF8")) {
      read = DecodeGif(path, &rows);
    } else if (Starts(file, 0, "BM")) {
      read = DecodeBmp(path, &rows);
    } else if (Starts(file, 0, "RIFF") && Starts(file, 8, "WEBP")) {
      read = DecodeWebp(file, &webp, &rows);
    } else if (Starts(file, 0, "II*") || Starts(file, 0, "MM\0*")) {
      read = DecodeTiff(path, &rows);
    } else if (Starts(file, 4, "ftyp")) {
      read = DecodeHeif(path, &heif, &rows);
    } else if (b[0] == 0x0A) {
      read = DecodePcx(path, &rows);
    }
    if (!read) Fail("cannot read the input");
  }
  const std::vector<uint8_t> resized =
      lanczos ? Lanczos3(rows, width, height) : rows.Sampled();
  const std::string out_name = argv[2];
  const std::vector<uint8_t> out =
      EndsWith(out_name, ".png") ? EncodePng(resized, width, height)
      : EndsWith(out_name, ".webp")
          ? EncodeWebp(resized, width, height, quality)
          : EncodeJpeg(resized, width, height, quality);
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr ||
      std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    Fail("cannot write the output");
  }
  return 0;
}
