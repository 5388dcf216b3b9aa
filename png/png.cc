#include "png/png.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap_access.h"

namespace vistamorph::png {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Ancillary chunks kept (text, ICC profiles, EXIF): more is dropped unread.
constexpr size_t kChunkCacheLimit = size_t{16} << 20;
// Text and other ancillary chunks: libspng's own bound, set here so that a
// refusal can name it.
constexpr int kChunkCountLimit = 1000;
// zlib's state and whatever else libspng keeps besides its rows.
constexpr size_t kLibraryOverhead = size_t{4} << 20;
// Deflate gives at most 1032 bytes for one byte of input (258-byte matches
// in codes of two bits): a file smaller than this share of its rows cannot
// hold them.
constexpr uint64_t kDeflateMaxRatio = 1032;

// libspng's memory, counted per thread against the budget the picture in
// hand allows it; allocations past it fail as if memory ran out.
struct Budget {
  size_t limit = 0;
  size_t used = 0;
};
thread_local Budget* budget = nullptr;

constexpr size_t kPrefix = alignof(std::max_align_t);

void* CountedAlloc(size_t size, bool zero) {
  if (budget == nullptr || size > budget->limit - budget->used ||
      size > SIZE_MAX - kPrefix) {
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(zero ? std::calloc(1, size + kPrefix)
                                           : std::malloc(size + kPrefix));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kPrefix;
}

void* Malloc(size_t size) { return CountedAlloc(size, false); }

void* Calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return CountedAlloc(count * size, true);
}

void Free(void* p) {
  if (p == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kPrefix;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  if (budget != nullptr) budget->used -= size;
  std::free(block);
}

void* Realloc(void* p, size_t size) {
  if (p == nullptr) return Malloc(size);
  uint8_t* block = static_cast<uint8_t*>(p) - kPrefix;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (budget == nullptr || size > SIZE_MAX - kPrefix ||
      (size > old && size - old > budget->limit - budget->used)) {
    return nullptr;
  }
  auto* grown = static_cast<uint8_t*>(std::realloc(block, size + kPrefix));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget->used = budget->used - old + size;
  return grown + kPrefix;
}

spng_alloc counted_alloc = {Malloc, Realloc, Calloc, Free};

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Installs a budget for this thread for as long as it lives: a reader's
// own across each of its calls, an encoder's for the whole encode.
class BudgetScope {
 public:
  explicit BudgetScope(Budget& use) : previous_(budget) { budget = &use; }
  ~BudgetScope() { budget = previous_; }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  Budget* previous_;
};

// What the writer says when libspng refuses.
std::string LibraryReason(int error) {
  if (error == SPNG_EMEM) return "more memory than the limit allows";
  return std::string("PNG error: ") + spng_strerror(error);
}

// A reading error in plain words, with where it came ("in the header",
// "after 12 of 40 rows").
std::string ReadReason(int error, const std::string& where) {
  if (error == SPNG_EMEM) return "more memory than the limit allows " + where;
  if (error == SPNG_IO_EOF) return "cut off " + where;
  std::string reason = "PNG error " + where + ": " + spng_strerror(error);
  if (error == SPNG_ECHUNK_LIMITS) {
    reason += " (" + GroupedNumber(kChunkCountLimit) + " chunks, " +
              std::to_string(kChunkCacheLimit >> 20) + " MiB a chunk and " +
              std::to_string(kChunkCacheLimit >> 20) + " MiB kept in all)";
  }
  return reason;
}

// libspng refuses every call after a failed one as "non-recoverable state":
// the reason is the failed call's, kept until then.
class Reasons {
 public:
  // An error the caller goes on past, in case libspng cannot.
  void Keep(int error, const std::string& where) {
    if (kept_.empty()) kept_ = ReadReason(error, where);
  }
  std::string Of(int error, const std::string& where) const {
    if (error == SPNG_EBADSTATE && !kept_.empty()) return kept_;
    return ReadReason(error, where);
  }

 private:
  std::string kept_;
};

// The first row and column of each Adam7 pass, and their steps.
constexpr int kPassRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};

// How far the rows came before the one libspng failed on.
std::string RowPlace(const spng_row_info& info, int64_t height,
                     bool interlaced) {
  if (!interlaced) {
    return "after " + GroupedNumber(info.row_num) + " of " +
           GroupedNumber(height) + " rows";
  }
  const int p = info.pass;
  const int64_t rows =
      (height - kPassRow[p] + kPassRowStep[p] - 1) / kPassRowStep[p];
  return "after " + GroupedNumber(info.scanline_idx) + " of " +
         GroupedNumber(rows) + " rows of pass " + std::to_string(p + 1) +
         " of 7";
}

int ChannelsOf(uint8_t color_type) {
  switch (color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// Turns rows as the file holds them (after unfiltering, samples at the
// file's own depth, 16-bit ones big-endian) into blue, green and red on
// white: samples cut to their high byte, grey levels below 8 bits spread over
// 0..255, tRNS colours and palette alpha composed on white.
class Expander {
 public:
  Expander(const spng_ihdr& ihdr, const spng_trns* trns, const spng_plte* plte)
      : type_(ihdr.color_type), depth_(ihdr.bit_depth), trns_(trns) {
    if (type_ == SPNG_COLOR_TYPE_GRAYSCALE && depth_ <= 8) {
      const unsigned top = (1u << depth_) - 1;
      for (unsigned v = 0; v <= top; ++v) {
        const uint8_t grey = static_cast<uint8_t>(v * 255 / top);
        const bool clear = trns != nullptr && trns->gray == v;
        const uint8_t c = clear ? OnWhite(grey, 0) : grey;
        SetColour(v, c, c, c);
      }
      indexed_ = true;
    } else if (type_ == SPNG_COLOR_TYPE_INDEXED) {
      for (unsigned i = 0; i < 256; ++i) {
        const spng_plte_entry e =
            i < plte->n_entries ? plte->entries[i] : spng_plte_entry{};
        const unsigned a = trns == nullptr || i >= trns->n_type3_entries
                               ? 255
                               : trns->type3_alpha[i];
        SetColour(i, OnWhite(e.blue, a), OnWhite(e.green, a),
                  OnWhite(e.red, a));
      }
      indexed_ = true;
    }
    if (indexed_ && depth_ < 8) {
      // Whole bytes at once where pixels follow each other.
      const int per_byte = 8 / depth_;
      const unsigned mask = (1u << depth_) - 1;
      for (unsigned byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < per_byte; ++k) {
          const unsigned v = (byte >> (8 - depth_ * (k + 1))) & mask;
          std::memcpy(&by_byte_[byte][3 * k], colours_[v], 3);
        }
      }
    }
  }

  // `count` pixels of `in` into `out`, the first at column `x0`, then every
  // `step`.
  void Row(const uint8_t* in, int64_t count, uint8_t* out, int64_t x0,
           int64_t step) const {
    out += 3 * x0;
    const int64_t stride = 3 * step;
    if (indexed_) {
      if (depth_ == 8) {
        for (int64_t k = 0; k < count; ++k, out += stride) {
          std::memcpy(out, colours_[in[k]], 3);
        }
        return;
      }
      const int per_byte = 8 / depth_;
      int64_t k = 0;
      if (step == 1) {
        for (; k + per_byte <= count; k += per_byte, out += 3 * per_byte) {
          std::memcpy(out, by_byte_[in[k / per_byte]], 3 * per_byte);
        }
      }
      const unsigned mask = (1u << depth_) - 1;
      for (; k < count; ++k, out += stride) {
        const int64_t bit = k * depth_;
        const unsigned v = (in[bit / 8] >> (8 - depth_ - bit % 8)) & mask;
        std::memcpy(out, colours_[v], 3);
      }
      return;
    }
    if (depth_ == 8) {
      Expand<1>(in, count, out, stride);
    } else {
      Expand<2>(in, count, out, stride);
    }
  }

 private:
  void SetColour(unsigned v, uint8_t blue, uint8_t green, uint8_t red) {
    colours_[v][0] = blue;
    colours_[v][1] = green;
    colours_[v][2] = red;
  }

  // Grey, grey and alpha, RGB and RGBA at 8 (kBytes 1) or 16 bits.
  template <int kBytes>
  void Expand(const uint8_t* in, int64_t count, uint8_t* out,
              int64_t stride) const {
    // Samples as the file holds them, big-endian; their high byte first.
    const auto sample = [](const uint8_t* p) -> unsigned {
      return kBytes == 1 ? p[0] : unsigned{p[0]} << 8 | p[1];
    };
    switch (type_) {
      case SPNG_COLOR_TYPE_GRAYSCALE:  // 16-bit only: fewer bits are indexed
        for (int64_t k = 0; k < count; ++k, in += kBytes, out += stride) {
          const bool clear = trns_ != nullptr && sample(in) == trns_->gray;
          out[0] = out[1] = out[2] = clear ? OnWhite(in[0], 0) : in[0];
        }
        break;
      case SPNG_COLOR_TYPE_TRUECOLOR:
        for (int64_t k = 0; k < count; ++k, in += 3 * kBytes, out += stride) {
          const bool clear = trns_ != nullptr && sample(in) == trns_->red &&
                             sample(in + kBytes) == trns_->green &&
                             sample(in + 2 * kBytes) == trns_->blue;
          if (clear) {
            out[0] = out[1] = out[2] = OnWhite(0, 0);
          } else {
            out[0] = in[2 * kBytes];
            out[1] = in[kBytes];
            out[2] = in[0];
          }
        }
        break;
      case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        for (int64_t k = 0; k < count; ++k, in += 2 * kBytes, out += stride) {
          out[0] = out[1] = out[2] = OnWhite(in[0], in[kBytes]);
        }
        break;
      default:  // RGBA
        for (int64_t k = 0; k < count; ++k, in += 4 * kBytes, out += stride) {
          const unsigned a = in[3 * kBytes];
          out[0] = OnWhite(in[2 * kBytes], a);
          out[1] = OnWhite(in[kBytes], a);
          out[2] = OnWhite(in[0], a);
        }
        break;
    }
  }

  uint8_t type_;
  int depth_;
  const spng_trns* trns_;
  bool indexed_ = false;  // grey below 16 bits and palettes: by table
  uint8_t colours_[256][3] = {};
  uint8_t by_byte_[256][24] = {};
};

// The rest of a stream, read as libspng asks for it. From memory, libspng
// takes an IDAT chunk's data whole; from a stream, in pieces of 8 KiB. So
// that a file cut off gives the same rows whichever way it is read, an IDAT
// chunk the stream cannot hold whole gives none of its data.
class StreamSource {
 public:
  StreamSource(Stream& stream, int64_t size, const uint8_t* signature)
      : stream_(stream), size_(size) {
    std::memcpy(signature_, signature, sizeof signature_);
  }

  static int Read(spng_ctx*, void* user, void* dest, size_t length) {
    return static_cast<StreamSource*>(user)->Give(static_cast<uint8_t*>(dest),
                                                  static_cast<int64_t>(length));
  }

 private:
  int Give(uint8_t* dest, int64_t length) {
    if (length > size_ - at_) return SPNG_IO_EOF;
    const int64_t from = at_;
    int64_t got = 0;
    if (at_ < kSignatureSize) {
      got = std::min(length, kSignatureSize - at_);
      std::memcpy(dest, signature_ + at_, static_cast<size_t>(got));
    }
    while (got < length) {
      const int64_t n = stream_.Read(dest + got, length - got);
      if (n <= 0) {
        size_ = at_ + got;  // the stream ended early
        return SPNG_IO_EOF;
      }
      got += n;
    }
    at_ += length;
    Follow(dest, from);
    if (idat_ && from >= data_begin_ && from < data_end_ && data_end_ > size_) {
      return SPNG_IO_EOF;
    }
    return 0;
  }

  // Reads the chunk headers among the bytes just given.
  void Follow(const uint8_t* bytes, int64_t from) {
    for (int64_t pos = std::max(from, next_chunk_); pos < at_;
         pos = std::max(pos, next_chunk_)) {
      const int64_t offset = pos - next_chunk_;
      const int64_t n = std::min<int64_t>(8 - offset, at_ - pos);
      std::memcpy(header_ + offset, bytes + (pos - from),
                  static_cast<size_t>(n));
      pos += n;
      if (offset + n == 8) {
        const int64_t length = int64_t{header_[0]} << 24 |
                               int64_t{header_[1]} << 16 |
                               int64_t{header_[2]} << 8 | header_[3];
        data_begin_ = next_chunk_ + 8;
        data_end_ = data_begin_ + length;
        next_chunk_ = data_end_ + 4;
        idat_ = std::memcmp(header_ + 4, "IDAT", 4) == 0;
      }
    }
  }

  static constexpr int64_t kSignatureSize = 8;
  Stream& stream_;
  int64_t size_;  // the bytes the stream holds for us, signature included
  int64_t at_ = 0;
  uint8_t signature_[kSignatureSize];
  // The chunk being read: its length and type as they came, where its data
  // begin and end, and where the next chunk begins.
  uint8_t header_[8] = {};
  int64_t data_begin_ = 0, data_end_ = 0, next_chunk_ = kSignatureSize;
  bool idat_ = false;
};

Context NewContext() {
  Context ctx(spng_ctx_new2(&counted_alloc, 0));
  if (ctx != nullptr) {
    spng_set_chunk_limits(ctx.get(), kChunkCacheLimit, kChunkCacheLimit);
    spng_set_option(ctx.get(), SPNG_CHUNK_COUNT_LIMIT, kChunkCountLimit);
    // A damaged text or colour chunk does not cost the picture.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  }
  return ctx;
}

}  // namespace

// A context and what it has read up to the pixels; its budget is installed
// on the calling thread for each call, and for the context's end.
struct RowReader::State {
  ~State() {
    const BudgetScope scope(budget);
    ctx.reset();
  }

  Budget budget;
  Context ctx;
  std::unique_ptr<StreamSource> source;
  // The file's length, which bounds the rows it can hold, and what libspng
  // may hold besides its rows while it reads the file through a stream.
  uint64_t size = 0;
  size_t reading = 0;
  Reasons reasons;
  spng_ihdr ihdr{};
  spng_trns trns{};
  bool has_trns = false;
  uint64_t row_bytes = 0;
  uint64_t library = 0;
  bool opened = false;

  // The header and the limits the rows must keep, from a context whose
  // source is set.
  Result<RowShape> Open();
  Result<> Rows(RowSink& sink);
};

Result<RowShape> RowReader::State::Open() {
  const BudgetScope scope(budget);
  spng_ctx* const c = ctx.get();
  int error = spng_get_ihdr(c, &ihdr);
  if (error != 0) return Failure{reasons.Of(error, "in the header")};
  const int64_t width = ihdr.width, height = ihdr.height;
  error = spng_get_trns(c, &trns);
  has_trns = error == 0;
  if (error != 0 && error != SPNG_ECHUNKAVAIL) {
    reasons.Keep(error, "in the chunks before the pixels");
  }
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     has_trns;
  const int out_channels = alpha ? 4 : 3;

  // The rows as the file holds them, one filter byte each: what the file must
  // carry, compressed, and what libspng keeps two of.
  row_bytes = (static_cast<uint64_t>(width) * ChannelsOf(ihdr.color_type) *
                   ihdr.bit_depth +
               7) /
                  8 +
              1;
  const int64_t picture_bytes = PixelBlockSize(24, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height));
  // libspng's rows (two scanlines and rows to convert in), as many as it
  // kept when it gave 8-bit samples.
  const uint64_t out_row = static_cast<uint64_t>(width) * out_channels;
  library =
      kLibraryOverhead + kChunkCacheLimit + 4 * (row_bytes + 16) + 2 * out_row;
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) + library)) {
    return Result<RowShape>::TooBig(width, height);
  }
  if (row_bytes * static_cast<uint64_t>(height) / kDeflateMaxRatio > size) {
    return Failure{"cut off: " + std::to_string(size) + " bytes cannot hold " +
                   std::to_string(width) + " x " + std::to_string(height) +
                   " pixels"};
  }
  opened = true;
  RowShape shape;
  shape.width = static_cast<int32_t>(width);
  shape.height = static_cast<int32_t>(height);
  return shape;
}

