#include "tiff/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "picture/bitmap_access.h"

namespace vistamorph::tiff {
namespace {

// What libtiff keeps besides the raster counted below: its directory and
// one strip or tile at a time.
constexpr uint64_t kLibraryOverhead = uint64_t{16} << 20;

// Where libtiff reads from, and what it said on the way.
struct Source {
  Stream* stream = nullptr;
  int64_t base = 0;  // the file's first byte in the stream
  int64_t size = 0;
  std::string error;
  std::string warning;
  // The receiver of the rows stopped: nothing more is read.
  bool stopped = false;
};

std::string Format(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string message = "TIFF error: ";
  if (module != nullptr && *module != '\0') {
    message += module;
    message += ": ";
  }
  return message + text;
}

// The first of each kind is kept: later ones mostly follow from it.
int OnError(TIFF*, void* user_data, const char* module, const char* format,
            va_list args) {
  auto* source = static_cast<Source*>(user_data);
  if (source->error.empty()) source->error = Format(module, format, args);
  return 1;  // libtiff's own handlers would print it
}

int OnWarning(TIFF*, void* user_data, const char* module, const char* format,
              va_list args) {
  auto* source = static_cast<Source*>(user_data);
  if (source->warning.empty()) source->warning = Format(module, format, args);
  return 1;
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<Source*>(handle);
  if (source->stopped) return 0;
  return static_cast<tmsize_t>(source->stream->Read(buffer, size));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  int64_t target = 0;
  const auto delta = static_cast<int64_t>(offset);
  switch (whence) {
    case SEEK_SET:
      target = source->base + delta;
      break;
    case SEEK_CUR:
      target = source->stream->Position() + delta;
      break;
    case SEEK_END:
      target = source->base + source->size + delta;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  // Nothing is read past the end; a memory stream would grow to get there.
  if (offset > static_cast<toff_t>(INT64_MAX) || target < source->base ||
      target > source->base + source->size) {
    return static_cast<toff_t>(-1);
  }
  const int64_t at = source->stream->Seek(target, Stream::kFromBeginning);
  if (at < 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(at - source->base);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
  return static_cast<toff_t>(static_cast<Source*>(handle)->size);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const {
    TIFFOpenOptionsFree(options);
  }
};
struct TiffDeleter {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Messages from where libtiff has no file to tell them by go nowhere: the
// default handlers would print them.
void SilenceGlobalHandlers() {
  static const bool done = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)done;
}

std::string Why(const Source& source, const char* otherwise) {
  if (!source.error.empty()) return source.error;
  if (!source.warning.empty()) return source.warning;
  return otherwise;
}

// One raster pixel on white: the samples are premultiplied by alpha, so
// what the alpha leaves out is white. A pixel libtiff never wrote (0) is
// white too.
void ToBgr(const uint32_t* in, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x, ++in, out += 3) {
    const uint32_t p = *in;
    const uint32_t rest = 255u - TIFFGetA(p);
    if (rest == 0) {  // opaque, as most pages are
      out[0] = static_cast<uint8_t>(TIFFGetB(p));
      out[1] = static_cast<uint8_t>(TIFFGetG(p));
      out[2] = static_cast<uint8_t>(TIFFGetR(p));
      continue;
    }
    out[0] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + rest));
    out[1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + rest));
    out[2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + rest));
  }
}

// The rows of a page read upright, a strip or a row of tiles at a time: one
// raster read of the page whose put routines (libtiff's own, which turn the
// samples into raster pixels) write into a block of the strip's rows, which
// is handed on before the next strip begins. One read, as for the whole
// raster, so that a strip libtiff cannot decode gives what it gives there.
class Strips {
 public:
  Strips(RowSink& sink, Source& source, TIFFRGBAImage& image, uint32_t width,
         uint32_t height)
      : sink_(sink),
        source_(source),
        image_(image),
        width_(width),
        height_(height),
        in_place_(sink.RowPlace(0) != nullptr) {}
  ~Strips() { std::free(block_); }
  Strips(const Strips&) = delete;
  Strips& operator=(const Strips&) = delete;

  // Where the put routine writes the w x h pixels at x, y: in the block,
  // begun for row y when y is new. None when the rows cannot be taken.
  uint32_t* Place(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (stopped_ || failure_ != nullptr) return nullptr;
    if (top_ >= 0 && y != top_) Flush();
    if (stopped_) return nullptr;
    if (top_ < 0) {
      if (y < next_ || y >= height_ || h > height_ - y) {
        return Fail("TIFF error: a strip out of its place");
      }
      if (!Blank(y)) return nullptr;
      const size_t pixels = size_t{width_} * h;
      if (pixels > capacity_) {
        void* grown = std::realloc(block_, pixels * sizeof *block_);
        if (grown == nullptr) return Fail("out of memory");
        block_ = static_cast<uint32_t*>(grown);
        capacity_ = pixels;
      }
      std::fill(block_, block_ + pixels, 0u);
      top_ = y;
      rows_ = h;
    }
    if (h > rows_ || x > width_ || w > width_ - x) {
      return Fail("TIFF error: a tile out of its place");
    }
    return block_ + x;
  }

