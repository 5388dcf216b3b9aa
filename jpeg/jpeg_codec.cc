#include "jpeg/jpeg_codec.h"

#include <jerror.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "jpeg/jpeg_glue.h"

namespace vistamorph {
namespace {

// Libjpeg hands out blue-green-red rows itself where it can; otherwise the
// codec swaps red and blue in each row.
#ifdef JCS_EXTENSIONS
constexpr bool kLibraryBgr = true;
constexpr J_COLOR_SPACE kBgrSpace = JCS_EXT_BGR;
#else
constexpr bool kLibraryBgr = false;
constexpr J_COLOR_SPACE kBgrSpace = JCS_RGB;
#endif

constexpr int kDesiredColors = 236;  // leaves room for the system's colours
constexpr int kMaxRowsPerCall = 16;

void NoProgress(JpegCodec&, const Rect&) {}
void NoLibraryProgress(jpeg_common_struct*) {}

// Releases the context when the operation's frame ends. No longjmp ever
// crosses such a frame: they all land in the guarded functions below it.
class ContextGuard {
 public:
  explicit ContextGuard(JpegContext& context) : context_(context) {}
  ~ContextGuard() { ReleaseContext(context_); }
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

 private:
  JpegContext& context_;
};

void SwapRedBlue(uint8_t* row, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, row += 3) std::swap(row[0], row[2]);
}

// A palette made from libjpeg's colour map: trivially destructible, so it may
// live in a guarded function.
struct FixedPalette {
  int count;
  Color colors[256];  // 0x00BBGGRR
};

void ApplyPalette(Bitmap& bitmap, const Color* colors, int count) {
  for (int i = 0; i < count; ++i) {
    const Color c = colors[i];
    const uint32_t red = c & 0xFF;
    const uint32_t green = (c >> 8) & 0xFF;
    const uint32_t blue = (c >> 16) & 0xFF;
    bitmap.SetPaletteEntry(i, (red << 16) | (green << 8) | blue);
  }
}

void PaletteFromColormap(j_decompress_ptr d, FixedPalette& palette) {
  palette.count = std::clamp(d->actual_number_of_colors, 0, 256);
  // A map of fewer than three rows (gray, or an unknown two-channel space)
  // is read as gray.
  const bool gray =
      d->out_color_space == JCS_GRAYSCALE || d->out_color_components < 3;
  const ColormapRows rows = ColormapRowsFor(d->out_color_space);
  for (int i = 0; i < palette.count; ++i) {
    uint32_t red, green, blue;
    if (gray) {
      red = green = blue = GETJSAMPLE(d->colormap[0][i]);
    } else {
      red = GETJSAMPLE(d->colormap[rows.red][i]);
      green = GETJSAMPLE(d->colormap[rows.green][i]);
      blue = GETJSAMPLE(d->colormap[rows.blue][i]);
    }
    palette.colors[i] = red | (green << 8) | (blue << 16);
  }
}

void ApplyColormap(j_decompress_ptr d, Bitmap& bitmap) {
  FixedPalette palette;
  PaletteFromColormap(d, palette);
  ApplyPalette(bitmap, palette.colors, palette.count);
}

int BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bits8:
      return 1;
    case PixelFormat::Bits32:
      return 4;
    default:
      return 3;
  }
}

// --- Guarded functions: each sets the jump target before its first library
// call and keeps only trivial locals. ---------------------------------------

struct HeaderInfo {
  JDIMENSION width;
  JDIMENSION height;
  bool multiple_scans;
};

bool GuardedReadHeader(JpegContext* context, MemoryStream* bytes,
                       HeaderInfo* info) {
  if (setjmp(context->jump)) return false;
  jpeg_create_decompress(&context->d);
  // Everything stays in memory (libjpeg would otherwise ask for backing
  // store once JPEGMEM is set, and this build refuses it).
  context->d.mem->max_memory_to_use = 0;
  bytes->Seek(0, Stream::kFromBeginning);
  AttachSource(&context->d, bytes);
  jpeg_read_header(&context->d, TRUE);
  info->width = context->d.image_width;
  info->height = context->d.image_height;
  info->multiple_scans = jpeg_has_multiple_scans(&context->d);
  return true;
}

