#include "jpeg/jpeg_codec.h"

#include <jerror.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "jpeg/gray_dither.h"
#include "jpeg/jpeg_glue.h"
#include "picture/result.h"
#include "platform/gfx/pixel_memory.h"
#include "platform/gfx/sample.h"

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

// The glue's refusals past the scan limits name them.
static_assert(JpegCodec::kScanLimit == 500, "the refusal names the limit");
static_assert(JpegCodec::kStarvedPassLimit == 8, "the refusal names it");
static_assert(JpegCodec::kHeaderLimit == int64_t{64} << 20,
              "the refusal names it");
constexpr char kHeaderTooLong[] =
    "more than 64 MiB of header before the first scan";

constexpr int kDesiredColors = 236;  // leaves room for the system's colours
constexpr int kMaxRowsPerCall = 16;

void NoProgress(JpegCodec&, const Rect&) {}
void NoLibraryProgress(jpeg_common_struct*) {}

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

// What libjpeg may allocate beside a pixel block of `taken` bytes: the rest
// of the picture limit. A request past it (whole-picture coefficient buffers
// of a progressive or multi-scan file, most often) asks for backing store,
// which this build refuses, so the decode ends before the memory is taken.
long MemoryLimit(uint64_t taken) {  // NOLINT: libjpeg's type
  const uint64_t limit = PixelBlockLimit();
  const uint64_t left = limit > taken ? limit - taken : 1;
  return static_cast<long>(                                         // NOLINT
      std::min<uint64_t>(left, std::numeric_limits<long>::max()));  // NOLINT
}

// Output rows this far past the iMCU row where the data ran out come from
// zero blocks only, whatever upsampling and block smoothing take from their
// neighbours.
constexpr JDIMENSION kQuietMargin = 4;
// Arithmetic decoding goes on past the end of its data on zeros, and its rows
// there are neither steady nor the picture's: this many iMCU rows past the
// end are decoded, and the last of them stands for every later row.
constexpr JDIMENSION kArithmeticRunOn = 8;

// --- Guarded functions: each sets the jump target before its first library
// call and keeps only trivial locals. ---------------------------------------

struct HeaderInfo {
  JDIMENSION width;
  JDIMENSION height;
  bool multiple_scans;
  bool adobe_marker;    // an Adobe APP14 segment before the first scan
  int64_t header_end;   // where the first scan's data begin
  uint64_t data_bound;  // the most bytes its picture data could take
};

// The most bytes that the compressed data of a picture of this header could
// take: 2 bytes for every sample of every block, MCU-padded, as libjpeg-turbo
// reckons its worst case, a restart marker after every MCU, and room for
// the tables and headers of every scan allowed.
uint64_t DataBound(j_decompress_ptr d) {
  const uint64_t mcu_width = uint64_t{8} * std::max(d->max_h_samp_factor, 1);
  const uint64_t mcu_height = uint64_t{8} * std::max(d->max_v_samp_factor, 1);
  const uint64_t mcus = (d->image_width + mcu_width - 1) / mcu_width *
                        ((d->image_height + mcu_height - 1) / mcu_height);
  uint64_t blocks_per_mcu = 0;
  for (int i = 0; i < d->num_components; ++i) {
    blocks_per_mcu += uint64_t(d->comp_info[i].h_samp_factor) *
                      uint64_t(d->comp_info[i].v_samp_factor);
  }
  return mcus * (blocks_per_mcu * DCTSIZE2 * 2 + 2) + 2048 +
         uint64_t{JpegCodec::kScanLimit} * 2048;
}

bool GuardedReadHeader(JpegDecoder* decoder, MemoryStream* bytes,
                       bool header_only, HeaderInfo* info) {
  if (setjmp(decoder->jump())) return false;
  decoder->Create();
  // Everything stays in memory (libjpeg would otherwise ask for backing
  // store once JPEGMEM is set, and this build refuses it).
  decoder->d.mem->max_memory_to_use = MemoryLimit(0);
  bytes->Seek(0, Stream::kFromBeginning);
  AttachSource(&decoder->d, bytes, header_only);
  jpeg_read_header(&decoder->d, TRUE);
  info->width = decoder->d.image_width;
  info->height = decoder->d.image_height;
  info->multiple_scans = jpeg_has_multiple_scans(&decoder->d);
  info->adobe_marker = decoder->d.saw_Adobe_marker != FALSE;
  info->header_end = SourceOffset(&decoder->d);
  info->data_bound = DataBound(&decoder->d);
  return true;
}

