#include "gif/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/gfx/pixel_memory.h"

namespace vistamorph::gif {
namespace {

// What giflib keeps for the first frame: its LZW tables and the colour maps.
constexpr uint64_t kLibraryOverhead = uint64_t{1} << 20;

// Where giflib's bytes come from: a block in memory, or a stream read a
// buffer at a time, so that a file is never held whole and a long file of
// nothing costs only what giflib reads of it.
class Source {
 public:
  Source(const uint8_t* bytes, size_t size)
      : bytes_(bytes), end_(size), size_(static_cast<int64_t>(size)) {}
  Source(Stream& stream, int64_t size) : stream_(&stream), size_(size) {}

  // Up to `count` bytes; fewer only where the bytes run out.
  size_t Give(uint8_t* out, size_t count) {
    size_t given = 0;
    while (given < count) {
      if (at_ == end_ && !Fill()) break;
      const size_t n = std::min(count - given, end_ - at_);
      std::memcpy(out + given, bytes_ + at_, n);
      at_ += n;
      given += n;
    }
    given_ += static_cast<int64_t>(given);
    return given;
  }

  // The first bytes, or fewer when there are not as many; none are given.
  size_t Peek(size_t count) {
    while (end_ - at_ < count && Fill()) {
    }
    return std::min(count, end_ - at_);
  }
  const uint8_t* Next() const { return bytes_ + at_; }

  // Whether giflib has had every byte there is: a failure then is a file
  // cut off.
  bool AtEnd() const { return ran_out_ || given_ >= size_; }