bool GuardedPrepare(JpegContext* context, MemoryStream* bytes,
                    JpegCodec* codec) {
  j_decompress_ptr d = &context->d;
  if (setjmp(context->jump)) return false;
  jpeg_create_decompress(d);
  d->mem->max_memory_to_use = 0;
  AttachProgress(*context, codec);
  if (bytes == nullptr) ERREXIT(d, JERR_INPUT_EMPTY);
  bytes->Seek(0, Stream::kFromBeginning);
  AttachSource(d, bytes);
  jpeg_read_header(d, TRUE);

  d->scale_num = 1;
  d->scale_denom = 1u << std::min<unsigned>(codec->Scale, 3);
  d->do_block_smoothing = codec->Smoothing ? TRUE : FALSE;
  if (codec->Grayscale) d->out_color_space = JCS_GRAYSCALE;
  if (codec->DecodeFormat == JpegDecodeFormat::Format8Bit ||
      d->out_color_space == JCS_GRAYSCALE) {
    d->quantize_colors = TRUE;
    d->desired_number_of_colors = kDesiredColors;
  }
  // Quantised output stays RGB: libjpeg's one-pass quantiser orders its map
  // by component, so BGR would give other indices than the reference decoder.
  if (d->out_color_space == JCS_RGB && !d->quantize_colors) {
    d->out_color_space = kBgrSpace;
  }
  if (codec->Performance == JpegPerformance::BestSpeed) {
    d->dct_method = JDCT_IFAST;
    d->two_pass_quantize = FALSE;
    d->dither_mode = JDITHER_ORDERED;
  }
  context->final_dct_method = d->dct_method;
  context->final_two_pass = d->two_pass_quantize;
  context->final_dither_mode = d->dither_mode;
  if (codec->ProgressiveDisplay && jpeg_has_multiple_scans(d)) {
    d->enable_2pass_quant = d->two_pass_quantize;
    d->dct_method = JDCT_IFAST;
    d->two_pass_quantize = FALSE;
    d->dither_mode = JDITHER_ORDERED;
    d->buffered_image = TRUE;
  }
  return true;
}

bool GuardedCalcOutput(JpegContext* context) {
  if (setjmp(context->jump)) return false;
  jpeg_calc_output_dimensions(&context->d);
  return true;
}

// Libjpeg's external colour map: it then maps every pixel to the nearest of
// these colours instead of choosing its own.
bool GuardedBuildColorMap(JpegContext* context, const Color* colors, int count,
                          JSAMPARRAY* built) {
  j_decompress_ptr d = &context->d;
  if (setjmp(context->jump)) return false;
  JSAMPARRAY map =
      (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE,
                              static_cast<JDIMENSION>(count), 3);
  const ColormapRows rows = ColormapRowsFor(d->out_color_space);
  for (int i = 0; i < count; ++i) {
    map[rows.red][i] = static_cast<JSAMPLE>(colors[i] & 0xFF);
    map[rows.green][i] = static_cast<JSAMPLE>((colors[i] >> 8) & 0xFF);
    map[rows.blue][i] = static_cast<JSAMPLE>((colors[i] >> 16) & 0xFF);
  }
  d->colormap = map;
  d->actual_number_of_colors = count;
  *built = map;
  return true;
}

struct DecodeState {
  Bitmap* bitmap;
  const bool* stop_request;
  JSAMPARRAY built_map;
  int bytes_per_pixel;
  bool need_palette;
  bool palette_changed;
};