bool GuardedPrepare(JpegDecoder* decoder, MemoryStream* bytes,
                    JpegCodec* codec) {
  j_decompress_ptr d = &decoder->d;
  if (setjmp(decoder->jump())) return false;
  decoder->Create();
  d->mem->max_memory_to_use = MemoryLimit(0);
  decoder->AttachProgress(codec, &codec->LibraryProgress);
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
  decoder->final_dct_method = d->dct_method;
  decoder->final_two_pass = d->two_pass_quantize;
  decoder->final_dither_mode = d->dither_mode;
  if (codec->ProgressiveDisplay && jpeg_has_multiple_scans(d)) {
    d->enable_2pass_quant = d->two_pass_quantize;
    d->dct_method = JDCT_IFAST;
    d->two_pass_quantize = FALSE;
    d->dither_mode = JDITHER_ORDERED;
    d->buffered_image = TRUE;
  }
  return true;
}

bool GuardedReadIcc(JpegDecoder* decoder, MemoryStream* bytes,
                    IccChunks* chunks) {
  if (setjmp(decoder->jump())) return false;
  decoder->Create();
  decoder->d.mem->max_memory_to_use = 0;
  bytes->Seek(0, Stream::kFromBeginning);
  AttachSource(&decoder->d, bytes);
  AttachIccReader(&decoder->d, chunks);
  jpeg_read_header(&decoder->d, TRUE);
  return true;
}

bool GuardedCalcOutput(JpegDecoder* decoder) {
  if (setjmp(decoder->jump())) return false;
  jpeg_calc_output_dimensions(&decoder->d);
  return true;
}

// Libjpeg's external colour map: it then maps every pixel to the nearest of
// these colours instead of choosing its own.
bool GuardedBuildColorMap(JpegDecoder* decoder, const Color* colors, int count,
                          JSAMPARRAY* built) {
  j_decompress_ptr d = &decoder->d;
  if (setjmp(decoder->jump())) return false;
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
  // Gray output goes through our own copy of libjpeg's quantiser, whose
  // state can be seen; none for every other output.
  GrayDither* dither;
  // Whether the rows past the end of the data may be completed without
  // decoding them, and from which decoded row on they were.
  bool may_complete;
  bool completed;
  JDIMENSION steady_row;
  // The rows stopped where arithmetic data had run out, at a row that need
  // not be one colour: later rows are copies of it.
  bool repeat_last;
  // The last row seen to be one colour throughout, and that colour.
  int64_t uniform_row;
  uint32_t uniform_pixel;
  const JpegDecodeWatch* watch;
  // Decoding into a smaller picture: rows come into `scratch` (rows per call
  // x the decoded width), and each goes to the output rows whose cell centre
  // falls in it; `columns` are the byte offsets in a decoded row of each
  // output column's centre, `centre_rows` the decoded row of each output
  // row's. Rows before `next_out` are done.
  bool sampled;
  uint8_t* scratch;
  const ptrdiff_t* columns;
  const int32_t* centre_rows;
  int64_t next_out;
  const uint8_t* steady_source;
  int scratch_rows;
  JDIMENSION decoded_width;
  JDIMENSION decoded_height;
  // Told of the rows as they are final; none while they may still change.
  JpegRowWatch* row_watch;
};

// The rows before `end` (or before the next sampled row) are final.
void RowsFinal(const DecodeState* state, JDIMENSION end) {
  if (state->row_watch == nullptr) return;
  state->row_watch->Final(static_cast<int32_t>(
      state->sampled ? state->next_out : static_cast<int64_t>(end)));
}

// Whether `row` (output row `y`) and the row above it are one and the same
// colour throughout, where only zero blocks can be: every later row is then
// that row again, before any quantiser.
bool IsSteady(j_decompress_ptr d, DecodeState* state, const uint8_t* row,
              JDIMENSION y) {
  const JpegDecodeWatch& watch = *state->watch;
  // Only in a picture of one scan so far: a later scan brings data of its
  // own to the rows that the first one left empty.
  if (!watch.data_ended || watch.ended_scan != 1 || d->input_scan_number != 1) {
    return false;
  }
  const JDIMENSION rows_per_imcu = static_cast<JDIMENSION>(
      d->max_v_samp_factor * std::max(d->min_DCT_scaled_size, 1));
  if (y / rows_per_imcu < watch.ended_row + kQuietMargin) return false;
  const int n = state->bytes_per_pixel;
  uint32_t pixel = 0;
  for (int i = 0; i < n; ++i) pixel = pixel << 8 | row[i];
  for (JDIMENSION x = 1; x < d->output_width; ++x) {
    if (std::memcmp(row + size_t{x} * n, row, n) != 0) {
      state->uniform_row = -1;
      return false;
    }
  }
  if (state->uniform_row == static_cast<int64_t>(y) - 1 &&
      state->uniform_pixel == pixel) {
    return true;
  }
  state->uniform_row = y;
  state->uniform_pixel = pixel;
  return false;
}

