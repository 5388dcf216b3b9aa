// The save path on pictures the fuzzer makes: a bitmap of its chosen size,
// format (1, 4, 8, 15, 16, 24 and 32 bits, palettes, device pixels) and pixel
// bytes, saved as a JPEG at its chosen quality and as a BMP into memory
// streams, as the picture saver writes them.
//
// The JPEG must be the bytes libjpeg itself makes from the same picture's
// 24-bit rows with the same settings, those rows must hold the colours the
// source pixels name, and the file must decode again at its size. The BMP must
// read back as the same header, colour table and pixel bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/stream.h"
#include "platform/gfx/surface.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

using vistamorph::Bitmap;
using vistamorph::MemoryStream;
using vistamorph::PixelFormat;

// Work per run, not a limit of the program: the sizes that matter are the
// small ones around block and row-padding edges and the widths around
// libjpeg's largest side, which fit in this many pixels.
constexpr int64_t kMaxPixels = 1 << 16;
constexpr int32_t kMaxSide = JPEG_MAX_DIMENSION + 100;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct Settings {
  int quality;
  bool grayscale;
  bool progressive;
};

// Libjpeg with an error exit that jumps back and warnings counted.
struct Library {
  jpeg_error_mgr err;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Library*>(cinfo->err)->jump, 1);
}

void Quiet(j_common_ptr, int level) {
  (void)level;  // warnings stay counted in num_warnings
}

void InitLibrary(Library& library) {
  jpeg_std_error(&library.err);
  library.err.error_exit = JumpOut;
  library.err.emit_message = Quiet;
}