  // After the raster read: the last block and the rows it never reached.
  void Finish() {
    if (stopped_ || failure_ != nullptr) return;
    if (top_ >= 0) Flush();
    Blank(height_);
  }

  bool stopped() const { return stopped_; }
  // Why the rows could not be taken; none when they could.
  const char* failure() const { return failure_; }

 private:
  uint32_t* Fail(const char* why) {
    if (failure_ == nullptr) failure_ = why;
    return nullptr;
  }

  uint8_t* Out(int64_t y) {
    if (in_place_) return sink_.RowPlace(static_cast<int32_t>(y));
    if (row_.empty()) row_.resize(size_t{width_} * 3);
    return row_.data();
  }

  bool Hand(int64_t y, const uint8_t* out) {
    if (stopped_) return false;
    if (sink_.Rows(static_cast<int32_t>(y), 1, out, 0)) return true;
    // libtiff's loop cannot be left: its reads fail from here on, and a
    // failed read ends it.
    stopped_ = true;
    source_.stopped = true;
    image_.stoponerr = 1;
    return false;
  }

  void Flush() {
    const int64_t top = top_;
    top_ = -1;
    for (uint32_t r = 0; r < rows_; ++r) {
      uint8_t* out = Out(top + r);
      ToBgr(block_ + size_t{r} * width_, width_, out);
      if (!Hand(top + r, out)) return;
    }
    next_ = top + rows_;
  }

  // Rows [next_, until) no strip wrote: white, as the raster's zeros are.
  bool Blank(int64_t until) {
    for (; next_ < until; ++next_) {
      uint8_t* out = Out(next_);
      std::memset(out, 0xFF, size_t{width_} * 3);
      if (!Hand(next_, out)) return false;
    }
    return true;
  }

  RowSink& sink_;
  Source& source_;
  TIFFRGBAImage& image_;
  const uint32_t width_, height_;
  const bool in_place_;
  uint32_t* block_ = nullptr;
  size_t capacity_ = 0;  // pixels
  int64_t top_ = -1;     // the block's first row, -1 for none
  uint32_t rows_ = 0;
  int64_t next_ = 0;  // rows handed on
  std::vector<uint8_t> row_;
  bool stopped_ = false;
  const char* failure_ = nullptr;
};

// The raster state with the put routines it replaces, for them to find: the
// image first, as libtiff hands its put routines the image alone.
struct Puts {
  TIFFRGBAImage image;
  Strips* strips;
  tileContigRoutine contig;
  tileSeparateRoutine separate;
};
static_assert(std::is_standard_layout_v<Puts>);

void PutContig(TIFFRGBAImage* image, uint32_t*, uint32_t x, uint32_t y,
               uint32_t w, uint32_t h, int32_t from_skew, int32_t to_skew,
               unsigned char* samples) {
  auto* puts = reinterpret_cast<Puts*>(image);
  uint32_t* at = puts->strips->Place(x, y, w, h);
  if (at != nullptr) {
    puts->contig(image, at, x, y, w, h, from_skew, to_skew, samples);
  }
}

void PutSeparate(TIFFRGBAImage* image, uint32_t*, uint32_t x, uint32_t y,
                 uint32_t w, uint32_t h, int32_t from_skew, int32_t to_skew,
                 unsigned char* r, unsigned char* g, unsigned char* b,
                 unsigned char* a) {
  auto* puts = reinterpret_cast<Puts*>(image);
  uint32_t* at = puts->strips->Place(x, y, w, h);
  if (at != nullptr) {
    puts->separate(image, at, x, y, w, h, from_skew, to_skew, r, g, b, a);
  }
}

}  // namespace

// libtiff's file, open at the first page.
struct RowReader::State {
  Source source;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options;
  std::unique_ptr<TIFF, TiffDeleter> tiff;
  uint32_t width = 0, height = 0;
  bool opened = false;

  Result<RowShape> Open(Stream& stream);
  Result<> Rows(RowSink& sink, bool whole_raster);
};

Result<RowShape> RowReader::State::Open(Stream& stream) {
  SilenceGlobalHandlers();
  source.stream = &stream;
  source.base = stream.Position();
  source.size = stream.Size() - source.base;
  if (source.base < 0 || source.size <= 0) return Failure{"empty file"};
  options.reset(TIFFOpenOptionsAlloc());
  if (options == nullptr) return Failure{"out of memory"};
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                      static_cast<tmsize_t>(PixelBlockLimit()));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
  // "m": no mapping, every byte comes through the stream.
  tiff.reset(TIFFClientOpenExt("TIFF", "rm", &source, ReadProc, WriteProc,
                               SeekProc, CloseProc, SizeProc, MapProc,
                               UnmapProc, options.get()));
  if (tiff == nullptr) {
    return Failure{Why(source, "not a readable TIFF file")};
  }
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 ||
      width == 0 || height == 0) {
    return Failure{Why(source, "TIFF error: no size")};
  }
  char refusal[1024] = "";
  if (TIFFRGBAImageOK(tiff.get(), refusal) != 1) {
    return Failure{std::string("TIFF error: ") + refusal};
  }
  // libtiff's raster of 32-bit pixels and our picture, before either is made.
  const int64_t picture_bytes =
      width > INT32_MAX || height > INT32_MAX
          ? -1
          : PixelBlockSize(24, static_cast<int32_t>(width),
                           static_cast<int32_t>(height));
  const uint64_t raster_bytes = uint64_t{width} * height * 4;
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) + raster_bytes +
                         kLibraryOverhead)) {
    return Result<RowShape>::TooBig(width, height);
  }
  opened = true;
  RowShape shape;
  shape.width = static_cast<int32_t>(width);
  shape.height = static_cast<int32_t>(height);
  return shape;
}