// Whether output row `y` of a file whose data ran out lies far enough past
// the end of its first scan's arithmetic-coded data that the rest of the
// picture need not be decoded. A complete file decodes whole, whatever its
// decoder makes from zeros: by the rules of arithmetic coding, those are its
// picture.
bool RanOnPastData(j_decompress_ptr d, const DecodeState* state, JDIMENSION y) {
  const JpegDecodeWatch& watch = *state->watch;
  if (!d->arith_code || !watch.source_dry || !watch.first_scan_spent) {
    return false;
  }
  const JDIMENSION rows_per_imcu = static_cast<JDIMENSION>(
      d->max_v_samp_factor * std::max(d->min_DCT_scaled_size, 1));
  return y / rows_per_imcu >= watch.first_scan_spent_row + kArithmeticRunOn;
}

// The decoded row `r` (3 bytes a pixel) goes to every output row whose cell
// centre falls in it, as the converter samples a whole picture.
void SampleRow(DecodeState* state, const uint8_t* row, JDIMENSION r) {
  Bitmap& out = *state->bitmap;
  const int64_t h = out.Height();
  const int32_t width = out.Width();
  const int32_t* centre = state->centre_rows;
  for (; state->next_out < h; ++state->next_out) {
    const int32_t y = static_cast<int32_t>(state->next_out);
    if (centre[y] != static_cast<int64_t>(r)) return;
    uint8_t* target = out.ScanLine(y);
    if (y > 0 && centre[y - 1] == centre[y]) {
      std::memcpy(target, out.ScanLine(y - 1), size_t(width) * 3);
      continue;
    }
    gfx::GatherPixels24(row, state->columns, width, target);
  }
}

// Reads an output pass straight into the bitmap's rows, or through the
// scratch rows into a sampled picture; true when it stopped at a steady row
// (state->steady_row) with rows left to complete.
bool ReadRows(j_decompress_ptr d, DecodeState* state, uint8_t* base,
              ptrdiff_t stride, int rows_per_call) {
  JSAMPROW rows[kMaxRowsPerCall];
  while (d->output_scanline < d->output_height) {
    const JDIMENSION y = d->output_scanline;
    const int n = static_cast<int>(
        std::min<JDIMENSION>(rows_per_call, d->output_height - y));
    for (int k = 0; k < n; ++k) {
      rows[k] = state->sampled
                    ? state->scratch + size_t{d->output_width} * 3 * k
                    : base + static_cast<ptrdiff_t>(y + k) * stride;
    }
    const JDIMENSION got = jpeg_read_scanlines(d, rows, n);
    if (got == 0) return false;  // only a suspending source stops early
    for (JDIMENSION k = 0; k < got; ++k) {
      if (!kLibraryBgr && d->out_color_space == JCS_RGB &&
          d->output_components == 3) {
        SwapRedBlue(rows[k], d->output_width);
      }
      if (state->sampled) SampleRow(state, rows[k], y + k);
      if (state->may_complete && y + k + 1 < d->output_height) {
        const bool steady = IsSteady(d, state, rows[k], y + k);
        if (!steady && RanOnPastData(d, state, y + k)) {
          state->repeat_last = true;
          if (state->dither != nullptr) state->dither->Row(rows[k]);
        }
        if (steady || state->repeat_last) {
          state->steady_row = y + k;
          state->steady_source = rows[k];
          RowsFinal(state, y + k);
          return true;
        }
      }
      if (state->dither != nullptr) state->dither->Row(rows[k]);
    }
    if (!d->buffered_image) RowsFinal(state, y + got);
  }
  return false;
}

void ApplyGrayLevels(Bitmap& bitmap) {
  for (int i = 0; i < GrayDither::kLevels; ++i) {
    const uint32_t g = GrayDither::Level(i);
    bitmap.SetPaletteEntry(i, (g << 16) | (g << 8) | g);
  }
}

// Libjpeg takes its own buffers here, and reads every scan of a multi-scan
// file, before the bitmap is made.
bool GuardedStart(JpegDecoder* decoder, DecodeState* state) {
  j_decompress_ptr d = &decoder->d;
  if (setjmp(decoder->jump())) return false;
  if (state->dither != nullptr) d->quantize_colors = FALSE;
  jpeg_start_decompress(d);
  // Libjpeg maps only three-channel output to an external map; otherwise it
  // chose its own colours, and the table must follow them.
  if (state->dither != nullptr ||
      (state->built_map != nullptr && d->colormap != state->built_map)) {
    state->need_palette = true;
  }
  return true;
}

