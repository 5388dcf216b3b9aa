#include "road/formats.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "gif/gif.h"
#include "heif/heif.h"
#include "jpeg/exif.h"
#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/bmp.h"
#include "picture/decoded.h"
#include "picture/icon.h"
#include "picture/pcx.h"
#include "picture/rows.h"
#include "platform/gfx/sample.h"
#include "platform/gfx/surface.h"
#include "png/png.h"
#include "road/reshape.h"
#include "tiff/tiff.h"
#include "webp/webp.h"

namespace vistamorph {
namespace {

constexpr Color kIconBackground = 0xFFFFFF;

using PictureResult = Result<std::unique_ptr<Bitmap>>;

// a x b / 255, rounded.
uint8_t Scale255(unsigned a, unsigned b) {
  return static_cast<uint8_t>((a * b + 127) / 255);
}

// Each pixel's four samples become blue, green, red and 0 in place. Inverted
// samples say how much light is left (255 - ink), plain ones how much ink.
template <bool kInverted>
void FourSamplesToBgr(Bitmap& bitmap) {
  if (bitmap.GetPixelFormat() != PixelFormat::Bits32) return;
  const int32_t width = bitmap.Width();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    if (p == nullptr) return;
    for (int32_t x = 0; x < width; ++x, p += 4) {
      unsigned c = p[0], m = p[1], yellow = p[2], k = p[3];
      if (!kInverted) {
        c = 255 - c;
        m = 255 - m;
        yellow = 255 - yellow;
        k = 255 - k;
      }
      p[0] = Scale255(yellow, k);
      p[1] = Scale255(m, k);
      p[2] = Scale255(c, k);
      p[3] = 0;
    }
  }
}

// Only a picture goes down the road: an empty one is like no picture, and
// the reason is the reader's own where it gave one.
PictureResult Whole(std::unique_ptr<Bitmap> picture, const char* unreadable,
                    const std::string& reason) {
  if (picture == nullptr || picture->IsEmpty()) {
    return Failure{reason.empty() ? unreadable : reason};
  }
  return picture;
}

constexpr char kUnreadableBmp[] = "not a readable BMP file";
constexpr char kUnreadableIcon[] = "not a readable icon file";
constexpr char kUnreadablePcx[] = "not a readable PCX file";
constexpr char kUnreadableJpeg[] = "not a readable JPEG file";
constexpr char kUnreadable[] = "not a readable picture";

// The most an embedded colour profile may take, packed or not: real ones
// are a few kilobytes, the largest a few megabytes.
constexpr size_t kProfileLimit = size_t{16} << 20;
// The most chunks looked through for one before the pixels begin.
constexpr int kProfileChunkLimit = 4096;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 |
         p[0];
}

bool ReadExactly(Stream& stream, void* buffer, size_t count) {
  return stream.Read(buffer, static_cast<int64_t>(count)) ==
         static_cast<int64_t>(count);
}

// A zlib stream inflated whole; empty when it is damaged or would inflate
// past the limit.
std::vector<uint8_t> Inflated(const uint8_t* packed, size_t size) {
  std::vector<uint8_t> out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(packed);
  z.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    const size_t done = out.size();
    if (done == kProfileLimit) break;
    out.resize(std::min(kProfileLimit, std::max<size_t>(done * 2, 65536)));
    z.next_out = out.data() + done;
    z.avail_out = static_cast<uInt>(out.size() - done);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_out > 0) break;  // cut short
    if (status == Z_BUF_ERROR) status = Z_OK;             // room ran out
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) out.clear();
  return out;
}

// A PNG's iCCP chunk, from the chunks before its pixels: a name of 1 to 79
// bytes, a 0, the method (0, zlib) and the packed profile.
void FindPngProfile(Stream& stream, std::vector<uint8_t>* profile) {
  uint8_t head[8];
  if (!ReadExactly(stream, head, 8) ||
      std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) != 0) {
    return;
  }
  for (int chunk = 0; chunk < kProfileChunkLimit; ++chunk) {
    if (!ReadExactly(stream, head, 8)) return;
    const uint32_t length = BigEndian32(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "IDAT" || type == "IEND" || length > 0x7FFFFFFF) return;
    if (type != "iCCP") {
      if (stream.Seek(int64_t{length} + 4, Stream::kFromCurrent) < 0) return;
      continue;
    }
    if (length > kProfileLimit) return;
    std::vector<uint8_t> data(length);
    if (!ReadExactly(stream, data.data(), length)) return;
    const auto name_end = std::find(data.begin(), data.end(), uint8_t{0});
    const size_t name = static_cast<size_t>(name_end - data.begin());
    if (name < 1 || name > 79 || name + 2 > data.size() ||
        data[name + 1] != 0) {
      return;
    }
    *profile = Inflated(data.data() + name + 2, data.size() - name - 2);
    return;
  }
}