// Reads a whole output pass straight into the bitmap's rows.
void ReadRows(j_decompress_ptr d, uint8_t* base, ptrdiff_t stride,
              int rows_per_call) {
  JSAMPROW rows[kMaxRowsPerCall];
  while (d->output_scanline < d->output_height) {
    const JDIMENSION y = d->output_scanline;
    const int n = static_cast<int>(
        std::min<JDIMENSION>(rows_per_call, d->output_height - y));
    for (int k = 0; k < n; ++k) {
      rows[k] = base + static_cast<ptrdiff_t>(y + k) * stride;
    }
    const JDIMENSION got = jpeg_read_scanlines(d, rows, n);
    if (got == 0) return;  // only a suspending source stops early
    if (!kLibraryBgr && d->out_color_space == JCS_RGB &&
        d->output_components == 3) {
      for (JDIMENSION k = 0; k < got; ++k)
        SwapRedBlue(rows[k], d->output_width);
    }
  }
}

bool GuardedDecodeProper(JpegContext* context, DecodeState* state) {
  j_decompress_ptr d = &context->d;
  if (setjmp(context->jump)) return false;
  jpeg_start_decompress(d);
  // Libjpeg maps only three-channel output to an external map; otherwise it
  // chose its own colours, and the table must follow them.
  if (state->built_map != nullptr && d->colormap != state->built_map) {
    state->need_palette = true;
  }
  Bitmap& bitmap = *state->bitmap;
  // The bitmap was made for this size and pixel layout; never write rows of
  // another shape into it.
  if (d->output_width != static_cast<JDIMENSION>(bitmap.Width()) ||
      d->output_height != static_cast<JDIMENSION>(bitmap.Height()) ||
      d->output_components != state->bytes_per_pixel) {
    return false;
  }
  uint8_t* const base = bitmap.ScanLine(0);
  const ptrdiff_t stride =
      d->output_height > 1 ? bitmap.ScanLine(1) - bitmap.ScanLine(0) : 0;
  const int rows_per_call =
      stride > 0 && stride % 4 == 0
          ? std::clamp(d->rec_outbuf_height, 1, kMaxRowsPerCall)
          : 1;

  if (d->buffered_image) {
    for (;;) {
      const int result = jpeg_consume_input(d);
      if (result == JPEG_REACHED_EOI) {
        d->dct_method = context->final_dct_method;
        d->dither_mode = context->final_dither_mode;
        if (context->final_two_pass) {
          d->two_pass_quantize = TRUE;
          // The last pass picks its own colours, unless they were given.
          if (state->need_palette) d->colormap = nullptr;
        }
        jpeg_start_output(d, d->input_scan_number);
        break;
      }
      jpeg_start_output(d, d->input_scan_number);
      if (*state->stop_request) return true;
      if (context->progress.pub.completed_passes == 0 &&
          d->colormap != nullptr && state->bytes_per_pixel == 1 &&
          state->need_palette) {
        ApplyColormap(d, bitmap);
        state->palette_changed = true;
      }
      ReadRows(d, base, stride, rows_per_call);
      jpeg_finish_output(d);
    }
  }
  if ((!d->buffered_image || context->final_two_pass) &&
      d->colormap != nullptr && state->need_palette) {
    ApplyColormap(d, bitmap);
    state->palette_changed = true;
  }
  ReadRows(d, base, stride, rows_per_call);
  if (d->buffered_image) jpeg_finish_output(d);
  jpeg_finish_decompress(d);
  return true;
}

bool GuardedStartEncoder(JpegContext* context, MemoryStream* bytes,
                         JpegCodec* codec) {
  if (setjmp(context->jump)) return false;
  jpeg_create_compress(&context->c);
  context->c.mem->max_memory_to_use = 0;
  AttachProgress(*context, codec);
  AttachDestination(&context->c, bytes);
  return true;
}

bool GuardedSetupEncoder(JpegContext* context, JDIMENSION width,
                         JDIMENSION height, const JpegCodec* codec) {
  j_compress_ptr c = &context->c;
  if (setjmp(context->jump)) return false;
  c->image_width = width;
  c->image_height = height;
  c->input_components = 3;
  c->in_color_space = kBgrSpace;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, codec->Quality, TRUE);
  if (codec->Grayscale) jpeg_set_colorspace(c, JCS_GRAYSCALE);
  if (codec->ProgressiveEncoding) jpeg_simple_progression(c);
  return true;
}