bool GuardedDecodeProper(JpegDecoder* decoder, DecodeState* state) {
  j_decompress_ptr d = &decoder->d;
  if (setjmp(decoder->jump())) return false;
  Bitmap& bitmap = *state->bitmap;
  // The bitmap and the scratch rows were made for this size and pixel
  // layout; never write rows of another shape into them.
  if (d->output_components != state->bytes_per_pixel) return false;
  if (state->sampled) {
    if (d->buffered_image || d->output_components != 3 ||
        d->output_width != state->decoded_width ||
        d->output_height != state->decoded_height) {
      return false;
    }
  } else if (d->output_width != static_cast<JDIMENSION>(bitmap.Width()) ||
             d->output_height != static_cast<JDIMENSION>(bitmap.Height())) {
    return false;
  }
  uint8_t* const base = bitmap.ScanLine(0);
  const ptrdiff_t stride =
      d->output_height > 1 ? bitmap.ScanLine(1) - bitmap.ScanLine(0) : 0;
  const int rows_per_call =
      state->sampled ? std::clamp(d->rec_outbuf_height, 1, state->scratch_rows)
      : stride > 0 && stride % 4 == 0
          ? std::clamp(d->rec_outbuf_height, 1, kMaxRowsPerCall)
          : 1;

  if (d->buffered_image) {
    for (;;) {
      const int result = jpeg_consume_input(d);
      if (result == JPEG_REACHED_EOI) {
        d->dct_method = decoder->final_dct_method;
        d->dither_mode = decoder->final_dither_mode;
        if (decoder->final_two_pass) {
          d->two_pass_quantize = TRUE;
          // The last pass picks its own colours, unless they were given.
          if (state->need_palette) d->colormap = nullptr;
        }
        jpeg_start_output(d, d->input_scan_number);
        break;
      }
      jpeg_start_output(d, d->input_scan_number);
      if (*state->stop_request) return true;
      if (decoder->errors.progress.pub.completed_passes == 0 &&
          d->colormap != nullptr && state->bytes_per_pixel == 1 &&
          state->need_palette) {
        ApplyColormap(d, bitmap);
        state->palette_changed = true;
      }
      ReadRows(d, state, base, stride, rows_per_call);
      jpeg_finish_output(d);
    }
  }
  if (state->dither != nullptr && state->need_palette) {
    ApplyGrayLevels(bitmap);
    state->palette_changed = true;
  } else if ((!d->buffered_image || decoder->final_two_pass) &&
             d->colormap != nullptr && state->need_palette) {
    ApplyColormap(d, bitmap);
    state->palette_changed = true;
  }
  // The rest of a completed picture is made without libjpeg, which is left
  // unfinished.
  state->completed = ReadRows(d, state, base, stride, rows_per_call);
  if (state->completed) return true;
  if (d->buffered_image) jpeg_finish_output(d);
  jpeg_finish_decompress(d);
  return true;
}

// Every row after the steady one is what libjpeg would give for it: the same
// colour, or for gray output, the same samples through the quantiser until its
// state repeats every two rows.
void CompleteSteadyRows(Bitmap& bitmap, DecodeState& state) {
  const int32_t height = bitmap.Height();
  if (state.repeat_last) {
    // The last row decoded, as it came out, in every later row.
    const size_t line =
        size_t(bitmap.Width()) *
        (state.sampled ? size_t{3} : size_t(state.bytes_per_pixel));
    int64_t y = state.sampled ? state.next_out : state.steady_row + int64_t{1};
    if (state.sampled && y < height) {
      gfx::GatherPixels24(state.steady_source, state.columns, bitmap.Width(),
                          bitmap.ScanLine(static_cast<int32_t>(y)));
      ++y;
    }
    for (; y < height; ++y) {
      std::memcpy(bitmap.ScanLine(static_cast<int32_t>(y)),
                  bitmap.ScanLine(static_cast<int32_t>(y - 1)), line);
    }
    state.next_out = height;
    return;
  }
  if (state.sampled) {
    // The steady row is one colour: so is every output row still to come.
    const size_t line = size_t(bitmap.Width()) * 3;
    for (int64_t y = state.next_out; y < height; ++y) {
      uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(y));
      if (y > state.next_out) {
        std::memcpy(row, bitmap.ScanLine(static_cast<int32_t>(y - 1)), line);
        continue;
      }
      for (size_t x = 0; x < line; x += 3) {
        std::memcpy(row + x, state.steady_source, 3);
      }
    }
    state.next_out = height;
    return;
  }
  const size_t line =
      size_t(bitmap.Width()) * static_cast<size_t>(state.bytes_per_pixel);
  const int32_t steady = static_cast<int32_t>(state.steady_row);
  if (state.dither == nullptr) {
    const uint8_t* source = bitmap.ScanLine(steady);
    for (int32_t y = steady + 1; y < height; ++y) {
      std::memcpy(bitmap.ScanLine(y), source, line);
    }
    return;
  }
  const uint8_t sample = bitmap.ScanLine(steady)[0];
  state.dither->Watch();
  for (int32_t y = steady; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    std::memset(row, sample, line);
    state.dither->Row(row);
    if (state.dither->Repeats()) {
      for (int32_t z = y + 1; z < height; ++z) {
        std::memcpy(bitmap.ScanLine(z), bitmap.ScanLine(z - 2), line);
      }
      return;
    }
  }
}