// A WebP's ICCP chunk, which a VP8X chunk announces and which comes before
// the picture's own chunks.
void FindWebpProfile(Stream& stream, std::vector<uint8_t>* profile) {
  uint8_t head[12];
  if (!ReadExactly(stream, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBP", 4) != 0) {
    return;
  }
  for (int chunk = 0; chunk < kProfileChunkLimit; ++chunk) {
    if (!ReadExactly(stream, head, 8)) return;
    const uint32_t length = LittleEndian32(head + 4);
    const std::string_view type(reinterpret_cast<const char*>(head), 4);
    // Only an extended file has chunks beside the picture.
    if (chunk == 0 && type != "VP8X") return;
    if (type == "ICCP") {
      if (length > kProfileLimit) return;
      profile->resize(length);
      if (!ReadExactly(stream, profile->data(), length)) profile->clear();
      return;
    }
    if (type == "VP8 " || type == "VP8L" || type == "ANIM" || type == "ANMF" ||
        type == "ALPH") {
      return;
    }
    const int64_t padded = int64_t{length} + (length & 1);
    if (stream.Seek(padded, Stream::kFromCurrent) < 0) return;
  }
}

// The formats that can only decode whole: the header step decodes, and the
// decode step hands the picture on.
class WholeReader : public PictureReader {
 public:
  explicit WholeReader(std::unique_ptr<Stream> stream)
      : stream_(std::move(stream)) {}

  Result<PictureHeader> ReadHeader(const HeaderWants& wants) final {
    PictureHeader header;
    if (wants.icc && find_profile_ != nullptr) {
      const int64_t start = stream_->Position();
      find_profile_(*stream_, &header.icc);
      if (stream_->Seek(start, Stream::kFromBeginning) != start) {
        return Failure{"the file cannot be read again from its start"};
      }
    }
    picture_ = Read(*stream_);
    stream_.reset();  // the file's bytes need not wait for the whole road
    if (!picture_.ok()) return picture_.failure();
    header.width = picture_.value()->Width();
    header.height = picture_.value()->Height();
    return header;
  }

  PictureResult Decode(const DecodeRequest&) final {
    return std::move(picture_);
  }

 protected:
  virtual PictureResult Read(Stream& stream) = 0;
  // Where the format embeds a colour profile: its search, from the file's
  // start, bounded; the stream is put back after it.
  void (*find_profile_)(Stream&, std::vector<uint8_t>*) = nullptr;

 private:
  std::unique_ptr<Stream> stream_;
  PictureResult picture_ = Failure{"not read"};
};

// A sampled decode takes one source row for each output row: where the
// format lets them be picked out, only those rows are read, into a picture
// of that many rows, and the sampling finishes on it. The rule gives each
// row back once more over as many rows, so the pixels are those of the
// whole picture sampled.
bool PicksRows(const DecodeRequest& request, int32_t height) {
  return request.sample_width > 0 && request.sample_height > 0 &&
         request.sample_height < height;
}

PictureResult SampledAcross(std::unique_ptr<Bitmap> rows,
                            const DecodeRequest& request) {
  Geometry whole;
  whole.width = request.sample_width;
  whole.height = request.sample_height;
  whole.crop_width = rows->Width();
  whole.crop_height = rows->Height();
  return Reshape(*rows, 1, rows->Width(), rows->Height(), whole);
}

// A BMP's headers are read first, its pixels at the decode: all of them, or
// for a sampled decode of an uncompressed picture only the rows it takes.
class BmpReader final : public PictureReader {
 public:
  explicit BmpReader(std::unique_ptr<Stream> stream)
      : stream_(std::move(stream)), bitmap_(NewBitmap(0, 0)) {}

  Result<PictureHeader> ReadHeader(const HeaderWants&) override {
    const Result<> opened = rows_.Open(*stream_, *bitmap_);
    if (!opened.ok()) {
      stream_.reset();
      return Whole(nullptr, kUnreadableBmp, opened.reason()).failure();
    }
    PictureHeader header;
    header.width = rows_.Width();
    header.height = rows_.Height();
    return header;
  }

  PictureResult Decode(const DecodeRequest& request) override {
    const bool sampled =
        PicksRows(request, rows_.Height()) && rows_.CanPickRows();
    if (sampled && rows_.BitCount() == 24) {
      PictureResult picture =
          rows_.ReadSampled24(request.sample_width, request.sample_height);
      stream_.reset();
      if (!picture.ok())
        return Whole(nullptr, kUnreadableBmp, picture.reason());
      return picture;
    }
    const Result<> read = sampled
                              ? rows_.ReadRows(gfx::CentreRows(
                                    request.sample_height, 0, rows_.Height()))
                              : rows_.ReadAll();
    stream_.reset();
    if (!read.ok()) return Whole(nullptr, kUnreadableBmp, read.reason());
    if (bitmap_->IsEmpty()) return Whole(nullptr, kUnreadableBmp, "");
    if (sampled) return SampledAcross(std::move(bitmap_), request);
    return std::move(bitmap_);
  }

 private:
  std::unique_ptr<Stream> stream_;
  std::unique_ptr<Bitmap> bitmap_;
  BmpRows rows_;
};

// A PCX's header is read first, its pixels at the decode: for a sampled
// one only the rows it takes are kept, and the data is read no further than
// the last of them.
class PcxReader final : public PictureReader {
 public:
  explicit PcxReader(std::unique_ptr<Stream> stream)
      : stream_(std::move(stream)) {}

  Result<PictureHeader> ReadHeader(const HeaderWants&) override {
    const Result<> opened = rows_.Open(*stream_);
    if (!opened.ok()) {
      stream_.reset();
      return Whole(nullptr, kUnreadablePcx, opened.reason()).failure();
    }
    PictureHeader header;
    header.width = rows_.Width();
    header.height = rows_.Height();
    return header;
  }

  PictureResult Decode(const DecodeRequest& request) override {
    const bool sampled = PicksRows(request, rows_.Height());
    if (sampled && rows_.Is24Bit()) {
      PictureResult picture =
          rows_.ReadSampled24(request.sample_width, request.sample_height);
      stream_.reset();
      if (!picture.ok())
        return Whole(nullptr, kUnreadablePcx, picture.reason());
      return picture;
    }
    PictureResult read = sampled
                             ? rows_.ReadRows(gfx::CentreRows(
                                   request.sample_height, 0, rows_.Height()))
                             : rows_.ReadAll();
    stream_.reset();
    if (!read.ok()) return Whole(nullptr, kUnreadablePcx, read.reason());
    if (read.value() == nullptr || read.value()->IsEmpty()) {
      return Whole(nullptr, kUnreadablePcx, "");
    }
    if (sampled) return SampledAcross(std::move(read.value()), request);
    return read;
  }

 private:
  std::unique_ptr<Stream> stream_;
  PcxRows rows_;
};

// A reader function of the picture layer, its reason kept.
template <PictureResult (*kRead)(Stream&), const char* kUnreadableFile,
          void (*kFindProfile)(Stream&, std::vector<uint8_t>*) = nullptr>
class StreamReader final : public WholeReader {
 public:
  explicit StreamReader(std::unique_ptr<Stream> stream)
      : WholeReader(std::move(stream)) {
    find_profile_ = kFindProfile;
  }

 private:
  PictureResult Read(Stream& stream) override {
    PictureResult picture = kRead(stream);
    if (!picture.ok()) return Whole(nullptr, kUnreadableFile, picture.reason());
    if (picture.value() == nullptr || picture.value()->IsEmpty()) {
      return Whole(nullptr, kUnreadableFile, "");
    }
    return picture;  // partial ones too
  }
};

// HEIC and AVIF: libheif decodes at the header, into its own plane, so that
// a file it cannot read is told there; the decode makes the plane ours,
// whole or, for a sampled decode, sampled straight from it, so that a small
// picture of a large one takes no second full-size copy.
class HeifReader final : public PictureReader {
 public:
  explicit HeifReader(std::unique_ptr<Stream> stream)
      : stream_(std::move(stream)) {}

  Result<PictureHeader> ReadHeader(const HeaderWants& wants) override {
    PictureHeader header;
    if (wants.icc) {
      const int64_t start = stream_->Position();
      heif::FindIccProfile(*stream_, &header.icc);
      if (stream_->Seek(start, Stream::kFromBeginning) != start) {
        return Failure{"the file cannot be read again from its start"};
      }
    }
    decoded_ = heif::ReadPlane(*stream_);
    stream_.reset();  // the file's bytes need not wait for the whole road
    if (!decoded_.ok()) {
      return Whole(nullptr, kUnreadable, decoded_.reason()).failure();
    }
    header.width = decoded_->Width();
    header.height = decoded_->Height();
    return header;
  }

  PictureResult Decode(const DecodeRequest& request) override {
    if (!decoded_.ok()) return decoded_.failure();
    PictureResult picture =
        request.sample_width > 0 && request.sample_height > 0
            ? decoded_->Sampled(request.sample_width, request.sample_height)
            : decoded_->Whole();
    decoded_ = Failure{"decoded already"};  // libheif's plane goes now
    if (!picture.ok()) return Whole(nullptr, kUnreadable, picture.reason());
    return picture;
  }

 private:
  std::unique_ptr<Stream> stream_;
  Result<heif::Decoded> decoded_ = Failure{"not read"};
};

// The colour profile found from the stream's position, which is put back
// after; false when it cannot be.
bool FindProfileAndReturn(Stream& stream,
                          void (*find)(Stream&, std::vector<uint8_t>*),
                          std::vector<uint8_t>* icc) {
  const int64_t start = stream.Position();
  find(stream, icc);
  return stream.Seek(start, Stream::kFromBeginning) == start;
}

// Hands the rows on until the decode is no longer wanted.
class StopSink final : public RowSink {
 public:
  StopSink(RowSink& to, const std::atomic<bool>* stop) : to_(to), stop_(stop) {}
  bool Begin(const RowShape& shape) override {
    return !Stopped() && to_.Begin(shape);
  }
  bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override {
    return !Stopped() && to_.Rows(first_row, count, rows, stride);
  }
  uint8_t* RowPlace(int32_t y) override { return to_.RowPlace(y); }
  void Withdraw() override { to_.Withdraw(); }

 private:
  bool Stopped() const {
    return stop_ != nullptr && stop_->load(std::memory_order_relaxed);
  }
  RowSink& to_;
  const std::atomic<bool>* stop_;
};

// Builds the whole picture, as Decode does, and hands its rows on as held
// rows in blocks as they are final: a filter on another thread reads them in
// place while the rest are decoded, with no copy, and the whole road can
// still take the picture should the filter not finish. A sink that has had
// the rows it needs (a filter of the top part) leaves the rest read all the
// same, so that the read ends as Decode's would.
class HeldRows final : public RowSink {
 public:
  explicit HeldRows(RowSink& to) : to_(to) {}
  bool Begin(const RowShape& shape) override {
    if (!picture_.Begin(shape)) return false;
    RowShape held = shape;
    held.held = true;
    taking_ = to_.Begin(held);
    begun_ = taking_;
    return true;
  }
  bool Rows(int32_t first_row, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) override {
    if (!picture_.Rows(first_row, count, rows, stride)) return false;
    const int32_t done = first_row + count;
    if (taking_ && (done - handed_ >= kRowBlock || done == Height())) {
      taking_ = to_.Rows(handed_, done - handed_, Row(handed_), Stride());
      handed_ = done;
    }
    return true;
  }
  uint8_t* RowPlace(int32_t y) override { return picture_.RowPlace(y); }
  void Withdraw() override {}

  // The read's answer, as Decode gives it; a failed read's rows are
  // withdrawn from the sink first, as the picture goes with them.
  PictureResult Finish(const Result<>& read) {
    PictureResult made = picture_.Finish(read);
    if (!made.ok() && begun_) to_.Withdraw();
    return made;
  }

 private:
  int32_t Height() { return picture_.Picture()->Height(); }
  const uint8_t* Row(int32_t y) { return picture_.Picture()->ScanLine(y); }
  ptrdiff_t Stride() { return Height() > 1 ? Row(1) - Row(0) : 0; }

  RowSink& to_;
  PictureSink picture_;
  bool taking_ = false;
  bool begun_ = false;
  int32_t handed_ = 0;
};

// PNG, GIF and TIFF: the header is read up to the pixels, the rows at the
// decode, into the whole picture or, for a sampled decode, only those the
// centre rule takes straight into the sampled one, so that the whole
// picture is never held where the file gives its rows top to bottom.
template <class Rows,
          void (*kFindProfile)(Stream&, std::vector<uint8_t>*) = nullptr>
class RowsReader final : public PictureReader {
 public:
  explicit RowsReader(std::unique_ptr<Stream> stream)
      : stream_(std::move(stream)), find_profile_(kFindProfile) {}

  Result<PictureHeader> ReadHeader(const HeaderWants& wants) override {
    PictureHeader header;
    if (wants.icc && find_profile_ != nullptr &&
        !FindProfileAndReturn(*stream_, find_profile_, &header.icc)) {
      return Failure{"the file cannot be read again from its start"};
    }
    const Result<RowShape> shape = rows_.Open(*stream_);
    if (!shape.ok()) {
      stream_.reset();
      return Whole(nullptr, kUnreadable, shape.reason()).failure();
    }
    header.width = shape->width;
    header.height = shape->height;
    height_ = shape->height;
    return header;
  }

  PictureResult Decode(const DecodeRequest& request) override {
    PictureResult picture = Failure{""};
    if (PicksRows(request, height_)) {
      SampledSink sink(request.sample_width, request.sample_height);
      StopSink until(sink, request.stop);
      const Result<> read = rows_.ReadRows(until);
      picture = sink.Finish(read);
    } else {
      PictureSink sink;
      StopSink until(sink, request.stop);
      const Result<> read = rows_.ReadRows(until);
      picture = sink.Finish(read);
    }
    stream_.reset();
    if (request.stop != nullptr && request.stop->load()) {
      return Failure{kStopped};
    }
    if (!picture.ok()) return Whole(nullptr, kUnreadable, picture.reason());
    if (picture.value() == nullptr || picture.value()->IsEmpty()) {
      return Whole(nullptr, kUnreadable, "");
    }
    return picture;  // partial ones too
  }

  // The rows handed on as they are decoded, the answer Decode's; a sampled
  // decode as Decode.
  PictureResult DecodeRows(const DecodeRequest& request,
                           RowSink& sink) override {
    if (PicksRows(request, height_)) {
      return PictureReader::DecodeRows(request, sink);
    }
    HeldRows held(sink);
    StopSink until(held, request.stop);
    const Result<> read = rows_.ReadRows(until);
    PictureResult picture = held.Finish(read);
    stream_.reset();
    if (request.stop != nullptr && request.stop->load()) {
      sink.Withdraw();  // its rows go with the picture
      return Failure{kStopped};
    }
    if (!picture.ok()) return Whole(nullptr, kUnreadable, picture.reason());
    if (picture.value() == nullptr || picture.value()->IsEmpty()) {
      return Whole(nullptr, kUnreadable, "");
    }
    return picture;  // partial ones too
  }

 private:
  std::unique_ptr<Stream> stream_;
  void (*find_profile_)(Stream&, std::vector<uint8_t>*);
  Rows rows_;
  int32_t height_ = 0;
};

PictureResult ReadIconOnWhite(Stream& stream) {
  return ReadIconPicture(stream, kIconBackground);
}

// The stop flag of the decode running on this thread, for libjpeg's
// progress calls, which know only their libjpeg object.
thread_local const std::atomic<bool>* decode_stop = nullptr;

struct StopScope {
  explicit StopScope(const std::atomic<bool>* stop) { decode_stop = stop; }
  ~StopScope() { decode_stop = nullptr; }
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;
};

// Called by libjpeg every few rows and between scans: throwing ends the
// decode as a library error, at once, where the codec's own StopRequest
// would wait for the end of a scan.
void StopWhenAsked(jpeg_common_struct*) {
  if (decode_stop != nullptr && decode_stop->load(std::memory_order_relaxed)) {
    throw std::runtime_error(kStopped);
  }
}

// A JPEG's header is read without decoding, so that the caller can choose
// the scale and the sampled size, or decode nothing.
class JpegReader final : public PictureReader {
 public:
  explicit JpegReader(std::unique_ptr<Stream> stream)
      : stream_(std::move(stream)), codec_(NewJpegCodec()) {}

  Result<PictureHeader> ReadHeader(const HeaderWants& wants) override {
    if (stream_->Size() > 0) codec_->LoadFromStream(*stream_);
    stream_.reset();
    if (codec_->IsEmpty()) {
      return Failure{codec_->Refusal().empty() ? kUnreadableJpeg
                                               : codec_->Refusal()};
    }
    const JpegData& data = codec_->Data();
    PictureHeader header;
    header.width = data.width;
    header.height = data.height;
    Exif exif;
    if (wants.exif && data.bytes &&
        ReadExif(data.bytes->Memory(), static_cast<size_t>(data.bytes->Size()),
                 &exif)) {
      header.orientation = exif.orientation;
      header.upright_exif = UprightSegment(exif);
      header.exif = std::move(exif.segment);
    }
    if (wants.icc) codec_->ReadIccProfile(&header.icc);
    header.inverted_cmyk = codec_->SawAdobeMarker();
    return header;
  }

  PictureResult Decode(const DecodeRequest& request) override {
    codec_->Scale = request.scale;
    codec_->SampleWidth = request.sample_width;
    codec_->SampleHeight = request.sample_height;
    if (request.raw_cmyk) {
      codec_->CmykHook = nullptr;
    } else {
      codec_->CmykHook =
          codec_->SawAdobeMarker() ? InvertedCmykToBgr : CmykToBgr;
    }
    if (request.stop != nullptr) codec_->LibraryProgress = StopWhenAsked;
    Bitmap* bitmap = nullptr;
    try {
      const StopScope scope(request.stop);
      bitmap = codec_->Decode();
    } catch (const JpegError&) {
      return Failure{kUnreadableJpeg};  // libjpeg could not set up decoding
    } catch (const std::bad_alloc&) {
      return Failure{"out of memory"};
    }
    if (request.stop != nullptr && request.stop->load()) {
      return Failure{kStopped};
    }
    if (bitmap == nullptr && !codec_->Refusal().empty()) {
      return Failure{codec_->Refusal()};
    }
    codec_->DropBytes();
    return Whole(codec_->TakeBitmap(), kUnreadableJpeg, "");
  }

  // Straight from the codec's rows as each is final.
  PictureResult DecodeRows(const DecodeRequest& request,
                           RowSink& sink) override {
    RowsToSink watch(sink);
    codec_->RowWatch = &watch;
    PictureResult decoded = Decode(request);
    codec_->RowWatch = nullptr;
    return decoded;
  }

 private:
  class RowsToSink final : public JpegRowWatch {
   public:
    explicit RowsToSink(RowSink& sink) : sink_(sink) {}
    void Started(Bitmap& bitmap) override { bitmap_ = &bitmap; }
    void Final(int32_t rows) override {
      // Begun at the first rows, once the palette of a grey picture is set.
      if (!begun_) {
        begun_ = true;
        RowShape layout;
        layout.width = bitmap_->Width();
        layout.height = bitmap_->Height();
        layout.format = bitmap_->GetPixelFormat();
        if (layout.format == PixelFormat::Bits8) {
          layout.palette = bitmap_->DibHeader() + kInfoHeaderSize;
        }
        layout.held = true;
        taking_ = sink_.Begin(layout);
      }
      // In blocks: a filter waiting for each row or two would be woken
      // for each.
      if (!taking_ || rows <= handed_ ||
          (rows - handed_ < kRowBlock && rows < bitmap_->Height())) {
        return;
      }
      const ptrdiff_t stride = bitmap_->Height() > 1
                                   ? bitmap_->ScanLine(1) - bitmap_->ScanLine(0)
                                   : 0;
      taking_ = sink_.Rows(handed_, rows - handed_, bitmap_->ScanLine(handed_),
                           stride);
      handed_ = rows;
    }
    void Dropping() override {
      if (begun_) sink_.Withdraw();
    }

   private:
    RowSink& sink_;
    Bitmap* bitmap_ = nullptr;
    bool begun_ = false;
    bool taking_ = false;
    int32_t handed_ = 0;
  };

  std::unique_ptr<Stream> stream_;
  std::unique_ptr<JpegCodec> codec_;
};

template <class Reader>
std::unique_ptr<PictureReader> Open(std::unique_ptr<Stream> stream) {
  return std::make_unique<Reader>(std::move(stream));
}

// The error number of the failed write just before: the one the system left,
// or EIO where it left none.
Result<> WriteFailed() {
  const int error = errno != 0 ? errno : EIO;
  return Result<>::Fail(std::generic_category().message(error), error);
}

Result<> SaveBmp(Bitmap& picture, const std::string& name,
                 const SaveSettings& settings) {
  errno = 0;
  if (picture.SaveToFile(name, settings.existing)) return {};
  return WriteFailed();
}

// The whole file is made in memory first: a file is replaced only by
// complete bytes.
Result<> SaveBytes(const Result<std::vector<uint8_t>>& encoded,
                   const std::string& name, file::Existing existing) {
  if (!encoded.ok()) return Result<>::Fail(encoded.reason(), ENOMEM);
  const std::vector<uint8_t>& bytes = encoded.value();
  // Before opening: a name already taken is told there.
  errno = 0;
  std::unique_ptr<FileStream> file = FileStream::OpenReplace(name, existing);
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (file->Write(bytes.data(), size) != size || !file->Close()) {
    return WriteFailed();
  }
  return {};
}

// The effort's settings, from bench/effort_table on photo-like pictures:
// one filter and zlib's fastest level take about half of libspng's default
// time for 6% more bytes; level 9 gains little over its default.
png::Compression PngCompression(Effort effort) {
  switch (effort) {
    case Effort::kFast:
      return {.sub_filter_only = true, .level = 1};
    case Effort::kSmall:
      return {.sub_filter_only = false, .level = 9};
    case Effort::kDefault:
      break;
  }
  return {};
}

// libwebp's method 2 takes under half the time of its default 4 at about
// the same size, 5 a tenth fewer bytes for a third more time.
int WebpMethod(Effort effort) {
  switch (effort) {
    case Effort::kFast:
      return 2;
    case Effort::kSmall:
      return 5;
    case Effort::kDefault:
      break;
  }
  return webp::kDefaultMethod;
}

Result<> SavePng(Bitmap& picture, const std::string& name,
                 const SaveSettings& settings) {
  return SaveBytes(png::Encode(picture, PngCompression(settings.effort)), name,
                   settings.existing);
}

// The quality's low byte, as JPEG takes it.
Result<> SaveWebp(Bitmap& picture, const std::string& name,
                  const SaveSettings& settings) {
  return SaveBytes(webp::Encode(picture, settings.quality() & 0xFF,
                                WebpMethod(settings.effort)),
                   name, settings.existing);
}

// Refused with the reason where this libheif has no AV1 encoder.
Result<> SaveAvif(Bitmap& picture, const std::string& name,
                  const SaveSettings& settings) {
  return SaveBytes(heif::EncodeAvif(picture, settings.quality() & 0xFF), name,
                   settings.existing);
}

Result<> SaveJpeg(Bitmap& picture, const std::string& name,
                  const SaveSettings& settings) {
  std::unique_ptr<JpegCodec> codec = NewJpegCodec();
  codec->Quality = static_cast<uint8_t>(settings.quality() & 0xFF);
  if (!settings.exif.empty()) {
    codec->ExtraMarkers.push_back(JpegMarker{0xE1, settings.exif});
  }
  codec->IccProfile = settings.icc;
  try {
    codec->EncodePicture(picture);
    errno = 0;
    if (codec->SaveToFile(name, settings.existing)) return {};
    return WriteFailed();
  } catch (const JpegError& error) {
    // Too big for libjpeg, or out of memory: no file is touched.
    return Result<>::Fail(error.what(), ENOMEM);
  } catch (const std::bad_alloc&) {
    return Result<>::Fail("out of memory", ENOMEM);
  }
}

constexpr std::string_view kBmpExtensions[] = {".bmp"};
constexpr std::string_view kIconExtensions[] = {".ico"};
constexpr std::string_view kPcxExtensions[] = {".pcx"};
constexpr std::string_view kJpegExtensions[] = {".jpg", ".jpeg"};
constexpr std::string_view kPngExtensions[] = {".png"};
constexpr std::string_view kWebpExtensions[] = {".webp"};
constexpr std::string_view kAvifExtensions[] = {".avif"};
constexpr std::string_view kGifExtensions[] = {".gif"};
constexpr std::string_view kHeicExtensions[] = {".heic", ".heif", ".hif"};
constexpr std::string_view kTiffExtensions[] = {".tif", ".tiff"};

constexpr std::string_view kBmpMagic[] = {"BM"};
constexpr std::string_view kJpegMagic[] = {"\xFF\xD8\xFF"};
constexpr std::string_view kPngMagic[] = {"\x89PNG\r\n\x1A\n"};
constexpr std::string_view kWebpMagic[] = {"RIFF????WEBP"};
constexpr std::string_view kGifMagic[] = {"GIF87a", "GIF89a"};
// An ISO box file: its "ftyp" box first, the major brand right after.
constexpr std::string_view kAvifMagic[] = {"????ftypavif", "????ftypavis"};
constexpr std::string_view kHeicMagic[] = {"????ftypheic", "????ftypheix",
                                           "????ftypmif1", "????ftypmsf1"};
// The byte order, then 42 (TIFF) or 43 (BigTIFF) in it.
constexpr std::string_view kTiffMagic[] = {
    std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
    std::string_view("II+\0", 4), std::string_view("MM\0+", 4)};

constexpr std::string_view kBmpTypes[] = {"image/bmp", "image/x-bmp"};
constexpr std::string_view kIconTypes[] = {"image/vnd.microsoft.icon",
                                           "image/x-icon"};
constexpr std::string_view kPcxTypes[] = {"image/vnd.zbrush.pcx",
                                          "image/x-pcx"};
constexpr std::string_view kJpegTypes[] = {"image/jpeg"};
constexpr std::string_view kPngTypes[] = {"image/png"};
constexpr std::string_view kWebpTypes[] = {"image/webp"};
constexpr std::string_view kAvifTypes[] = {"image/avif"};
constexpr std::string_view kGifTypes[] = {"image/gif"};
constexpr std::string_view kHeicTypes[] = {"image/heic", "image/heif"};
constexpr std::string_view kTiffTypes[] = {"image/tiff"};

constexpr PictureFormat kFormats[] = {
    // A name typed without an extension gets ".jpeg", as it always has.
    {"JPEG", "jpeg", kJpegExtensions, "*.jpeg;*.jpg", kJpegMagic,
     Open<JpegReader>, SaveJpeg, kJpegTypes},
    {"BMP", "bmp", kBmpExtensions, "*.bmp", kBmpMagic, Open<BmpReader>, SaveBmp,
     kBmpTypes},
    {"PNG", "png", kPngExtensions, "*.png", kPngMagic,
     Open<RowsReader<png::RowReader, FindPngProfile>>, SavePng, kPngTypes},
    {"WebP", "webp", kWebpExtensions, "*.webp", kWebpMagic,
     Open<StreamReader<webp::Read, kUnreadable, FindWebpProfile>>, SaveWebp,
     kWebpTypes},
    {"GIF", "gif", kGifExtensions, "*.gif", kGifMagic,
     Open<RowsReader<gif::RowReader>>, nullptr, kGifTypes},
    // HEIC and AVIF files are both read by libheif, whichever row a file's
    // brand names; AVIF is written too, so the save dialog offers it after
    // WebP.
    {"AVIF", "avif", kAvifExtensions, "*.avif", kAvifMagic, Open<HeifReader>,
     SaveAvif, kAvifTypes},
    {"HEIC", "heic", kHeicExtensions, "*.heic;*.heif;*.hif", kHeicMagic,
     Open<HeifReader>, nullptr, kHeicTypes},
    {"TIFF", "tiff", kTiffExtensions, "*.tif;*.tiff", kTiffMagic,
     Open<RowsReader<tiff::RowReader>>, nullptr, kTiffTypes},
    // Icons and PCX files begin with too few fixed bytes to be told by them.
    {"Icon",
     "ico",
     kIconExtensions,
     "*.ico",
     {},
     Open<StreamReader<ReadIconOnWhite, kUnreadableIcon>>,
     nullptr,
     kIconTypes},
    {"PCX",
     "pcx",
     kPcxExtensions,
     "*.pcx",
     {},
     Open<PcxReader>,
     nullptr,
     kPcxTypes},
};

bool MatchesMagic(std::string_view magic, const uint8_t* bytes, size_t size) {
  if (magic.size() > size) return false;
  for (size_t i = 0; i < magic.size(); ++i) {
    if (magic[i] != '?' && static_cast<uint8_t>(magic[i]) != bytes[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

PictureResult PictureReader::DecodeRows(const DecodeRequest& request,
                                        RowSink& sink) {
  PictureResult decoded = Decode(request);
  if (decoded.ok()) HandOverRows(*decoded.value(), sink);
  return decoded;
}

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat* FormatOfExtension(const std::string& extension) {
  for (const PictureFormat& format : kFormats) {
    for (std::string_view known : format.extensions) {
      if (extension == known) return &format;
    }
  }
  return nullptr;
}

const PictureFormat* FormatOfContent(const uint8_t* bytes, size_t size) {
  for (const PictureFormat& format : kFormats) {
    for (std::string_view magic : format.magic) {
      if (MatchesMagic(magic, bytes, size)) return &format;
    }
  }
  return nullptr;
}

const PictureFormat* WritableFormatOfCode(std::string_view code) {
  for (const PictureFormat& format : kFormats) {
    if (format.write != nullptr && format.code == code) return &format;
  }
  return nullptr;
}

const PictureFormat* WritableFormatOfName(const std::string& name) {
  const PictureFormat* format = FormatOfExtension(FileExtension(name));
  return format != nullptr && format->write != nullptr ? format : nullptr;
}

std::string SaveDialogFilter() {
  std::string filter;
  for (const PictureFormat& format : kFormats) {
    if (format.write == nullptr) continue;
    filter += format.name;
    filter += '|';
    filter += format.filter;
    filter += '|';
  }
  return filter;
}

std::vector<std::string_view> ReadableExtensions() {
  std::vector<std::string_view> extensions;
  for (const PictureFormat& format : kFormats) {
    extensions.insert(extensions.end(), format.extensions.begin(),
                      format.extensions.end());
  }
  return extensions;
}

std::vector<std::string_view> WritableExtensions() {
  std::vector<std::string_view> extensions;
  for (const PictureFormat& format : kFormats) {
    if (format.write == nullptr) continue;
    extensions.insert(extensions.end(), format.extensions.begin(),
                      format.extensions.end());
  }
  return extensions;
}

std::string FileExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string extension = name.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

void CmykToBgr(Bitmap& bitmap) { FourSamplesToBgr<false>(bitmap); }

void InvertedCmykToBgr(Bitmap& bitmap) { FourSamplesToBgr<true>(bitmap); }

}  // namespace vistamorph