bool GuardedCompress(JpegContext* context, uint8_t* base, ptrdiff_t stride,
                     JDIMENSION rows_per_call) {
  j_compress_ptr c = &context->c;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(c);
  if (setjmp(context->jump)) return false;
  jpeg_start_compress(c, TRUE);
  if (kLibraryBgr) {
    JSAMPROW one_row[1];
    JSAMPARRAY rows = one_row;
    if (rows_per_call > 1) {
      rows = static_cast<JSAMPARRAY>((*c->mem->alloc_small)(
          common, JPOOL_IMAGE, sizeof(JSAMPROW) * rows_per_call));
    }
    while (c->next_scanline < c->image_height) {
      const JDIMENSION y = c->next_scanline;
      const JDIMENSION n = std::min(rows_per_call, c->image_height - y);
      for (JDIMENSION k = 0; k < n; ++k) {
        rows[k] = base + static_cast<ptrdiff_t>(y + k) * stride;
      }
      if (jpeg_write_scanlines(c, rows, n) == 0) break;
    }
  } else {
    // Red and blue swapped into a row of our own, one row per call.
    JSAMPROW row = static_cast<JSAMPROW>((*c->mem->alloc_large)(
        common, JPOOL_IMAGE, size_t{3} * c->image_width));
    while (c->next_scanline < c->image_height) {
      const uint8_t* source =
          base + static_cast<ptrdiff_t>(c->next_scanline) * stride;
      std::copy(source, source + size_t{3} * c->image_width, row);
      SwapRedBlue(row, c->image_width);
      if (jpeg_write_scanlines(c, &row, 1) == 0) break;
    }
  }
  jpeg_finish_compress(c);
  return true;
}

[[noreturn]] void FailFromContext(JpegContext& context) {
  const int code = LastErrorCode(context);
  ReleaseContext(context);
  throw JpegError(code, "fatal JPEG library error " + std::to_string(code));
}

}  // namespace

JpegError::JpegError(int library_code, const std::string& what)
    : std::runtime_error(what), library_code_(library_code) {}

void JpegData::Empty() {
  if (bytes) bytes->SetSize(0);
  height = 0;
  width = 0;
}

JpegCodec::JpegCodec()
    : ProgressHook(NoProgress), LibraryProgress(NoLibraryProgress) {}

JpegCodec::~JpegCodec() = default;

std::unique_ptr<JpegCodec> NewJpegCodec() {
  return std::make_unique<JpegCodec>();
}

JpegCodec* JpegCodec::FromLibraryObject(jpeg_common_struct* cinfo) {
  return ProgressCodec(cinfo);
}

void JpegCodec::Clear() {
  bitmap_.reset();
  data_.Empty();
}

bool JpegCodec::LoadFromFile(const std::string& name) {
  Clear();
  {
    std::unique_ptr<FileStream> file = FileStream::OpenRead(name);
    if (file->Size() > 0) LoadFromStream(*file);
  }
  return !IsEmpty();
}

void JpegCodec::LoadFromStream(Stream& stream) {
  ReadHeader(stream.Size() - stream.Position(), stream);
}

void JpegCodec::ReadHeader(int64_t n, Stream& stream) {
  data_ = JpegData{};
  bitmap_.reset();
  try {
    data_.bytes = std::make_unique<MemoryStream>();
    if (n < 0) n = 0;  // a position past the end gives no bytes
    if (!data_.bytes->TrySetSize(n)) n = 0;  // too big to hold: nothing read
    if (n > 0) {
      // A file that shrank under us gives what it still has.
      n = std::max<int64_t>(stream.Read(data_.bytes->Memory(), n), 0);
      data_.bytes->SetSize(n);
    }
    if (n > 0) {
      JpegContext context;
      InitContext(context);
      HeaderInfo info{};
      const bool ok = GuardedReadHeader(&context, data_.bytes.get(), &info);
      ReleaseContext(context);
      if (!ok) {
        data_ = JpegData{};
      } else {
        data_.width = static_cast<int32_t>(info.width);
        data_.height = static_cast<int32_t>(info.height);
        ProgressiveEncoding = info.multiple_scans;
      }
    }
  } catch (...) {
    data_ = JpegData{};
  }
  Changed();
}