bool GuardedStartEncoder(JpegEncoder* encoder, MemoryStream* bytes,
                         JpegCodec* codec) {
  if (setjmp(encoder->jump())) return false;
  encoder->Create();
  encoder->c.mem->max_memory_to_use = 0;
  encoder->AttachProgress(codec, &codec->LibraryProgress);
  AttachDestination(&encoder->c, bytes);
  return true;
}

bool GuardedSetupEncoder(JpegEncoder* encoder, JDIMENSION width,
                         JDIMENSION height, const JpegCodec* codec) {
  j_compress_ptr c = &encoder->c;
  if (setjmp(encoder->jump())) return false;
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

bool GuardedCompress(JpegEncoder* encoder, uint8_t* base, ptrdiff_t stride,
                     JDIMENSION rows_per_call, const JpegCodec* codec) {
  j_compress_ptr c = &encoder->c;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(c);
  if (setjmp(encoder->jump())) return false;
  jpeg_start_compress(c, TRUE);
  for (const JpegMarker& marker : codec->ExtraMarkers) {
    jpeg_write_marker(c, marker.code, marker.data.data(),
                      static_cast<unsigned int>(marker.data.size()));
  }
  if (!codec->IccProfile.empty()) {
    jpeg_write_icc_profile(c, codec->IccProfile.data(),
                           static_cast<unsigned int>(codec->IccProfile.size()));
  }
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

// Gray output, dithered in one pass onto libjpeg's own 236 levels, is
// quantised by our copy of libjpeg's quantiser.
bool UsesGrayDither(const jpeg_decompress_struct& d) {
  return d.out_color_space == JCS_GRAYSCALE && d.quantize_colors &&
         d.desired_number_of_colors == kDesiredColors &&
         d.dither_mode == JDITHER_FS && !d.buffered_image;
}

// Why a decode that libjpeg ended was refused, or empty for a failure in the
// data, which leaves the rows decoded so far.
// The bytes of the whole-picture coefficient buffers libjpeg makes for a
// file of several scans (progressive or multi-scan): its own allocation,
// beside the picture.
uint64_t CoefficientBytes(j_decompress_ptr d) {
  if (!jpeg_has_multiple_scans(d) && !d->buffered_image) return 0;
  uint64_t bytes = 0;
  for (int c = 0; c < d->num_components; ++c) {
    const jpeg_component_info& comp = d->comp_info[c];
    const uint64_t across =
        (uint64_t{comp.width_in_blocks} + comp.h_samp_factor - 1) /
        comp.h_samp_factor * comp.h_samp_factor;
    const uint64_t down =
        (uint64_t{comp.height_in_blocks} + comp.v_samp_factor - 1) /
        comp.v_samp_factor * comp.v_samp_factor;
    bytes += across * down * sizeof(JBLOCK);
  }
  return bytes;
}

std::string LimitReason(const JpegDecoder& decoder) {
  if (decoder.errors.watch.refusal != nullptr)
    return decoder.errors.watch.refusal;
  const int code = decoder.LastErrorCode();
  if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ||
      code == JERR_TFILE_CREATE) {
    return "decoding needs more than the memory limit";
  }
  return "";
}

// The owner of the libjpeg object destroys it as the exception passes.
[[noreturn]] void Fail(int code) {
  throw JpegError(code, "fatal JPEG library error " + std::to_string(code));
}

}  // namespace

JpegError::JpegError(int library_code, const std::string& what)
    : std::runtime_error(what), library_code_(library_code) {}

void JpegData::Empty() {
  if (bytes) bytes->SetSize(0);
  height = 0;
  width = 0;
  adobe_marker = false;
}

JpegCodec::JpegCodec()
    : ProgressHook(NoProgress), LibraryProgress(NoLibraryProgress) {}

JpegCodec::~JpegCodec() = default;

std::unique_ptr<JpegCodec> NewJpegCodec() {
  return std::make_unique<JpegCodec>();
}