Result<> RowReader::State::Rows(RowSink& sink, bool whole_raster) {
  if (!opened) return Failure{"no TIFF header read"};
  opened = false;  // once
  // Not stopping at the first bad strip: the rest of the page still comes.
  Puts puts{};
  char refusal[1024] = "";
  if (TIFFRGBAImageBegin(&puts.image, tiff.get(), 0, refusal) != 1) {
    return Failure{std::string("TIFF error: ") + refusal};
  }
  puts.image.req_orientation = ORIENTATION_TOPLEFT;
  RowShape shape;
  shape.width = static_cast<int32_t>(width);
  shape.height = static_cast<int32_t>(height);
  if (!sink.Begin(shape)) {
    TIFFRGBAImageEnd(&puts.image);
    return Failure{kRowsStopped};
  }
  // A page stored upright comes strip by strip from the top; one turned or
  // mirrored by its orientation is read into a raster of the whole page.
  if (!whole_raster && puts.image.orientation == ORIENTATION_TOPLEFT) {
    Strips strips(sink, source, puts.image, width, height);
    puts.strips = &strips;
    if (puts.image.isContig) {
      puts.contig = puts.image.put.contig;
      puts.image.put.contig = PutContig;
    } else {
      puts.separate = puts.image.put.separate;
      puts.image.put.separate = PutSeparate;
    }
    // Upright, libtiff touches its raster only through the put routines,
    // which write into the block instead: this stands in for it.
    uint32_t raster = 0;
    const bool read =
        TIFFRGBAImageGet(&puts.image, &raster, width, height) == 1;
    TIFFRGBAImageEnd(&puts.image);
    tiff.reset();
    if (strips.stopped()) return Failure{kRowsStopped};
    if (strips.failure() != nullptr) return Failure{strips.failure()};
    if (!read && source.error.empty()) {
      return Failure{"TIFF error: unreadable page"};
    }
    strips.Finish();
    if (strips.stopped()) return Failure{kRowsStopped};
  } else {
    // Zeroed lazily: libtiff writes every pixel of a page it reads, even of
    // a strip it could not decode.
    const uint64_t raster_bytes = uint64_t{width} * height * 4;
    Block raster(static_cast<uint8_t*>(std::calloc(raster_bytes, 1)));
    if (raster == nullptr) {
      TIFFRGBAImageEnd(&puts.image);
      return Failure{"out of memory"};
    }
    auto* pixels = reinterpret_cast<uint32_t*>(raster.get());
    const bool read = TIFFRGBAImageGet(&puts.image, pixels, width, height) == 1;
    TIFFRGBAImageEnd(&puts.image);
    tiff.reset();
    if (!read && source.error.empty()) {
      return Failure{"TIFF error: unreadable page"};
    }
    const bool in_place = sink.RowPlace(0) != nullptr;
    std::vector<uint8_t> own;
    if (!in_place) own.resize(size_t{width} * 3);
    for (uint32_t y = 0; y < height; ++y) {
      const auto row = static_cast<int32_t>(y);
      uint8_t* out = in_place ? sink.RowPlace(row) : own.data();
      ToBgr(pixels + size_t{y} * width, width, out);
      if (!sink.Rows(row, 1, out, 0)) return Failure{kRowsStopped};
    }
  }
  if (!source.error.empty()) return Result<>::Partial(Done{}, source.error);
  return {};
}

RowReader::RowReader() = default;
RowReader::~RowReader() = default;

Result<RowShape> RowReader::Open(Stream& stream) {
  state_ = std::make_unique<State>();
  return state_->Open(stream);
}

Result<> RowReader::ReadRows(RowSink& sink) {
  if (state_ == nullptr) return Failure{"no TIFF header read"};
  return state_->Rows(sink, false);
}

PictureResult RowReader::ReadAll() { return RowsIntoPicture(*this); }

PictureResult Read(Stream& stream) {
  return OpenRowsIntoPicture<RowReader>(stream);
}

Result<> ReadRows(Stream& stream, RowSink& sink) {
  return OpenRowsInto<RowReader>(stream, sink);
}

PictureResult ReadThroughRaster(Stream& stream) {
  RowReader::State state;
  const Result<RowShape> opened = state.Open(stream);
  if (!opened.ok()) return opened.failure();
  PictureSink sink;
  const Result<> read = state.Rows(sink, true);
  return sink.Finish(read);
}

}  // namespace vistamorph::tiff