int32_t JpegCodec::PictureWidth() {
  if (bitmap_) return bitmap_->Width();
  if (Scale == 0) return data_.width;
  if (data_.width == 0 || data_.height == 0) return 0;
  ComputeScaledSize();
  return scaled_width_;
}

int32_t JpegCodec::PictureHeight() {
  if (bitmap_) return bitmap_->Height();
  if (Scale == 0) return data_.height;
  if (data_.width == 0 || data_.height == 0) return 0;
  ComputeScaledSize();
  return scaled_height_;
}

bool JpegCodec::IsEmpty() {
  return PictureWidth() == 0 || PictureHeight() == 0;
}

void JpegCodec::PrepareDecompress(JpegContext& context) {
  InitContext(context);
  if (!GuardedPrepare(&context, data_.bytes.get(), this)) {
    FailFromContext(context);
  }
}

void JpegCodec::ComputeScaledSize() {
  JpegContext context;
  PrepareDecompress(context);
  context.d.progress = nullptr;
  if (!GuardedCalcOutput(&context)) FailFromContext(context);
  scaled_width_ = static_cast<int32_t>(context.d.output_width);
  scaled_height_ = static_cast<int32_t>(context.d.output_height);
  ReleaseContext(context);
}

void JpegCodec::Changed() {
  if (OnChange.method != nullptr) OnChange.method(OnChange.receiver, *this);
}

Bitmap* JpegCodec::Decode() {
  if (bitmap_) return bitmap_.get();
  const int32_t width = PictureWidth();
  const int32_t height = PictureHeight();
  if (width <= 0 || height <= 0) return nullptr;
  StopRequest = false;

  JpegContext context;
  PrepareDecompress(context);
  ContextGuard guard(context);
  const J_COLOR_SPACE out = context.d.out_color_space;
  const bool four_channel = out == JCS_CMYK || out == JCS_YCCK;
  PixelFormat format = PixelFormat::Bits24;
  if (DecodeFormat == JpegDecodeFormat::Format8Bit || out == JCS_GRAYSCALE) {
    format = PixelFormat::Bits8;
  } else if (four_channel) {
    format = PixelFormat::Bits32;
  }

  // Refuse what memory cannot hold while nothing is allocated yet.
  const int64_t line = ScanLineSizeFor(BitCountOf(format), width);
  if (line <= 0 ||
      static_cast<uint64_t>(line) > std::numeric_limits<uint64_t>::max() /
                                        static_cast<uint64_t>(height) ||
      !PixelBlockAllowed(static_cast<uint64_t>(line) *
                         static_cast<uint64_t>(height))) {
    return nullptr;
  }
  std::unique_ptr<Bitmap> bitmap = NewDibBitmap(width, height, format);
  if (!bitmap || bitmap->IsEmpty() || bitmap->ScanLine(0) == nullptr) {
    return nullptr;
  }
  bitmap_ = std::move(bitmap);

  DecodeState state{};
  state.bitmap = bitmap_.get();
  state.stop_request = &StopRequest;
  state.bytes_per_pixel = BytesPerPixel(format);
  state.need_palette = true;
  try {
    if (ProgressHook != nullptr) ProgressHook(*this, Rect{0, 0, 0, 0});
    state.palette_changed = false;
    bool ready = true;
    if (TargetPalette) {
      if (DecodeFormat == JpegDecodeFormat::Format8Bit) {
        const int count =
            static_cast<int>(std::min<size_t>(TargetPalette->size(), 256));
        // An empty list gives no map: libjpeg's own colours then stand.
        if (count > 0) {
          ready = GuardedBuildColorMap(&context, TargetPalette->data(), count,
                                       &state.built_map);
          if (ready) {
            ApplyPalette(*bitmap_, TargetPalette->data(), count);
            state.need_palette = false;
          }
        }
      } else {
        TargetPalette.reset();
      }
    }
    // A fatal error just ends decoding: the rows read so far stay.
    if (ready) GuardedDecodeProper(&context, &state);
  } catch (...) {
    // Any other failure ends decoding the same way.
  }

  if (ProgressHook != nullptr) {
    ProgressHook(*this, Rect{0, 0, PictureWidth(), PictureHeight()});
  }
  if (state.palette_changed) Changed();
  if (four_channel && CmykHook != nullptr && bitmap_) CmykHook(*bitmap_);
  return bitmap_.get();
}