 private:
  // More bytes from the stream after those still unread; false when it gives
  // none.
  bool Fill() {
    if (stream_ == nullptr) {
      ran_out_ = true;
      return false;
    }
    if (buffer_.empty()) buffer_.resize(kBuffer);
    const size_t left = end_ - at_;
    std::memmove(buffer_.data(), buffer_.data() + at_, left);
    at_ = 0;
    end_ = left;
    const int64_t n = stream_->Read(buffer_.data() + end_,
                                    static_cast<int64_t>(kBuffer - end_));
    bytes_ = buffer_.data();
    if (n <= 0) {
      ran_out_ = true;
      return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
  }

  static constexpr size_t kBuffer = 64 * 1024;
  const uint8_t* bytes_ = nullptr;
  size_t at_ = 0, end_ = 0;  // the unread bytes of bytes_
  Stream* stream_ = nullptr;
  std::vector<uint8_t> buffer_;
  int64_t size_;  // as the file said when opened
  int64_t given_ = 0;
  bool ran_out_ = false;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<Source*>(gif->UserData);
  return static_cast<int>(
      source->Give(out, static_cast<size_t>(std::max(count, 0))));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// giflib names several errors for bytes that ran out, and says "read
// failed" for some faults in them too: whichever it says, a file read to its
// end was cut off.
std::string GifReason(int error, const Source& source) {
  if (source.AtEnd()) return "cut off";
  switch (error) {
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return "out of memory";
    default: {
      const char* text = GifErrorString(error);
      return std::string("GIF error: ") + (text != nullptr ? text : "unknown");
    }
  }
}

// Skips an extension's sub-blocks; the transparent index of a graphic
// control block is kept.
bool ReadExtension(GifFileType* gif, int* transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock control;
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      *transparent = control.TransparentColor;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

bool HasSignature(const uint8_t* bytes, size_t size) {
  return bytes != nullptr && size >= 6 &&
         (std::memcmp(bytes, "GIF87a", 6) == 0 ||
          std::memcmp(bytes, "GIF89a", 6) == 0);
}

// A GIF file opened up to its first frame.
struct RowReader::State {
  explicit State(const uint8_t* bytes, size_t size) : source(bytes, size) {}
  State(Stream& stream, int64_t size) : source(stream, size) {}

  Source source;
  GifFile gif;
  // giflib's own memory comes from the C library: set aside in the budget.
  gfx::MemoryReservation library;
  int transparent = NO_TRANSPARENT_COLOR;
  int64_t width = 0, height = 0;
  bool opened = false;

  Result<RowShape> Open();
  Result<> Rows(RowSink& sink);
};

Result<RowShape> RowReader::State::Open() {
  const size_t first = source.Peek(6);
  if (!HasSignature(source.Next(), first)) return Failure{"not a GIF file"};
  int error = 0;
  gif.reset(DGifOpen(&source, ReadBytes, &error));
  if (gif == nullptr) return Failure{GifReason(error, source)};
  width = gif->SWidth;
  height = gif->SHeight;
  if (width < 1 || height < 1) {
    return Failure{"the GIF screen is " + std::to_string(width) + " x " +
                   std::to_string(height)};
  }
  const int64_t picture_bytes = PixelBlockSize(24, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height));
  if (picture_bytes < 0 ||
      !PixelBlockAllowed(static_cast<uint64_t>(picture_bytes) +
                         kLibraryOverhead)) {
    return Result<RowShape>::TooBig(width, height);
  }
  library = gfx::MemoryReservation(kLibraryOverhead);
  if (!library.ok()) return Result<RowShape>::TooBig(width, height);

  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      return Failure{GifReason(gif->Error, source)};
    }
    if (record == TERMINATE_RECORD_TYPE) {
      return Failure{"the GIF file holds no picture"};
    }
    if (record == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif.get(), &transparent)) {
        return Failure{GifReason(gif->Error, source)};
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
    return Failure{GifReason(gif->Error, source)};
  }
  if (gif->Image.Width < 1 || gif->Image.Height < 1) {
    return Failure{"the first GIF frame is empty"};
  }
  opened = true;
  RowShape shape;
  shape.width = static_cast<int32_t>(width);
  shape.height = static_cast<int32_t>(height);
  return shape;
}

Result<> RowReader::State::Rows(RowSink& sink) {
  if (!opened) return Failure{"no GIF header read"};
  opened = false;  // once
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map =
      frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

  // Colours by index: an index past the map is black, the transparent one
  // white. Without any map the indices are shades of grey, as other
  // viewers show them.
  uint8_t bgr[256][3] = {};
  for (int i = 0; i < 256; ++i) {
    if (map == nullptr) {
      std::memset(bgr[i], i, 3);
    } else if (i < map->ColorCount) {
      bgr[i][0] = map->Colors[i].Blue;
      bgr[i][1] = map->Colors[i].Green;
      bgr[i][2] = map->Colors[i].Red;
    }
  }
  if (transparent >= 0 && transparent < 256) {
    std::memset(bgr[transparent], 0xFF, 3);
  }

  const auto row_size = static_cast<size_t>(width) * 3;
  std::vector<GifPixelType> line;
  std::vector<uint8_t> own_row;
  try {
    line.resize(static_cast<size_t>(frame.Width));
  } catch (const std::bad_alloc&) {
    return Failure{"out of memory"};
  }
  // Rows in the order the file holds them: four passes when interlaced, and
  // then the screen is built whole before any row is handed on.
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  const int64_t x_end =
      std::min<int64_t>(frame.Left + int64_t{frame.Width}, width);
  // A frame over the whole screen writes every pixel of each row it gives.
  const bool covers = frame.Left == 0 && frame.Width >= width;
  PictureResult own = Failure{""};
  bool in_place = false;
  const auto place = [&](int64_t y) {
    const auto row = static_cast<int32_t>(y);
    if (in_place) return sink.RowPlace(row);
    return frame.Interlace ? own.value()->ScanLine(row) : own_row.data();
  };
  const auto white = [&](int64_t y) { std::memset(place(y), 0xFF, row_size); };
  // Rows [from, to) handed on, made white first where asked.
  const auto hand = [&](int64_t from, int64_t to, bool whiten) {
    for (int64_t y = from; y < to; ++y) {
      if (whiten) white(y);
      if (!sink.Rows(static_cast<int32_t>(y), 1, place(y), 0)) return false;
    }
    return true;
  };
  int64_t given = 0;  // screen rows handed on, from the top
  int64_t rows = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0;
    const int step = frame.Interlace ? kStep[pass] : 1;
    for (int64_t row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
        if (rows == 0) return Failure{GifReason(gif->Error, source)};
        // The rows never given are white.
        if (!hand(given, height, !frame.Interlace)) {
          return Failure{kRowsStopped};
        }
        return Result<>::Partial(Done{}, GifReason(gif->Error, source));
      }
      if (rows++ == 0) {
        // Begun once a row has come: a file whose data fails at once costs
        // no white screen.
        RowShape shape;
        shape.width = static_cast<int32_t>(width);
        shape.height = static_cast<int32_t>(height);
        if (!sink.Begin(shape)) return Failure{kRowsStopped};
        in_place = sink.RowPlace(0) != nullptr;
        if (frame.Interlace && !in_place) {
          own = New24BitPicture(width, height);
          if (!own.ok()) return own.failure();
        } else if (!in_place) {
          try {
            own_row.assign(row_size, 0xFF);
          } catch (const std::bad_alloc&) {
            return Failure{"out of memory"};
          }
        }
        if (frame.Interlace) {
          for (int64_t y = 0; y < height; ++y) white(y);
        }
      }
      const int64_t y = frame.Top + row;
      if (y >= height) continue;  // past the screen: clipped
      if (!frame.Interlace && !hand(given, y, true)) {
        return Failure{kRowsStopped};
      }
      uint8_t* out = place(y);
      // The screen beside the frame is white; our own row keeps it so.
      if (!frame.Interlace && !covers && in_place) white(y);
      for (int64_t x = frame.Left; x < x_end; ++x) {
        std::memcpy(out + 3 * x, bgr[line[static_cast<size_t>(x - frame.Left)]],
                    3);
      }
      if (!frame.Interlace) {
        if (!sink.Rows(static_cast<int32_t>(y), 1, out, 0)) {
          return Failure{kRowsStopped};
        }
        given = y + 1;
      }
    }
  }
  if (!hand(frame.Interlace ? 0 : given, height, !frame.Interlace)) {
    return Failure{kRowsStopped};
  }
  return {};
}

RowReader::RowReader() = default;
RowReader::~RowReader() = default;

Result<RowShape> RowReader::Open(const uint8_t* bytes, size_t size) {
  if (!HasSignature(bytes, size)) return Failure{"not a GIF file"};
  state_ = std::make_unique<State>(bytes, size);
  return state_->Open();
}

Result<RowShape> RowReader::Open(Stream& stream) {
  const int64_t start = stream.Position();
  if (start < 0) return Failure{"cannot be read"};
  const int64_t size = stream.Size() - start;
  if (size <= 0) return Failure{"is empty"};
  state_ = std::make_unique<State>(stream, size);
  if (state_->source.Peek(1) == 0) return Failure{"cannot be read"};
  return state_->Open();
}

Result<> RowReader::ReadRows(RowSink& sink) {
  if (state_ == nullptr) return Failure{"no GIF header read"};
  return state_->Rows(sink);
}

PictureResult RowReader::ReadAll() { return RowsIntoPicture(*this); }

PictureResult Decode(const uint8_t* bytes, size_t size) {
  return OpenRowsIntoPicture<RowReader>(bytes, size);
}

PictureResult Read(Stream& stream) {
  return OpenRowsIntoPicture<RowReader>(stream);
}

Result<> ReadRows(Stream& stream, RowSink& sink) {
  return OpenRowsInto<RowReader>(stream, sink);
}

}  // namespace vistamorph::gif