Result<> RowReader::State::Rows(RowSink& sink) {
  if (!opened) return Failure{"no PNG header read"};
  opened = false;  // once
  const BudgetScope scope(budget);
  budget.limit = static_cast<size_t>(library) + reading;
  spng_ctx* const c = ctx.get();
  const int64_t width = ihdr.width, height = ihdr.height;
  const bool interlaced = ihdr.interlace_method != 0;
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     has_trns;
  RowShape shape;
  shape.width = static_cast<int32_t>(width);
  shape.height = static_cast<int32_t>(height);
  if (!sink.Begin(shape)) return Failure{kRowsStopped};

  int error =
      spng_decode_image(c, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
  if (error != 0) {
    return Failure{reasons.Of(error, "at the start of the pixels")};
  }
  spng_plte plte{};
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    error = spng_get_plte(c, &plte);
    if (error == SPNG_ECHUNKAVAIL) error = SPNG_ENOPLTE;
    if (error != 0) {
      return Failure{reasons.Of(error, "in the chunks before the pixels")};
    }
  }
  const Expander expander(ihdr, has_trns ? &trns : nullptr, &plte);
  const auto row_size = static_cast<size_t>(3 * width);
  std::vector<uint8_t> scanline, own_row;
  // Passes reach every row again and again: an interlaced picture is built
  // whole, in the sink's own rows where it offers them.
  PictureResult own = Failure{""};
  const bool in_place = sink.RowPlace(0) != nullptr;
  try {
    scanline.resize(static_cast<size_t>(row_bytes));
    if (!interlaced && !in_place) own_row.resize(row_size);
  } catch (const std::bad_alloc&) {
    return Failure{"out of memory"};
  }
  if (interlaced && !in_place) {
    own = New24BitPicture(width, height);
    if (!own.ok()) return own.failure();
  }
  const auto place = [&](int64_t y) {
    const auto row = static_cast<int32_t>(y);
    if (in_place) return sink.RowPlace(row);
    return interlaced ? own.value()->ScanLine(row) : own_row.data();
  };
  // Pixels of interlaced pictures that no pass reached are as transparent
  // as the rest of a picture with alpha: white.
  if (interlaced && alpha) {
    for (int64_t y = 0; y < height; ++y) std::memset(place(y), 0xFF, row_size);
  }

  int64_t rows = 0;  // scanlines decoded, in the order libspng gives them
  spng_row_info info{};
  std::string where = "in the pixels";
  while (error == 0) {
    error = spng_get_row_info(c, &info);
    if (error != 0) break;
    error = spng_decode_scanline(c, scanline.data(), scanline.size());
    if (error != 0 && error != SPNG_EOI) {
      where = RowPlace(info, height, interlaced);
      break;
    }
    ++rows;
    const int pass = interlaced ? info.pass : 6;
    const int64_t x0 = kPassColumn[pass], step = kPassStep[pass];
    uint8_t* out = place(info.row_num);
    expander.Row(scanline.data(), (width - x0 + step - 1) / step, out, x0,
                 step);
    if (!interlaced &&
        !sink.Rows(static_cast<int32_t>(info.row_num), 1, out, 0)) {
      return Failure{kRowsStopped};
    }
  }
  if (error != SPNG_EOI && rows == 0) {
    return Failure{reasons.Of(error, where)};
  }
  // The rows below a cut stay black.
  for (int64_t y = interlaced ? 0 : rows; y < height; ++y) {
    uint8_t* out = place(y);
    if (!interlaced) std::memset(out, 0, row_size);
    if (!sink.Rows(static_cast<int32_t>(y), 1, out, 0)) {
      return Failure{kRowsStopped};
    }
  }
  if (error == SPNG_EOI) return {};
  return Result<>::Partial(Done{}, reasons.Of(error, where));
}