JpegCodec* JpegCodec::FromLibraryObject(jpeg_common_struct* cinfo) {
  return static_cast<JpegCodec*>(ProgressOwner(cinfo));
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

// Reads on from the stream until `bytes` holds `want` bytes; false when
// memory runs out. A stream that ends early leaves `*available` at what it
// gave.
bool ReadUpTo(Stream& stream, MemoryStream& bytes, int64_t want,
              int64_t* available) {
  const int64_t have = bytes.Size();
  want = std::min(want, *available);
  if (want <= have) return true;
  if (!bytes.TrySetSize(want)) return false;
  const int64_t got =
      std::max<int64_t>(stream.Read(bytes.Memory() + have, want - have), 0);
  bytes.SetSize(have + got);
  if (got < want - have) *available = have + got;  // the file shrank
  return true;
}

// Reads the header from as few bytes as it takes, then the rest of the file
// up to the most its picture could take: bytes past that cannot hold picture
// data, and a file claiming gigabytes costs no more than its picture. A
// header that has not ended within the limit is refused with `*refusal`.
bool ReadBoundedJpeg(Stream& stream, int64_t available, MemoryStream& bytes,
                     HeaderInfo* info, std::string* refusal) {
  int64_t want = JpegCodec::kFirstRead;
  for (;;) {
    if (!ReadUpTo(stream, bytes, want, &available)) return false;
    const bool all_read = bytes.Size() >= available;
    bool ok = false;
    bool wants_more = false;
    {
      JpegDecoder decoder;
      // Once every byte is in, the header is read as decoding will read it.
      ok = GuardedReadHeader(&decoder, &bytes, !all_read, info);
      wants_more = decoder.errors.watch.wants_more;
    }
    if (ok) break;
    if (!wants_more || all_read) return false;
    if (bytes.Size() >= JpegCodec::kHeaderLimit) {
      *refusal = kHeaderTooLong;
      return false;
    }
    want = std::min<int64_t>(bytes.Size() * 2, JpegCodec::kHeaderLimit);
  }
  // Never more data than a picture may take in memory, whatever its size.
  const uint64_t bound = static_cast<uint64_t>(info->header_end) +
                         std::min(info->data_bound, PixelBlockLimit());
  const int64_t limit = bound < static_cast<uint64_t>(available)
                            ? static_cast<int64_t>(bound)
                            : available;
  return ReadUpTo(stream, bytes, limit, &available);
}

void JpegCodec::ReadHeader(int64_t n, Stream& stream) {
  data_ = JpegData{};
  bitmap_.reset();
  refusal_.clear();
  try {
    data_.bytes = std::make_unique<MemoryStream>();
    HeaderInfo info{};
    if (n > 0 && ReadBoundedJpeg(stream, n, *data_.bytes, &info, &refusal_)) {
      data_.width = static_cast<int32_t>(info.width);
      data_.height = static_cast<int32_t>(info.height);
      data_.adobe_marker = info.adobe_marker;
      ProgressiveEncoding = info.multiple_scans;
    } else if (n > 0 && data_.bytes->Size() > 0) {
      data_ = JpegData{};
    }
  } catch (const std::bad_alloc&) {
    data_ = JpegData{};
    refusal_ = "out of memory";
  } catch (const std::exception&) {
    data_ = JpegData{};  // not a JPEG libjpeg can read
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

void JpegCodec::PrepareDecompress(JpegDecoder& decoder) {
  if (!GuardedPrepare(&decoder, data_.bytes.get(), this)) {
    Fail(decoder.LastErrorCode());
  }
}

void JpegCodec::ComputeScaledSize() {
  JpegDecoder decoder;
  PrepareDecompress(decoder);
  decoder.d.progress = nullptr;
  if (!GuardedCalcOutput(&decoder)) Fail(decoder.LastErrorCode());
  scaled_width_ = static_cast<int32_t>(decoder.d.output_width);
  scaled_height_ = static_cast<int32_t>(decoder.d.output_height);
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

  JpegDecoder decoder;
  PrepareDecompress(decoder);
  const J_COLOR_SPACE out = decoder.d.out_color_space;
  const bool four_channel = out == JCS_CMYK || out == JCS_YCCK;
  PixelFormat format = PixelFormat::Bits24;
  if (DecodeFormat == JpegDecodeFormat::Format8Bit || out == JCS_GRAYSCALE) {
    format = PixelFormat::Bits8;
  } else if (four_channel) {
    format = PixelFormat::Bits32;
  }

  // Refuse what memory cannot hold while nothing is allocated yet.
  const int64_t size = PixelBlockSize(BitCountOf(format), width, height);
  if (size < 0) {
    refusal_ = Result<>::TooBig(width, height).reason();
    return nullptr;
  }
  const uint64_t block = static_cast<uint64_t>(size);
  // The file's bytes are held while decoding, and count with the rest.
  const uint64_t held = static_cast<uint64_t>(data_.bytes->Size());
  if (!PixelBlockAllowed(block + held)) {
    refusal_ = "decoding needs more than the memory limit";
    return nullptr;
  }
  refusal_.clear();
  // Those buffers count against the process's memory budget for as long as
  // the decode runs, so that workers decoding at once stay within it.
  const uint64_t coefficients = CoefficientBytes(&decoder.d);
  const gfx::MemoryReservation library(coefficients);
  if (coefficients > 0 && !library.ok()) {
    refusal_ = Result<>::TooBig(width, height).reason();
    return nullptr;
  }
  decoder.d.mem->max_memory_to_use = MemoryLimit(block + held);
  decoder.errors.watch.scan_limit = kScanLimit;
  decoder.errors.watch.starved_pass_limit = kStarvedPassLimit;

  DecodeState state{};
  state.stop_request = &StopRequest;
  state.bytes_per_pixel = BytesPerPixel(format);
  state.need_palette = true;
  state.uniform_row = -1;
  state.watch = &decoder.errors.watch;
  std::unique_ptr<GrayDither> dither;
  if (UsesGrayDither(decoder.d)) {
    dither = std::make_unique<GrayDither>(width);
    state.dither = dither.get();
  }
  // Huffman-coded data that have run out leave zero blocks, whose rows can
  // be completed without decoding them; arithmetic decoding goes on making
  // values of its own, so its rows are decoded a few iMCU rows on and the
  // last of them is repeated.
  state.may_complete = !decoder.d.buffered_image &&
                       (!decoder.d.quantize_colors || state.dither != nullptr);
  // Sampled on the way only where the rows come once, in order, in 24 bits.
  std::vector<uint8_t> scratch;
  std::vector<ptrdiff_t> columns;
  std::vector<int32_t> centre_rows;
  state.sampled = SampleWidth > 0 && SampleHeight > 0 &&
                  format == PixelFormat::Bits24 && state.dither == nullptr &&
                  !decoder.d.buffered_image && !decoder.d.quantize_colors &&
                  !TargetPalette &&
                  PixelBlockSize(24, SampleWidth, SampleHeight) >= 0;
  if (state.sampled) {
    const int rows =
        std::clamp(decoder.d.rec_outbuf_height, 1, kMaxRowsPerCall);
    scratch.resize(size_t(width) * 3 * static_cast<size_t>(rows));
    state.scratch_rows = rows;
    columns = gfx::CentreOffsets(SampleWidth, 0, width, 3);
    centre_rows = gfx::CentreRows(SampleHeight, 0, height);
    state.scratch = scratch.data();
    state.columns = columns.data();
    state.centre_rows = centre_rows.data();
    state.decoded_width = static_cast<JDIMENSION>(width);
    state.decoded_height = static_cast<JDIMENSION>(height);
  }
  bool decoded = false;
  try {
    if (ProgressHook != nullptr) ProgressHook(*this, Rect{0, 0, 0, 0});
    state.palette_changed = false;
    bool ready = true;
    const ColorList* target = nullptr;
    if (TargetPalette) {
      if (DecodeFormat == JpegDecodeFormat::Format8Bit) {
        const int count =
            static_cast<int>(std::min<size_t>(TargetPalette->size(), 256));
        // An empty list gives no map: libjpeg's own colours then stand.
        if (count > 0) {
          ready = GuardedBuildColorMap(&decoder, TargetPalette->data(), count,
                                       &state.built_map);
          if (ready) {
            target = TargetPalette.get();
            state.need_palette = false;
          }
        }
      } else {
        TargetPalette.reset();
      }
    }
    const bool started = ready && GuardedStart(&decoder, &state);
    refusal_ = started ? "" : LimitReason(decoder);
    // Past a limit there is no picture, rather than a blank one; a failure in
    // the data leaves the bitmap as it was made.
    if (refusal_.empty()) {
      std::unique_ptr<Bitmap> bitmap =
          state.sampled ? NewDibBitmap(SampleWidth, SampleHeight, format)
                        : NewDibBitmap(width, height, format);
      if (!bitmap || bitmap->IsEmpty() || bitmap->ScanLine(0) == nullptr) {
        refusal_ = "out of memory for " + std::to_string(width) + " x " +
                   std::to_string(height);
      } else {
        bitmap_ = std::move(bitmap);
        state.bitmap = bitmap_.get();
        if (RowWatch != nullptr) RowWatch->Started(*bitmap_);
        // The hook turns every row at the end: none is final before.
        if (!(four_channel && CmykHook != nullptr)) state.row_watch = RowWatch;
        if (target != nullptr) {
          ApplyPalette(*bitmap_, target->data(),
                       static_cast<int>(std::min<size_t>(target->size(), 256)));
        }
      }
    }
    if (started && bitmap_) {
      decoded = GuardedDecodeProper(&decoder, &state);
      if (!decoded) refusal_ = LimitReason(decoder);
      if (decoded && state.completed) CompleteSteadyRows(*bitmap_, state);
    }
  } catch (const std::exception&) {
    // Any other failure ends decoding the same way: the rows decoded stay.
  }
  if (!refusal_.empty()) {
    if (RowWatch != nullptr && bitmap_) RowWatch->Dropping();
    bitmap_.reset();
    state.palette_changed = false;
  }

  if (ProgressHook != nullptr) {
    ProgressHook(*this, Rect{0, 0, PictureWidth(), PictureHeight()});
  }
  if (state.palette_changed) Changed();
  if (four_channel && CmykHook != nullptr && bitmap_) CmykHook(*bitmap_);
  if (RowWatch != nullptr && bitmap_) RowWatch->Final(bitmap_->Height());
  return bitmap_.get();
}

void JpegCodec::DropBytes() { data_.bytes.reset(); }

bool JpegCodec::ReadIccProfile(std::vector<uint8_t>* profile) {
  profile->clear();
  if (!data_.bytes || data_.bytes->Size() == 0) return false;
  JpegDecoder decoder;
  IccChunks chunks{};
  if (!GuardedReadIcc(&decoder, data_.bytes.get(), &chunks) || chunks.bogus) {
    return false;
  }
  // Every number from 1 to the count, in that order, as libjpeg joins them.
  size_t total = 0;
  for (int i = 1; i <= chunks.count; ++i) {
    if (!chunks.present[i]) return false;
    total += chunks.size[i];
  }
  profile->reserve(total);
  for (int i = 1; i <= chunks.count; ++i) {
    profile->insert(profile->end(), chunks.data[i],
                    chunks.data[i] + chunks.size[i]);
  }
  return !profile->empty();
}

void JpegCodec::AssignBitmap(const Bitmap* source) {
  data_ = JpegData{};
  bitmap_ = NewBitmap(0, 0);
  bitmap_->Assign(source);
  Changed();
}

void JpegCodec::Encode() { EncodeFrom(bitmap_.get()); }

void JpegCodec::EncodePicture(Bitmap& picture) { EncodeFrom(&picture); }

void JpegCodec::EncodeFrom(Bitmap* picture) {
  JpegEncoder encoder;
  try {
    if (data_.bytes) data_ = JpegData{};
    data_.bytes = std::make_unique<MemoryStream>();
    data_.bytes->Seek(0, Stream::kFromBeginning);
    if (!GuardedStartEncoder(&encoder, data_.bytes.get(), this)) {
      Fail(encoder.LastErrorCode());
    }
    if (picture == nullptr || picture->Width() == 0 || picture->Height() == 0) {
      return;
    }
    const int32_t width = picture->Width();
    const int32_t height = picture->Height();
    data_.width = width;
    data_.height = height;

    // Libjpeg reads 24-bit rows; the held bitmap keeps its own format. A
    // 24-bit one is read in place: its copy would hold the same rows.
    std::unique_ptr<Bitmap> copy;
    Bitmap* source = picture;
    if (source->Storage() != BitmapStorage::Dib ||
        source->GetPixelFormat() != PixelFormat::Bits24 ||
        source->ScanLine(0) == nullptr) {
      copy = NewBitmap(0, 0);
      copy->Assign(picture);
      copy->SetPixelFormat(PixelFormat::Bits24);
      source = copy.get();
    }
    if (source->GetPixelFormat() != PixelFormat::Bits24 ||
        source->Width() != width || source->Height() != height ||
        source->ScanLine(0) == nullptr || width < 0 || height < 0) {
      throw JpegError(-1, "no 24-bit copy of the picture");
    }
    if (!GuardedSetupEncoder(&encoder, static_cast<JDIMENSION>(width),
                             static_cast<JDIMENSION>(height), this)) {
      Fail(encoder.LastErrorCode());
    }
    uint8_t* const base = source->ScanLine(0);
    const ptrdiff_t stride =
        data_.height > 1 ? source->ScanLine(1) - source->ScanLine(0) : 0;
    const JDIMENSION rows_per_call =
        stride > 0 && stride % 4 == 0 ? static_cast<JDIMENSION>(height) : 1;
    if (ProgressHook != nullptr) ProgressHook(*this, Rect{0, 0, 0, 0});
    for (const JpegMarker& marker : ExtraMarkers) {
      if (marker.data.size() > 65533) {
        throw JpegError(-1, "a marker segment too long for a JPEG file");
      }
    }
    if (!GuardedCompress(&encoder, base, stride, rows_per_call, this)) {
      Fail(encoder.LastErrorCode());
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
