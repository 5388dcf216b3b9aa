#include "road/resample.h"

#include <sys/mman.h>
#include <zimg.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gfx/pixel_memory.h"
#include "platform/gfx/surface.h"
#include "road/color.h"
#include "road/formats.h"

namespace vistamorph {

namespace {

constexpr char kTooBig[] = "cannot hold a picture of the size asked for";

// Source rows that come as they are decoded: asked for once each, top to
// bottom, waiting for the one asked; none once the road has stopped.
class RowSource {
 public:
  virtual const uint8_t* Row(int64_t y) = 0;

 protected:
  ~RowSource() = default;
};

// Packed 24-bit rows by address, or from a source.
struct Rows {
  uint8_t* base = nullptr;
  ptrdiff_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  RowSource* source = nullptr;
  uint8_t* Row(int64_t y) const {
    return source != nullptr ? const_cast<uint8_t*>(source->Row(y))
                             : base + y * stride;
  }
};

Rows RowsOf(Bitmap& b) {
  return {b.ScanLine(0), b.Height() > 1 ? b.ScanLine(1) - b.ScanLine(0) : 0,
          b.Width(), b.Height()};
}

bool Rows24(Bitmap& b) {
  return b.Storage() == BitmapStorage::Dib &&
         b.GetPixelFormat() == PixelFormat::Bits24 && b.ScanLine(0) != nullptr;
}

// A stretch of one axis: the part [origin, origin + length) of `size`
// source pixels drawn into `out` pixels.
struct Span {
  double origin = 0;
  double length = 0;
  int32_t size = 0;
  int32_t out = 0;
};

// ---------------------------------------------------------------- box

// For each output pixel, its first source pixel and the weights of the
// source pixels it covers: the share of the output pixel each one lies
// under.
struct Taps {
  std::vector<int32_t> first;
  std::vector<int32_t> begin;  // into weights; out + 1 entries
  std::vector<float> weights;
};

Taps AreaTaps(const Span& s) {
  Taps taps;
  taps.first.reserve(s.out);
  taps.begin.reserve(s.out + 1);
  const double scale = s.length / s.out;
  for (int32_t t = 0; t < s.out; ++t) {
    const double a = s.origin + t * s.length / s.out;
    const double b = s.origin + (t + 1) * s.length / s.out;
    const int32_t i0 =
        std::clamp(static_cast<int32_t>(std::floor(a)), 0, s.size - 1);
    const int32_t i1 =
        std::clamp(static_cast<int32_t>(std::ceil(b)) - 1, i0, s.size - 1);
    taps.first.push_back(i0);
    taps.begin.push_back(static_cast<int32_t>(taps.weights.size()));
    for (int32_t i = i0; i <= i1; ++i) {
      const double cover = std::min<double>(b, i + 1) - std::max<double>(a, i);
      taps.weights.push_back(static_cast<float>(std::max(0.0, cover) / scale));
    }
  }
  taps.begin.push_back(static_cast<int32_t>(taps.weights.size()));
  return taps;
}

uint8_t Clamp8(float v) {
  return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Separable: each source row is averaged along x once (two kept, since an
// output row shares its edge rows with its neighbours), then the rows under
// each output row are summed by their weights.
bool BoxResample(const Rows& from, const Span& sx, const Span& sy,
                 const Rows& to) {
  const Taps tx = AreaTaps(sx);
  const Taps ty = AreaTaps(sy);
  const size_t row_floats = static_cast<size_t>(sx.out) * 3;
  std::vector<float> cache(2 * row_floats);
  int64_t cached[2] = {-1, -1};
  std::vector<float> sum(row_floats);
  const auto across = [&](int32_t j) -> const float* {
    float* row = cache.data() + (j & 1) * row_floats;
    if (cached[j & 1] == j) return row;
    cached[j & 1] = j;
    const uint8_t* src = from.Row(j);
    if (src == nullptr) return nullptr;
    for (int32_t t = 0; t < sx.out; ++t) {
      const uint8_t* p = src + size_t{3} * tx.first[t];
      float b = 0, g = 0, r = 0;
      for (int32_t k = tx.begin[t]; k < tx.begin[t + 1]; ++k, p += 3) {
        const float w = tx.weights[k];
        b += w * p[0];
        g += w * p[1];
        r += w * p[2];
      }
      row[3 * t] = b;
      row[3 * t + 1] = g;
      row[3 * t + 2] = r;
    }
    return row;
  };
  for (int32_t y = 0; y < sy.out; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    int32_t j = ty.first[y];
    for (int32_t k = ty.begin[y]; k < ty.begin[y + 1]; ++k, ++j) {
      const float w = ty.weights[k];
      const float* row = across(j);
      if (row == nullptr) return false;
      for (size_t i = 0; i < row_floats; ++i) sum[i] += w * row[i];
    }
    uint8_t* out = to.Row(y);
    for (size_t i = 0; i < row_floats; ++i) out[i] = Clamp8(sum[i]);
  }
  return true;
}

// ---------------------------------------------------------------- zimg

// zimg works on planes: its callbacks split our packed rows into a few
// planar lines before it reads them and join its output lines after it
// writes them, so neither picture is ever held planar.
constexpr size_t kAlign = 64;

// zimg's lines are mapped on their own: blocks of tens of MiB from the heap
// would stay with each worker's arena once freed, a batch's workers then
// holding hundreds of MiB that no budget sees.
class Block {
 public:
  Block() = default;
  explicit Block(size_t bytes) : bytes_(std::max<size_t>(bytes, 1)) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Block() {
    if (data_ != nullptr) munmap(data_, bytes_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  Block& operator=(Block&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  uint8_t* get() const { return data_; }
  bool operator==(std::nullptr_t) const { return data_ == nullptr; }

 private:
  uint8_t* data_ = nullptr;  // page-aligned, as zimg wants its lines
  size_t bytes_ = 0;
};

Block Aligned(size_t bytes) { return Block(bytes); }

// Lines of three planes, a circle of mask + 1 of them or the whole height.
struct Planes {
  Block block;
  ptrdiff_t stride = 0;
  unsigned mask = 0;
  size_t plane_bytes = 0;

  // Sizes the lines; Make then holds them.
  size_t Bytes(int32_t width, int32_t height, unsigned lines) {
    stride =
        static_cast<ptrdiff_t>((size_t(width) + kAlign - 1) / kAlign * kAlign);
    mask = zimg_select_buffer_mask(lines);
    const size_t count = mask == ZIMG_BUFFER_MAX ? size_t(height) : mask + 1;
    plane_bytes = count * stride;
    return 3 * plane_bytes;
  }
  bool Make() {
    block = Aligned(3 * plane_bytes);
    return block != nullptr;
  }
  uint8_t* Line(int p, unsigned i) const {
    return block.get() + p * plane_bytes + (i & mask) * stride;
  }
  template <typename Buffer>
  Buffer Describe() const {
    Buffer b{};
    b.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; ++p) {
      b.plane[p].data = Line(p, 0);
      b.plane[p].stride = stride;
      b.plane[p].mask = mask;
    }
    return b;
  }
};

struct Glue {
  const Rows* rows;
  const Planes* planes;
};

// Planes in R, G, B order from rows of B, G, R.
int Unpack(void* user, unsigned i, unsigned left, unsigned right) {
  const Glue& g = *static_cast<const Glue*>(user);
  const uint8_t* row = g.rows->Row(i);
  if (row == nullptr) return 1;  // the road stopped
  const uint8_t* p = row + size_t{3} * left;
  uint8_t* r = g.planes->Line(0, i);
  uint8_t* gr = g.planes->Line(1, i);
  uint8_t* b = g.planes->Line(2, i);
  for (unsigned x = left; x < right; ++x, p += 3) {
    b[x] = p[0];
    gr[x] = p[1];
    r[x] = p[2];
  }
  return 0;
}

int Pack(void* user, unsigned i, unsigned left, unsigned right) {
  const Glue& g = *static_cast<const Glue*>(user);
  uint8_t* p = g.rows->Row(i) + size_t{3} * left;
  const uint8_t* r = g.planes->Line(0, i);
  const uint8_t* gr = g.planes->Line(1, i);
  const uint8_t* b = g.planes->Line(2, i);
  for (unsigned x = left; x < right; ++x, p += 3) {
    p[0] = b[x];
    p[1] = gr[x];
    p[2] = r[x];
  }
  return 0;
}

zimg_image_format Format(int32_t width, int32_t height) {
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

struct GraphFree {
  void operator()(zimg_filter_graph* g) const { zimg_filter_graph_free(g); }
};

enum class Zimg { kDone, kNoRoom, kFailed };

// kNoRoom when zimg's lines would not fit the memory budget even beside
// this picture alone (a shrink by a large factor wants as many lines as the
// factor times the filter's width); kFailed when zimg cannot make the graph,
// or the budget cannot give the lines now.
Zimg ZimgResample(const Rows& from, const Span& sx, const Span& sy,
                  const Rows& to, Filter filter) {
  zimg_image_format in = Format(from.width, from.height);
  in.active_region.left = sx.origin;
  in.active_region.top = sy.origin;
  in.active_region.width = sx.length;
  in.active_region.height = sy.length;
  const zimg_image_format out = Format(to.width, to.height);
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.dither_type = ZIMG_DITHER_NONE;  // rounded to the nearest level
  switch (filter) {
    case Filter::kTriangle:
      params.resample_filter = ZIMG_RESIZE_BILINEAR;
      break;
    case Filter::kCatrom:
      params.resample_filter = ZIMG_RESIZE_BICUBIC;
      params.filter_param_a = 0.0;  // b
      params.filter_param_b = 0.5;  // c
      break;
    default:
      params.resample_filter = ZIMG_RESIZE_LANCZOS;
      params.filter_param_a = 3;
      break;
  }
  const std::unique_ptr<zimg_filter_graph, GraphFree> graph(
      zimg_filter_graph_build(&in, &out, &params));
  if (graph == nullptr) return Zimg::kFailed;
  size_t tmp_size = 0;
  unsigned in_lines = 0;
  unsigned out_lines = 0;
  if (zimg_filter_graph_get_tmp_size(graph.get(), &tmp_size) != 0 ||
      zimg_filter_graph_get_input_buffering(graph.get(), &in_lines) != 0 ||
      zimg_filter_graph_get_output_buffering(graph.get(), &out_lines) != 0) {
    return Zimg::kFailed;
  }
  Planes src;
  Planes dst;
  // zimg's lines count with the pictures against the memory limit: a filter
  // that wants every line of a huge picture at once may want as much again.
  const uint64_t lines = tmp_size +
                         src.Bytes(from.width, from.height, in_lines) +
                         dst.Bytes(to.width, to.height, out_lines);
  const uint64_t pictures = uint64_t(from.height) * std::abs(from.stride) +
                            uint64_t(to.height) * std::abs(to.stride);
  if (lines + pictures > gfx::MemoryBudget()) return Zimg::kNoRoom;
  const gfx::MemoryReservation held(lines);
  if (!held.ok()) return Zimg::kFailed;
  const Block tmp = Aligned(tmp_size);
  if (tmp == nullptr || !src.Make() || !dst.Make()) return Zimg::kFailed;
  Glue unpack{&from, &src};
  Glue pack{&to, &dst};
  const zimg_image_buffer_const src_buffer =
      src.Describe<zimg_image_buffer_const>();
  const zimg_image_buffer dst_buffer = dst.Describe<zimg_image_buffer>();
  return zimg_filter_graph_process(graph.get(), &src_buffer, &dst_buffer,
                                   tmp.get(), Unpack, &unpack, Pack,
                                   &pack) == ZIMG_ERROR_SUCCESS
             ? Zimg::kDone
             : Zimg::kFailed;
}

}  // namespace

bool FilterOfName(std::string_view name, Filter* filter) {
  constexpr struct {
    std::string_view name;
    Filter filter;
  } kNames[] = {{"nearest", Filter::kNearest},
                {"box", Filter::kBox},
                {"triangle", Filter::kTriangle},
                {"catrom", Filter::kCatrom},
                {"lanczos3", Filter::kLanczos3}};
  for (const auto& n : kNames) {
    if (n.name == name) {
      *filter = n.filter;
      return true;
    }
  }
  return false;
}

Result<std::unique_ptr<Bitmap>> Resample(Bitmap& picture, int orientation,
                                         int32_t width, int32_t height,
                                         const Geometry& g, Filter filter) {
  if (filter == Filter::kNearest) {
    return Reshape(picture, orientation, width, height, g);
  }
  if (orientation < 1 || orientation > 8 || picture.IsEmpty()) {
    return Failure{kTooBig};
  }
  // The filters read upright 24-bit rows: a turned picture is turned first
  // at its full resolution, which loses nothing.
  std::unique_ptr<Bitmap> upright;
  Bitmap* source = &picture;
  if (orientation != 1 || !Rows24(picture)) {
    const bool turned = orientation >= 5;  // sides swap
    Geometry whole;
    whole.crop_width = turned ? picture.Height() : picture.Width();
    whole.crop_height = turned ? picture.Width() : picture.Height();
    upright = SampleTurned(picture, orientation, whole, whole.crop_width,
                           whole.crop_height);
    if (upright == nullptr) return Failure{kTooBig};
    source = upright.get();
  }
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(g.width, g.height, PixelFormat::Bits24);
  if (target->IsEmpty() || target->ScanLine(0) == nullptr) {
    return Failure{kTooBig};
  }
  const Rows from = RowsOf(*source);
  const Rows to = RowsOf(*target);
  // The part in the pixels of the picture as decoded, which a JPEG scaled
  // on load has fewer of: kept fractional, so that the filters see the very
  // part planned on the whole picture.
  const double kx = double(from.width) / width;
  const double ky = double(from.height) / height;
  const Span sx{g.crop_x * kx, g.crop_width * kx, from.width, g.width};
  const Span sy{g.crop_y * ky, g.crop_height * ky, from.height, g.height};
  const Zimg done = filter == Filter::kBox
                        ? Zimg::kNoRoom
                        : ZimgResample(from, sx, sy, to, filter);
  if (done == Zimg::kFailed) return Failure{kTooBig};
  // The exact area average wants a row or two: it also stands in for a
  // filter whose lines the memory limit could never hold.
  if (done == Zimg::kNoRoom) BoxResample(from, sx, sy, to);
  return target;
}

// ---------------------------------------------------------------- rows

class RowResampler::Feed final : public RowSource {
 public:
  Feed(int32_t width, int32_t height, const Geometry& g, Filter filter,
       RowColours colours)
      : width_(width),
        height_(height),
        g_(g),
        filter_(filter),
        colours_(std::move(colours)) {}
  ~Feed() { Stop(); }

  bool Begin(const RowShape& layout) {
    if (layout.width <= 0 || layout.height <= 0 || g_.width <= 0 ||
        g_.height <= 0 ||
        !(layout.format == PixelFormat::Bits24 ||
          layout.format == PixelFormat::Bits32 ||
          (layout.format == PixelFormat::Bits8 && layout.palette != nullptr))) {
      return false;
    }
    layout_ = layout;
    // Kept: a reader's palette need not outlive its decode.
    if (layout.format == PixelFormat::Bits8) {
      std::memcpy(palette_, layout.palette, sizeof palette_);
    }
    if (colours_.to_srgb) {
      turn_ = std::make_unique<color::SrgbTurn>(colours_.icc, layout.format,
                                                colours_.inverted_cmyk);
    }
    converts_ = layout.format != PixelFormat::Bits24 || turn_ != nullptr;
    releases_ = filter_ == Filter::kBox;
    target_ = NewDibBitmap(g_.width, g_.height, PixelFormat::Bits24);
    if (target_->IsEmpty() || target_->ScanLine(0) == nullptr) return false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  const std::string& ColourAnswer() const {
    static const std::string kNone;
    return turn_ != nullptr ? turn_->Answer() : kNone;
  }

  bool Push(int32_t first, int32_t count, const uint8_t* rows,
            ptrdiff_t stride) {
    if (count <= 0 || first != ready_rows()) return false;
    Block block{first, count, rows, stride, nullptr};
    if (!layout_.held) {
      // Copied while the queue has room: the reader waits for the filter.
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(
          lock, [this] { return stopped_ || !releases_ || owned_ < kQueued; });
      if (stopped_) return false;
      lock.unlock();
      block.own = CopyOf(rows, stride, count);
      if (block.own == nullptr) {
        Stop();
        return false;
      }
      block.rows = block.own->ScanLine(0);
      block.stride = count > 1 ? block.own->ScanLine(1) - block.rows : 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    if (block.own != nullptr) ++owned_;
    blocks_.push_back(std::move(block));
    ready_ = first + count;
    if (waiting_) changed_.notify_all();
    return true;
  }

  // Ends the filter and waits until it reads no row.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<Bitmap> Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ready_ < layout_.height) stopped_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return filtered_ ? std::move(target_) : nullptr;
  }

  // The filter's thread.
  const uint8_t* Row(int64_t y) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The area average never asks for a row above again: their blocks go.
    while (releases_ && !blocks_.empty() &&
           blocks_.front().first + blocks_.front().count <= y) {
      if (blocks_.front().own != nullptr) --owned_;
      blocks_.pop_front();
      changed_.notify_all();
    }
    if (!stopped_ && ready_ <= y) {
      waiting_ = true;
      changed_.wait(lock, [this, y] { return stopped_ || ready_ > y; });
      waiting_ = false;
    }
    // zimg asks for every row again for each column tile it works on.
    const auto after = std::upper_bound(
        blocks_.begin(), blocks_.end(), y,
        [](int64_t row, const Block& b) { return row < b.first; });
    if (stopped_ || after == blocks_.begin()) return nullptr;
    Block& block = *std::prev(after);
    if (y < block.first || y >= block.first + block.count) return nullptr;
    lock.unlock();
    const int64_t k = y - block.first;
    if (!converts_) return block.rows + k * block.stride;
    if (block.turned == nullptr) {
      block.turned = Turned(block);
      if (block.turned == nullptr) return nullptr;
    }
    return block.turned->ScanLine(static_cast<int32_t>(k));
  }

 private:
  // At most this many blocks copied from a reader's own buffer at once,
  // for the area average. zimg works on a wide picture in column tiles, each
  // reading every row again, so its rows are all kept until it is done: as
  // much as the whole road holds.
  static constexpr int kQueued = 4;

  struct Block {
    int32_t first;
    int32_t count;
    const uint8_t* rows;
    ptrdiff_t stride;
    std::unique_ptr<Bitmap> own;     // the copy, when not held
    std::unique_ptr<Bitmap> turned;  // 24-bit sRGB, when converted
  };

  int32_t ready_rows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
  }

  // Rows of the layout's format in a block of their own; palette and all.
  std::unique_ptr<Bitmap> CopyOf(const uint8_t* rows, ptrdiff_t stride,
                                 int32_t count) const {
    std::unique_ptr<Bitmap> copy =
        NewDibBitmap(layout_.width, count, layout_.format);
    if (copy->IsEmpty() || copy->ScanLine(0) == nullptr) return nullptr;
    if (layout_.format == PixelFormat::Bits8) {
      std::memcpy(copy->DibHeader() + kInfoHeaderSize, palette_,
                  sizeof palette_);
    }
    const size_t line = static_cast<size_t>(layout_.width) *
                        static_cast<size_t>(BitCountOf(layout_.format)) / 8;
    for (int32_t k = 0; k < count; ++k) {
      std::memcpy(copy->ScanLine(k), rows + k * stride, line);
    }
    return copy;
  }

  // A block as the whole road turns the whole picture: four samples to
  // colours, the profile's colours to sRGB, then 24 bits.
  std::unique_ptr<Bitmap> Turned(const Block& block) const {
    std::unique_ptr<Bitmap> rows =
        CopyOf(block.rows, block.stride, block.count);
    if (rows == nullptr) return nullptr;
    if (colours_.cmyk_to_bgr && layout_.format == PixelFormat::Bits32) {
      colours_.inverted_cmyk ? InvertedCmykToBgr(*rows) : CmykToBgr(*rows);
    }
    if (turn_ != nullptr) turn_->Turn(*rows);
    if (layout_.format != PixelFormat::Bits24) {
      rows->SetPixelFormat(PixelFormat::Bits24);
    }
    if (rows->GetPixelFormat() != PixelFormat::Bits24 ||
        rows->ScanLine(0) == nullptr) {
      return nullptr;
    }
    return rows;
  }

  void Run() {
    // As Resample sizes the spans and judges the room for zimg's lines: on
    // the 24-bit rows the whole road would hold.
    vistamorph::Rows from;
    from.width = layout_.width;
    from.height = layout_.height;
    from.stride = static_cast<ptrdiff_t>(gfx::DibStride(24, layout_.width));
    from.source = this;
    const vistamorph::Rows to = RowsOf(*target_);
    const double kx = double(from.width) / width_;
    const double ky = double(from.height) / height_;
    const Span sx{g_.crop_x * kx, g_.crop_width * kx, from.width, g_.width};
    const Span sy{g_.crop_y * ky, g_.crop_height * ky, from.height, g_.height};
    bool ok = false;
    try {
      const Zimg done = filter_ == Filter::kBox
                            ? Zimg::kNoRoom
                            : ZimgResample(from, sx, sy, to, filter_);
      ok = done == Zimg::kDone;
      if (done == Zimg::kNoRoom) ok = BoxResample(from, sx, sy, to);
    } catch (const std::bad_alloc&) {
      // The whole road then tries again, on its own.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    filtered_ = ok && !stopped_;
    // What is left of the queue goes now: the reader may be waiting.
    stopped_ = true;
    blocks_.clear();
    owned_ = 0;
    changed_.notify_all();
  }

  const int32_t width_;
  const int32_t height_;
  const Geometry g_;
  const Filter filter_;
  const RowColours colours_;
  RowShape layout_;
  uint8_t palette_[256 * 4] = {};
  std::unique_ptr<color::SrgbTurn> turn_;
  bool converts_ = false;
  bool releases_ = false;
  std::unique_ptr<Bitmap> target_;
  std::thread thread_;
  bool filtered_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> blocks_;
  int32_t ready_ = 0;
  int owned_ = 0;
  bool stopped_ = false;
  bool waiting_ = false;  // the filter, for a row
};

RowResampler::RowResampler(int32_t width, int32_t height,
                           const Geometry& geometry, Filter filter,
                           RowColours colours)
    : feed_(std::make_unique<Feed>(width, height, geometry, filter,
                                   std::move(colours))) {}

RowResampler::~RowResampler() = default;

bool RowResampler::Begin(const RowShape& layout) {
  if (began_) return false;
  began_ = feed_->Begin(layout);
  return began_;
}

bool RowResampler::Rows(int32_t first, int32_t count, const uint8_t* rows,
                        ptrdiff_t stride) {
  return began_ && feed_->Push(first, count, rows, stride);
}

void RowResampler::Withdraw() { feed_->Stop(); }

const std::string& RowResampler::ColourAnswer() const {
  return feed_->ColourAnswer();
}

std::unique_ptr<Bitmap> RowResampler::Finish() {
  if (!began_) return nullptr;
  std::unique_ptr<Bitmap> out = feed_->Finish();
  if (out == nullptr) began_ = false;
  return out;
}

void RowResampler::Abandon() { feed_->Stop(); }

}  // namespace vistamorph