RowReader::RowReader() = default;
RowReader::~RowReader() = default;

Result<RowShape> RowReader::Open(const uint8_t* bytes, size_t size) {
  if (!HasSignature(bytes, size)) return Failure{"not a PNG file"};
  state_ = std::make_unique<State>();
  // Enough for the header chunks; raised once the size is known.
  state_->budget.limit = kLibraryOverhead + kChunkCacheLimit;
  const BudgetScope scope(state_->budget);
  state_->ctx = NewContext();
  if (state_->ctx == nullptr) return Failure{"out of memory"};
  spng_set_png_buffer(state_->ctx.get(), bytes, size);
  state_->size = size;
  return state_->Open();
}

Result<RowShape> RowReader::Open(Stream& stream) {
  const int64_t start = stream.Position();
  if (start < 0) return Failure{"cannot be read"};
  const int64_t size = stream.Size() - start;
  if (size <= 0) return Failure{"is empty"};
  uint8_t signature[sizeof kSignature];
  int64_t got = 0;
  while (got < static_cast<int64_t>(sizeof signature) && got < size) {
    const int64_t n = stream.Read(
        signature + got, std::min<int64_t>(sizeof signature - got, size - got));
    if (n <= 0) break;
    got += n;
  }
  if (got == 0) return Failure{"cannot be read"};
  if (!HasSignature(signature, static_cast<size_t>(got))) {
    return Failure{"not a PNG file"};
  }
  state_ = std::make_unique<State>();
  // libspng holds a chunk it reads whole (text, colour profile) in a block
  // of its own, as it does not with the file in memory.
  state_->budget.limit = kLibraryOverhead + 2 * kChunkCacheLimit;
  const BudgetScope scope(state_->budget);
  state_->ctx = NewContext();
  if (state_->ctx == nullptr) return Failure{"out of memory"};
  state_->source = std::make_unique<StreamSource>(stream, size, signature);
  spng_set_png_stream(state_->ctx.get(), StreamSource::Read,
                      state_->source.get());
  state_->size = static_cast<uint64_t>(size);
  state_->reading = kChunkCacheLimit;
  return state_->Open();
}