void JpegCodec::DropBytes() { data_.bytes.reset(); }

void JpegCodec::AssignBitmap(const Bitmap* source) {
  data_ = JpegData{};
  bitmap_ = NewBitmap(0, 0);
  bitmap_->Assign(source);
  Changed();
}

void JpegCodec::Encode() {
  JpegContext context;
  InitContext(context);
  ContextGuard guard(context);
  try {
    if (data_.bytes) data_ = JpegData{};
    data_.bytes = std::make_unique<MemoryStream>();
    data_.bytes->Seek(0, Stream::kFromBeginning);
    if (!GuardedStartEncoder(&context, data_.bytes.get(), this)) {
      FailFromContext(context);
    }
    if (!bitmap_ || bitmap_->Width() == 0 || bitmap_->Height() == 0) return;
    const int32_t width = bitmap_->Width();
    const int32_t height = bitmap_->Height();
    data_.width = width;
    data_.height = height;

    // Libjpeg reads 24-bit rows; the held bitmap keeps its own format. A
    // 24-bit one is read in place: its copy would hold the same rows.
    std::unique_ptr<Bitmap> copy;
    Bitmap* source = bitmap_.get();
    if (source->Storage() != BitmapStorage::Dib ||
        source->GetPixelFormat() != PixelFormat::Bits24 ||
        source->ScanLine(0) == nullptr) {
      copy = NewBitmap(0, 0);
      copy->Assign(bitmap_.get());
      copy->SetPixelFormat(PixelFormat::Bits24);
      source = copy.get();
    }
    if (source->GetPixelFormat() != PixelFormat::Bits24 ||
        source->Width() != width || source->Height() != height ||
        source->ScanLine(0) == nullptr || width < 0 || height < 0) {
      throw JpegError(-1, "no 24-bit copy of the picture");
    }
    if (!GuardedSetupEncoder(&context, static_cast<JDIMENSION>(width),
                             static_cast<JDIMENSION>(height), this)) {
      FailFromContext(context);
    }
    uint8_t* const base = source->ScanLine(0);
    const ptrdiff_t stride =
        data_.height > 1 ? source->ScanLine(1) - source->ScanLine(0) : 0;
    const JDIMENSION rows_per_call =
        stride > 0 && stride % 4 == 0 ? static_cast<JDIMENSION>(height) : 1;
    if (ProgressHook != nullptr) ProgressHook(*this, Rect{0, 0, 0, 0});
    if (!GuardedCompress(&context, base, stride, rows_per_call)) {
      FailFromContext(context);
    }
  } catch (...) {
    // Half-written bytes are no picture: hold none.
    data_ = JpegData{};
    throw;
  }
}

void JpegCodec::EncodeIfNeeded() {
  if (!data_.bytes) Encode();
}

void JpegCodec::SaveToStream(Stream& stream) {
  EncodeIfNeeded();
  if (data_.bytes && data_.bytes->Size() > 0) {
    stream.Write(data_.bytes->Memory(), data_.bytes->Size());
  }
}

bool JpegCodec::SaveToFile(const std::string& name, file::Existing existing) {
  if (IsEmpty()) return false;
  // The old file gives way only to complete new bytes.
  std::unique_ptr<FileStream> file = FileStream::OpenReplace(name, existing);
  SaveToStream(*file);
  return file->Position() > 0 && file->Close();
}

}  // namespace vistamorph