// Libjpeg's own encoding of top-down 24-bit rows (blue, green, red) with the
// saver's settings; false when libjpeg refuses the picture. Only trivial
// locals: the error exit jumps over this frame.
bool EncodeRows(uint8_t* const* rows, uint32_t width, uint32_t height,
                const Settings& settings, uint8_t** out,
                unsigned long* out_size) {
  Library library;
  InitLibrary(library);
  jpeg_compress_struct c;
  c.err = &library.err;
  jpeg_create_compress(&c);
  if (setjmp(library.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_mem_dest(&c, out, out_size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, settings.quality, TRUE);
  if (settings.grayscale) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  if (settings.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = rows[c.next_scanline];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// Decodes a whole JPEG; false on an error or a warning, or when the size or
// the component count is not the one given.
bool DecodesAs(const uint8_t* bytes, size_t size, uint32_t width,
               uint32_t height, int components, uint8_t* row) {
  Library library;
  InitLibrary(library);
  jpeg_decompress_struct d;
  d.err = &library.err;
  jpeg_create_decompress(&d);
  if (setjmp(library.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, bytes, size);
  bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK &&
            d.image_width == width && d.image_height == height &&
            d.num_components == components;
  if (ok) {
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW rows[1] = {row};
      jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    ok = library.err.num_warnings == 0;
  }
  jpeg_destroy_decompress(&d);
  return ok;
}

// A side of the chosen kind (0 to 7): mostly small, sometimes up to 300, and
// one time in eight around libjpeg's largest side when `room` leaves space
// for it (such a row costs as much as a hundred small pictures).
int32_t Side(FuzzedDataProvider& in, int kind, int64_t room) {
  const int32_t most = static_cast<int32_t>(std::min<int64_t>(room, kMaxSide));
  if (kind == 7 && most >= JPEG_MAX_DIMENSION - 16)
    return in.ConsumeIntegralInRange<int32_t>(JPEG_MAX_DIMENSION - 16, most);
  if (kind >= 5)
    return in.ConsumeIntegralInRange<int32_t>(1, std::min(most, 300));
  return in.ConsumeIntegralInRange<int32_t>(1, std::min(most, 64));
}

struct Picture {
  std::unique_ptr<Bitmap> bitmap;
  bool device = false;
};

// A bitmap of the chosen format with the chosen palette, every row byte
// (padding included) taken in turn from the rest of the input.
Picture MakePicture(FuzzedDataProvider& in) {
  static constexpr PixelFormat kFormats[] = {
      PixelFormat::Bits1,  PixelFormat::Bits4,  PixelFormat::Bits8,
      PixelFormat::Bits15, PixelFormat::Bits16, PixelFormat::Bits24,
      PixelFormat::Bits32, PixelFormat::Device};
  Picture picture;
  const PixelFormat format = in.PickValueInArray(kFormats);
  const uint8_t shape = in.ConsumeIntegral<uint8_t>();
  const int32_t width = Side(in, shape & 7, kMaxPixels);
  const int32_t height = Side(in, (shape >> 3) & 7, kMaxPixels / width);
  picture.device = format == PixelFormat::Device;
  picture.bitmap = picture.device
                       ? vistamorph::NewBitmap(width, height)
                       : vistamorph::NewDibBitmap(width, height, format);
  Bitmap& bitmap = *picture.bitmap;
  Check(!bitmap.IsEmpty(), "a small bitmap was not made");
  for (int i = 0; i < bitmap.ColorCount() && in.remaining_bytes() >= 3; ++i) {
    bitmap.SetPaletteEntry(i, in.ConsumeIntegralInRange<uint32_t>(0, 0xFFFFFF));
  }
  const std::vector<uint8_t> pattern = in.ConsumeRemainingBytes<uint8_t>();
  if (pattern.empty()) return picture;
  size_t next = 0;
  auto fill = [&](uint8_t* row, int64_t bytes) {
    while (bytes > 0) {
      const size_t n =
          std::min(static_cast<size_t>(bytes), pattern.size() - next);
      std::memcpy(row, pattern.data() + next, n);
      row += n;
      bytes -= static_cast<int64_t>(n);
      next = next + n == pattern.size() ? 0 : next + n;
    }
  };
  if (picture.device) {
    vistamorph::gfx::Surface* surface = bitmap.GetSurface();
    Check(surface != nullptr, "no device surface");
    const int64_t stride = surface->View().layout.stride;
    for (int32_t y = 0; y < height; ++y)
      fill(surface->Bits() + y * stride, stride);
  } else {
    for (int32_t y = 0; y < height; ++y)
      fill(bitmap.ScanLine(y), bitmap.ScanLineSize());
  }
  return picture;
}

// v of `max` widened to 8 bits, rounded.
uint32_t Widen(uint32_t v, uint32_t max) { return (v * 255 + max / 2) / max; }

// The blue, green, red bytes pixel (x, y) of the source stands for.
void ExpectedPixel(Picture& picture, int32_t x, int32_t y, uint8_t* bgr) {
  Bitmap& bitmap = *picture.bitmap;
  if (picture.device) {
    const vistamorph::gfx::Surface& s = *bitmap.GetSurface();
    std::memcpy(bgr, s.Bits() + y * s.View().layout.stride + 4 * x, 3);
    return;
  }
  const uint8_t* row = bitmap.ScanLine(y);
  const uint8_t* table = bitmap.DibHeader() + vistamorph::kInfoHeaderSize;
  switch (bitmap.GetPixelFormat()) {
    case PixelFormat::Bits1:
      std::memcpy(bgr, table + 4 * ((row[x / 8] >> (7 - x % 8)) & 1), 3);
      return;
    case PixelFormat::Bits4:
      std::memcpy(bgr, table + 4 * ((row[x / 2] >> (x % 2 ? 0 : 4)) & 15), 3);
      return;
    case PixelFormat::Bits8:
      std::memcpy(bgr, table + 4 * row[x], 3);
      return;
    case PixelFormat::Bits15:
    case PixelFormat::Bits16: {
      const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      const bool five_six_five = bitmap.GetPixelFormat() == PixelFormat::Bits16;
      bgr[0] = static_cast<uint8_t>(Widen(v & 31, 31));
      bgr[1] = static_cast<uint8_t>(five_six_five ? Widen((v >> 5) & 63, 63)
                                                  : Widen((v >> 5) & 31, 31));
      bgr[2] = static_cast<uint8_t>(five_six_five ? Widen(v >> 11, 31)
                                                  : Widen((v >> 10) & 31, 31));
      return;
    }
    case PixelFormat::Bits24:
      std::memcpy(bgr, row + 3 * x, 3);
      return;
    default:  // 32 bits: the fourth byte is not colour
      std::memcpy(bgr, row + 4 * x, 3);
      return;
  }
}

// The codec's JPEG of the picture: libjpeg's bytes for the picture's 24-bit
// rows, or nothing at all when libjpeg refuses the size.
void CheckJpeg(Picture& picture, const Settings& settings) {
  Bitmap& source = *picture.bitmap;
  const int32_t width = source.Width();
  const int32_t height = source.Height();

  auto codec = vistamorph::NewJpegCodec();
  codec->AssignBitmap(&source);
  codec->Quality = static_cast<uint8_t>(settings.quality);
  codec->Grayscale = settings.grayscale;
  codec->ProgressiveEncoding = settings.progressive;
  MemoryStream saved;
  bool refused = false;
  try {
    codec->SaveToStream(saved);
  } catch (const vistamorph::JpegError&) {
    refused = true;
  }
  const bool too_big =
      width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION;
  Check(refused == too_big, too_big ? "an oversized JPEG was written"
                                    : "a JPEG of a fine size was refused");
  if (refused) {
    Check(saved.Size() == 0, "a refused JPEG left bytes in the stream");
    Check(!codec->Data().bytes, "a refused JPEG is held as bytes");
    return;
  }

  // The 24-bit rows, as the program converts the picture.
  Bitmap rows;
  Check(rows.Assign(&source), "no copy of the picture");
  rows.SetPixelFormat(PixelFormat::Bits24);
  Check(rows.GetPixelFormat() == PixelFormat::Bits24 && rows.Width() == width &&
            rows.Height() == height,
        "no 24-bit copy of the picture");
  std::vector<uint8_t*> row_pointers(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = rows.ScanLine(y);
    row_pointers[static_cast<size_t>(y)] = row;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t expected[3];
      ExpectedPixel(picture, x, y, expected);
      Check(std::memcmp(row + 3 * x, expected, 3) == 0,
            "a 24-bit pixel is not the colour of its source pixel");
    }
  }

  uint8_t* reference = nullptr;
  unsigned long reference_size = 0;
  Check(EncodeRows(row_pointers.data(), static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height), settings, &reference,
                   &reference_size),
        "libjpeg refused a picture the codec encoded");
  const bool same = static_cast<int64_t>(reference_size) == saved.Size() &&
                    std::memcmp(reference, saved.Memory(), reference_size) == 0;
  std::free(reference);
  Check(same, "the JPEG is not libjpeg's encoding of the picture");

  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  Check(DecodesAs(saved.Memory(), static_cast<size_t>(saved.Size()),
                  static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                  settings.grayscale ? 1 : 3, row.data()),
        "the JPEG does not decode at its size");
}

// The BMP file reads back as the same picture, byte for byte.
void CheckBmp(Bitmap& bitmap) {
  MemoryStream saved;
  bitmap.SaveToStream(saved);
  Check(saved.Size() > 54, "no BMP written");
  Check(bitmap.Storage() == vistamorph::BitmapStorage::Dib,
        "saving left the picture off its pixel block");
  const uint8_t* header = bitmap.DibHeader();
  const int bits = header[14] | (header[15] << 8);
  uint32_t compression;
  std::memcpy(&compression, header + 16, 4);
  const int64_t table = bits <= 8 ? int64_t{4} << bits
                        : compression == vistamorph::gfx::kCompressionBitFields
                            ? 12
                            : 0;
  Check(saved.Size() == 54 + table + bitmap.DibSize(), "BMP of the wrong size");
  saved.SetPosition(0);
  Bitmap back;
  back.LoadFromStream(saved);
  Check(!back.IsEmpty(), "a written BMP does not read back");
  Check(back.Width() == bitmap.Width() && back.Height() == bitmap.Height() &&
            back.DibSize() == bitmap.DibSize(),
        "the BMP reads back at another size");
  Check(std::memcmp(back.DibHeader(), header,
                    static_cast<size_t>(vistamorph::kInfoHeaderSize + table)) ==
            0,
        "the BMP's header or colour table changed");
  Check(std::memcmp(back.DibBits(), bitmap.DibBits(),
                    static_cast<size_t>(bitmap.DibSize())) == 0,
        "the BMP's pixels changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Settings settings;
  // The saver keeps the low 8 bits of the quality text's number.
  settings.quality = in.ConsumeIntegral<uint8_t>();
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  settings.grayscale = flags & 1;
  settings.progressive = flags & 2;
  Picture picture = MakePicture(in);
  CheckJpeg(picture, settings);
  CheckBmp(*picture.bitmap);
  return 0;
}