Result<> RowReader::ReadRows(RowSink& sink) {
  if (state_ == nullptr) return Failure{"no PNG header read"};
  return state_->Rows(sink);
}

PictureResult RowReader::ReadAll() { return RowsIntoPicture(*this); }

bool HasSignature(const uint8_t* bytes, size_t size) {
  return bytes != nullptr && size >= sizeof kSignature &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

PictureResult Decode(const uint8_t* bytes, size_t size) {
  return OpenRowsIntoPicture<RowReader>(bytes, size);
}

PictureResult Read(Stream& stream) {
  return OpenRowsIntoPicture<RowReader>(stream);
}

Result<> ReadRows(Stream& stream, RowSink& sink) {
  return OpenRowsInto<RowReader>(stream, sink);
}

Result<std::vector<uint8_t>> Encode(Bitmap& source,
                                    const Compression& compression) {
  std::unique_ptr<Bitmap> copy;
  Bitmap* picture = As24Bit(source, &copy);
  if (picture == nullptr || picture->IsEmpty()) {
    return Failure{"no picture to write"};
  }
  const int64_t width = picture->Width(), height = picture->Height();
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  Budget encoding;
  encoding.limit = kLibraryOverhead + 8 * (row_bytes + 16);
  const BudgetScope scope(encoding);
  Context ctx(spng_ctx_new2(&counted_alloc, SPNG_CTX_ENCODER));
  if (ctx == nullptr) {
    return Failure{"out of memory"};
  }
  // The output, collected as libspng writes it.
  struct Sink {
    std::vector<uint8_t> bytes;
    bool failed = false;
  } sink;
  auto write = [](spng_ctx*, void* user, void* data, size_t length) -> int {
    auto* out = static_cast<Sink*>(user);
    try {
      const auto* p = static_cast<const uint8_t*>(data);
      out->bytes.insert(out->bytes.end(), p, p + length);
    } catch (const std::bad_alloc&) {
      out->failed = true;
      return SPNG_IO_ERROR;
    }
    return 0;
  };
  spng_set_png_stream(ctx.get(), write, &sink);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int error = spng_set_ihdr(ctx.get(), &ihdr);
  if (error == 0 && compression.sub_filter_only) {
    error =
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  }
  if (error == 0 && compression.level) {
    error = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL,
                            *compression.level);
  }
  if (error == 0) {
    error = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                              SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(row_bytes);
  } catch (const std::bad_alloc&) {
    return Failure{"out of memory"};
  }
  for (int32_t y = 0; error == 0 && y < height; ++y) {
    const uint8_t* bgr = picture->ScanLine(y);
    for (int64_t x = 0; x < width; ++x) {
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
    error = spng_encode_row(ctx.get(), rgb.data(), row_bytes);
  }
  if (error != SPNG_EOI || sink.failed) {
    return Failure{sink.failed ? "out of memory" : LibraryReason(error)};
  }
  return std::move(sink.bytes);
}

}  // namespace vistamorph::png
