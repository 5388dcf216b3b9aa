/*
 * Keeps a picture either as header, colour table and rows or as a device surface, and moves it
 * between the two. The setters record the wanted size, format or storage, then call Rebuild, which
 * makes the new store, copies the old pixels over and frees the old one last. A Dib picture may
 * also get a surface on demand; its rows then live inside that surface, and surface_owns_bits_
 * records who frees them. A canvas selects the surface into its context, so it is unbound before
 * the surface is replaced, handed over or freed. When a rebuild cannot get its memory or surface,
 * the bitmap ends up empty.
 */
#include "picture/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "picture/canvas.h"
#include "platform/gfx/bytes.h"
#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/pixel_memory.h"
#include "platform/gfx/surface.h"

namespace vistamorph {
namespace {

// Indexed by the numeric value of PixelFormat. Device and Custom hold 0, and 16 stands twice
// because Bits15 and Bits16 have the same depth.
constexpr int kBitCounts[9] = {0, 1, 4, 8, 16, 16, 24, 32, 0};

int HeaderBitCount(const uint8_t* header) {
  return header[14] | (header[15] << 8);
}
uint32_t HeaderCompression(const uint8_t* header) {
  return Load32(header + 16);
}
int32_t HeaderWidth(const uint8_t* header) { return Load32s(header + 4); }
int32_t HeaderHeight(const uint8_t* header) { return Load32s(header + 8); }
int32_t AbsHeight(const uint8_t* header) {
  int32_t h = HeaderHeight(header);
  // The smallest int32 has no positive counterpart, so negating it would overflow. The 0 returned
  // instead makes a picture with such a header count as empty.
  if (h == std::numeric_limits<int32_t>::min()) return 0;
  return h < 0 ? -h : h;
}

// Device and Custom have no bit count to build rows from, so they become the default, Bits16.
PixelFormat Effective(PixelFormat format) {
  return BitCountOf(format) == 0 ? kDefaultPixelFormat : format;
}

// The 16 colours of the standard palette display, blue, green, red.
constexpr uint8_t kSixteen[16][3] = {
    {0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
    {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {128, 128, 128},
    {192, 192, 192}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

void PutEntry(uint8_t* header, int index, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* e = header + kInfoHeaderSize + 4 * index;
  e[0] = b;
  e[1] = g;
  e[2] = r;
  e[3] = 0;
}

// A fresh header for a picture of `format` (bit count 0 replaced by the
// default format). None when the rows would not fit 32 bits.
uint8_t* NewHeader(int32_t width, int32_t height, PixelFormat format) {
  // The block arrives zeroed, so fields not stored here, compression among them, stay 0. Bits15
  // and Bits16 both store a depth of 16; the bit-field compression value is what tells them apart
  // later in GetPixelFormat.
  format = Effective(format);
  uint8_t* header = AllocateHeaderBlock();
  if (header == nullptr) return nullptr;
  Store32(header, kInfoHeaderSize);
  Store32(header + 4, static_cast<uint32_t>(width));
  Store32(header + 8, static_cast<uint32_t>(height));
  Store16(header + 12, 1);
  Store16(header + 14, static_cast<uint16_t>(BitCountOf(format)));
  if (format == PixelFormat::Bits16) {
    Store32(header + 16, gfx::kCompressionBitFields);
    // The red, green and blue masks, 5-6-5, take the 12 bytes straight after the 40-byte info
    // header, where the colour table would begin. The colours that follow therefore start at 52.
    Store32(header + 40, 0xF800);
    Store32(header + 44, 0x07E0);
    Store32(header + 48, 0x001F);
    for (int i = 0; i < 15; ++i) {
      uint8_t* e = header + 52 + 4 * i;
      e[0] = kSixteen[i][0];
      e[1] = kSixteen[i][1];
      e[2] = kSixteen[i][2];
    }
  }
  return header;
}

// The colour table of a picture converted into a palette format: the old
// picture's own table when it fits, else black and white, the 16 standard
// colours, or a 6x6x6 cube followed by 40 greys.
void FillPalette(uint8_t* header, int bit_count, const uint8_t* old_header) {
  if (old_header != nullptr) {
    int old_bits = HeaderBitCount(old_header);
    uint32_t old_compression = HeaderCompression(old_header);
    // The old table must hold no more entries than the new depth can index. With any other
    // compression, the bytes after the info header may be masks instead of colours.
    if (old_bits >= 1 && old_bits <= bit_count &&
        (old_compression == 0 || old_compression == 1 ||
         old_compression == 2)) {
      // Copies 4 bytes for each of 2^old_bits entries: a 4-bit table is 4 << 4 = 64 bytes. Going
      // from 4 to 8 bits, entries 16 to 255 stay zero, which is black.
      std::memcpy(header + kInfoHeaderSize, old_header + kInfoHeaderSize,
                  static_cast<size_t>(4) << old_bits);
      return;
    }
  }
  if (bit_count == 1) {
    // Entry 0 is already black because the header block was zeroed.
    PutEntry(header, 1, 255, 255, 255);
  } else if (bit_count == 4) {
    for (int i = 0; i < 16; ++i)
      PutEntry(header, i, kSixteen[i][0], kSixteen[i][1], kSixteen[i][2]);
  } else {
    int i = 0;
    // Blue runs fastest, so a cube colour sits at 36r + 6g + b: r=1, g=2, b=3 is entry 51, with
    // red 51, green 102 and blue 153. The cube fills entries 0 to 215.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          PutEntry(header, i++, static_cast<uint8_t>(b * 51),
                   static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51));
    for (int k = 0; k < 40; ++k) {
      // The greys run from 1 * 255 / 41 = 6 to 40 * 255 / 41 = 248. They leave out pure black and
      // white, which the cube has already, and bring the table to 216 + 40 = 256 entries.
      uint8_t v = static_cast<uint8_t>((k + 1) * 255 / 41);
      PutEntry(header, i++, v, v, v);
    }
  }
}

bool DibViewOf(const uint8_t* header, const uint8_t* bits, int32_t size,
               gfx::PixelView* view) {
  // The size test comes before the cast, since a negative size would turn into a huge size_t.
  return header != nullptr && bits != nullptr && size > 0 &&
         gfx::MakeDibView(header, bits, static_cast<size_t>(size), view);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

int BitCountOf(PixelFormat format) {
  auto code = static_cast<size_t>(format);
  // A value outside the enum gives 0, the same as Device and Custom, so Effective replaces it as
  // well.
  return code < std::size(kBitCounts) ? kBitCounts[code] : 0;
}

PixelFormat PixelFormatOfBitCount(int bit_count) {
  // Starts at 1 so that a bit count of 0 finds Custom at the end of the table and not Device at
  // its start.
  for (int code = 1; code < 9; ++code) {
    if (kBitCounts[code] == bit_count) return static_cast<PixelFormat>(code);
  }
  return PixelFormat::Custom;
}

int64_t ScanLineSizeFor(int bit_count, int32_t width) {
  if (bit_count <= 0 || width <= 0) return 0;
  return gfx::DibStride(bit_count, width);
}

bool PixelBlockAllowed(uint64_t bytes) { return gfx::PixelBlockAllowed(bytes); }

int64_t PixelBlockSize(int bit_count, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return -1;
  // A 24-bit picture 5 wide and 3 high needs 15 bytes a row, padded to 16, so 48 bytes in all.
  const int64_t line = ScanLineSizeFor(bit_count, width);
  // A line fits 32 bits, so the product fits 64.
  if (line <= 0 || line > std::numeric_limits<int32_t>::max()) return -1;
  const int64_t bytes = line * int64_t{height};
  return PixelBlockAllowed(static_cast<uint64_t>(bytes)) ? bytes : -1;
}

uint64_t PixelBlockLimit() { return gfx::PixelBlockLimit(); }

uint8_t* AllocatePixelBlock(int64_t bytes) {
  if (bytes <= 0 || !PixelBlockAllowed(static_cast<uint64_t>(bytes)))
    return nullptr;
  return gfx::AllocatePixels(static_cast<size_t>(bytes), /*zeroed=*/true);
}

void FreeBlock(uint8_t* block) { gfx::FreePixels(block); }

uint64_t MemoryBudgetRefusals() { return gfx::MemoryRefusals(); }

uint64_t MemoryBudgetRefusalsForOthers() {
  return gfx::MemoryRefusalsForOthers();
}

std::unique_ptr<Bitmap> NewBitmap(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<Bitmap>();
  // Set before any surface exists, so the result has Device storage even when a zero size or a
  // failed surface leaves it empty.
  bitmap->SetStorage(BitmapStorage::Device);  // empty: nothing to rebuild
  if (width != 0 && height != 0) {
    // The surface starts black, the background colour of a new bitmap.
    bitmap->AttachSurface(gfx::Surface::CreateDevice(width, height));
  }
  return bitmap;
}

std::unique_ptr<Bitmap> NewDibBitmap(int32_t width, int32_t height,
                                     PixelFormat format) {
  auto bitmap = std::make_unique<Bitmap>();
  // The result is a bitmap object in every case; callers detect failure through IsEmpty. The
  // requested format is recorded before the size check, so it survives on a bitmap left empty by a
  // refused size.
  if (width == 0 || height == 0) return bitmap;
  format = Effective(format);
  bitmap->requested_pixel_format_ = format;
  const int64_t bytes = PixelBlockSize(BitCountOf(format), width, height);
  if (bytes < 0) return bitmap;
  uint8_t* header = NewHeader(width, height, format);
  uint8_t* bits = AllocatePixelBlock(bytes);
  if (header == nullptr || bits == nullptr) {
    // Either allocation may have succeeded alone, so both are given back here; the bitmap has not
    // taken ownership yet.
    std::free(header);
    gfx::FreePixels(bits);
    return bitmap;
  }
  bitmap->InstallDib(header, bits, static_cast<int32_t>(bytes));
  bitmap->requested_pixel_format_ = format;
  return bitmap;
}

// ---------------------------------------------------------------------------
// Bitmap

Bitmap::Bitmap() = default;

// The header and the rows are raw pointers, so they need freeing by hand, after the canvas has let
// go of the surface.
Bitmap::~Bitmap() { Clear(); }

void Bitmap::InstallDib(uint8_t* header, uint8_t* bits, int32_t size) {
  // Clear frees what the bitmap holds, so the blocks passed in must not be its own current ones.
  // It also resets surface_owns_bits_, which makes the new rows this bitmap's to free.
  Clear();
  storage_ = BitmapStorage::Dib;
  dib_header_ = header;
  dib_bits_ = bits;
  dib_size_ = size;
  width_ = HeaderWidth(header);
  height_ = AbsHeight(header);
}

void Bitmap::FreePixels() {
  surface_.reset();  // takes the pixels with it when it owns them
  // When the surface owned the rows, dib_bits_ already dangles here and must not be freed again.
  // Width and height are left alone because the rebuilds call this after the new size is set.
  if (!surface_owns_bits_) gfx::FreePixels(dib_bits_);
  std::free(dib_header_);
  dib_bits_ = nullptr;
  dib_header_ = nullptr;
  dib_size_ = 0;
  surface_owns_bits_ = false;
}

void Bitmap::Clear() {
  // The canvas context still has the surface selected, so it must let go before FreePixels
  // destroys the surface. Storage kind, background colour and requested format outlive a Clear.
  UnbindCanvas();
  canvas_.reset();
  FreePixels();
  scan_line_size_ = 0;
  width_ = 0;
  height_ = 0;
}

bool Bitmap::Assign(const Bitmap* source) {
  // Must come before Clear, which would otherwise wipe the very picture being copied.
  if (source == this) return !IsEmpty();
  Clear();
  if (source == nullptr || source->IsEmpty()) return false;
  width_ = source->width_;
  height_ = source->height_;
  storage_ = source->storage_;
  if (storage_ == BitmapStorage::Device) {
    if (source->surface_ != nullptr) surface_ = source->surface_->Clone();
    if (surface_ == nullptr) {
      Clear();
      return false;
    }
    return true;
  }
  if (source->dib_header_ == nullptr || source->dib_bits_ == nullptr) {
    Clear();
    return false;
  }
  dib_header_ = AllocateHeaderBlock();
  // The copy gets plain memory of its own even when the source's rows live inside the source's
  // surface, so the copy starts without a surface. On failure Clear frees whichever block was made
  // and resets the size set above.
  dib_bits_ = AllocatePixelBlock(source->dib_size_);
  if (dib_header_ == nullptr || dib_bits_ == nullptr) {
    Clear();
    return false;
  }
  std::memcpy(dib_header_, source->dib_header_, kDibHeaderSize);
  std::memcpy(dib_bits_, source->dib_bits_,
              static_cast<size_t>(source->dib_size_));
  dib_size_ = source->dib_size_;
  return true;
}

PixelFormat Bitmap::GetPixelFormat() const {
  if (storage_ == BitmapStorage::Device || dib_bits_ == nullptr ||
      dib_header_ == nullptr)
    return PixelFormat::Device;
  int bits = HeaderBitCount(dib_header_);
  if (bits == 16 &&
      HeaderCompression(dib_header_) == gfx::kCompressionBitFields)
    return PixelFormat::Bits16;
  return PixelFormatOfBitCount(bits);
}

void Bitmap::SetPixelFormat(PixelFormat format) {
  // An empty bitmap ignores the call entirely; the requested format is not recorded either.
  if (IsEmpty() || format == GetPixelFormat()) return;
  if (format == PixelFormat::Device) {
    SetStorage(BitmapStorage::Device);
    return;
  }
  // Must be set before SetStorage, whose rebuild from Device to Dib reads it to choose the new
  // depth.
  requested_pixel_format_ = format;
  SetStorage(BitmapStorage::Dib);
  // 5-5-5 and 5-6-5 count as one format here: switching between them keeps
  // the pixels as they are.
  auto same_family = [](PixelFormat f) {
    return f == PixelFormat::Bits16 ? PixelFormat::Bits15 : f;
  };
  PixelFormat held = dib_header_ != nullptr
                         ? PixelFormatOfBitCount(HeaderBitCount(dib_header_))
                         : PixelFormat::Device;
  // After a change from Device the rows normally have the wanted depth already, so no second
  // rebuild follows. A 24-bit Dib asked for Bits8 passes through SetStorage unchanged and is
  // converted here.
  if (held != same_family(format)) Rebuild();
}

void Bitmap::SetStorage(BitmapStorage storage) {
  if (storage == storage_) return;
  storage_ = storage;
  Rebuild();
}

void Bitmap::SetWidth(int32_t width) {
  if (width == width_) return;
  // Rebuild reads the old width from the header or the surface, so the field can change first.
  // Width 0 makes the bitmap empty, and Rebuild then returns without touching the pixels.
  width_ = width;
  Rebuild();
}

void Bitmap::SetHeight(int32_t height) {
  if (height == height_) return;
  // Moving to Device storage while the old height still stands makes the resize below copy from a
  // surface, which lines up the top rows. Going from 10 rows to 6 keeps the top 6; resizing the
  // Dib directly would place it at 6 - 10 = -4 and keep the bottom 6. The picture remains in
  // Device storage afterwards.
  SetStorage(BitmapStorage::Device);
  height_ = height;
  Rebuild();
}

void Bitmap::Rebuild() {
  if (IsEmpty()) return;
  // The canvas object and its settings survive; only its context goes, and the next GetCanvas
  // makes another for the new surface.
  UnbindCanvas();
  scan_line_size_ = 0;
  int32_t old_width = width_;
  int32_t old_height = height_;
  if (dib_bits_ != nullptr && dib_header_ != nullptr) {
    // width_ and height_ may already hold the new size, so the old size comes from whatever still
    // stores the pixels.
    old_width = HeaderWidth(dib_header_);
    old_height = AbsHeight(dib_header_);
  } else if (surface_ != nullptr) {
    old_width = surface_->Width();
    old_height = surface_->Height();
  }
  if (storage_ == BitmapStorage::Device) {
    RebuildDevice(old_width, old_height);
  } else {
    RebuildDib(old_width, old_height);
  }
}

void Bitmap::RebuildDevice(int32_t old_width, int32_t old_height) {
  std::unique_ptr<gfx::Surface> surface =
      gfx::Surface::CreateDevice(width_, height_);
  if (surface == nullptr) {
    Clear();
    return;
  }
  gfx::PixelView target = surface->View();
  // Gives the background colour to whatever area the old picture does not cover.
  gfx::FillPixels(target, {0, 0, width_, height_},
                  ColorToRgb(background_color_) & 0xFFFFFF);
  gfx::PixelView old;
  if (DibViewOf(dib_header_, dib_bits_, dib_size_, &old)) {
    // The DIB's rows count from its bottom: the bottom rows meet.
    gfx::CopyPixels(target, 0, height_ - old_height, old_width, old_height, old,
                    0, 0);
  } else if (dib_bits_ == nullptr && surface_ != nullptr) {
    gfx::CopyPixels(target, 0, 0, old_width, old_height, surface_->View(), 0,
                    0);
  }
  // Only now, since the copy above read straight from the old rows or surface.
  FreePixels();
  surface_ = std::move(surface);
}

void Bitmap::RebuildDib(int32_t old_width, int32_t old_height) {
  PixelFormat format = Effective(requested_pixel_format_);
  int bit_count = BitCountOf(format);
  const int64_t size = PixelBlockSize(bit_count, width_, height_);
  uint8_t* header = size >= 0 ? NewHeader(width_, height_, format) : nullptr;
  uint8_t* bits = header != nullptr ? AllocatePixelBlock(size) : nullptr;
  // One test covers three failures: a refused size leaves the header null, and a null header
  // leaves the rows null.
  if (bits == nullptr) {
    std::free(header);
    Clear();
    return;
  }
  if (bit_count <= 8) {
    // Without old rows the header is not passed on, so a picture coming from a surface gets the
    // standard table for its depth.
    FillPalette(header, bit_count,
                dib_bits_ != nullptr ? dib_header_ : nullptr);
  }
  gfx::PixelView target;
  gfx::MakeDibView(header, bits, static_cast<size_t>(size), &target);
  gfx::PixelView old;
  bool have_old = false;
  if (DibViewOf(dib_header_, dib_bits_, dib_size_, &old)) {
    have_old = true;
  } else if (dib_bits_ == nullptr && surface_ != nullptr) {
    old = surface_->View();
    have_old = true;
  }
  // True when there is neither a readable old picture nor any rows, and the new zeroed rows are
  // then used as they are. Rows that exist but give no view leave this false and lead to the
  // surface below.
  bool converted = !have_old && dib_bits_ == nullptr;  // nothing to convert
  if (have_old) {
    // The bottom min(Height, old height) rows of the old picture.
    converted = gfx::CopyPixels(target, 0, height_ - old_height, old_width,
                                old_height, old, 0, 0) > 0;
  }
  std::unique_ptr<gfx::Surface> surface;
  if (!converted) {
    // A picture the conversion cannot read: a surface for the new header,
    // the old picture drawn into it 1:1 at the top left where possible.
    surface = gfx::Surface::CreateDib(header);
    if (surface != nullptr) {
      // The surface brings its own rows, so the block allocated above goes back. Without a surface
      // that zeroed block stays in use.
      gfx::FreePixels(bits);
      bits = surface->Bits();
      if (have_old)
        gfx::CopyPixels(surface->View(), 0, 0, old_width, old_height, old, 0,
                        0);
    }
  }
  FreePixels();
  dib_header_ = header;
  dib_bits_ = bits;
  dib_size_ = static_cast<int32_t>(size);
  // Has to follow FreePixels, which resets the flag. It must be set while surface still holds the
  // pointer, because the move on the next line empties it.
  surface_owns_bits_ = surface != nullptr;
  surface_ = std::move(surface);
}

int32_t Bitmap::ScanLineSize() {
  if (dib_header_ == nullptr) return 0;
  // 0 means not computed yet. Clear and Rebuild reset it, because the value depends on the
  // header's width and depth.
  if (scan_line_size_ == 0) {
    int64_t size =
        ScanLineSizeFor(HeaderBitCount(dib_header_), HeaderWidth(dib_header_));
    scan_line_size_ = size > 0 ? static_cast<int32_t>(size) : 0;
  }
  return scan_line_size_;
}

uint8_t* Bitmap::ScanLine(int32_t y) {
  if (dib_header_ == nullptr || dib_bits_ == nullptr) return nullptr;
  int32_t height = HeaderHeight(dib_header_);
  // A positive height means rows stored bottom up: with height 3, y = 0 is stored row 2. A
  // negative height means top down, so y is used directly. The 64-bit row keeps the offset from
  // overflowing. The pointer goes stale once GetSurface or ReleaseSurface moves the rows.
  int64_t row = height < 0 ? y : int64_t{height} - 1 - y;
  return dib_bits_ + row * ScanLineSize();
}

int Bitmap::ColorCount() const {
  if (IsEmpty()) return 0;
  switch (GetPixelFormat()) {
    case PixelFormat::Bits1:
      return 2;
    case PixelFormat::Bits4:
      return 16;
    case PixelFormat::Bits8:
      return 256;
    default:
      return 0;
  }
}

void Bitmap::SetPaletteEntry(int index, Color color) {
  // The block has room for 256 entries at any depth; entry 255 ends at 40 + 1024 = 1064, the
  // block's last byte.
  if (dib_bits_ == nullptr || dib_header_ == nullptr || index < 0 ||
      index > 255)
    return;
  UnbindCanvas();
  canvas_.reset();
  // A surface holds its own copy of the table, so it goes; without one there
  // is nothing to release (and no reason to make one just to drop it).
  if (surface_ != nullptr) ReleaseSurface();
  Store32(dib_header_ + kInfoHeaderSize + 4 * index, ColorToRgb(color));
}

gfx::Surface* Bitmap::GetSurface() {
  if (IsEmpty()) return nullptr;
  if (surface_ != nullptr) return surface_.get();
  if (dib_bits_ == nullptr || dib_header_ == nullptr) return nullptr;
  std::string error;
  std::unique_ptr<gfx::Surface> surface =
      gfx::Surface::CreateDib(dib_header_, &error);
  if (surface == nullptr) return nullptr;  // the pixels stay in memory
  // The surface decides its own byte count, which may differ from dib_size_, so the smaller of the
  // two bounds the copy.
  size_t n = std::min(static_cast<size_t>(dib_size_), surface->BitsSize());
  std::memcpy(surface->Bits(), dib_bits_, n);
  if (!surface_owns_bits_) gfx::FreePixels(dib_bits_);
  // From here on the surface and ScanLine share the same memory, so drawing shows up in the rows.
  // Row pointers taken earlier are no longer valid.
  dib_bits_ = surface->Bits();
  dib_size_ = static_cast<int32_t>(surface->BitsSize());
  surface_owns_bits_ = true;
  surface_ = std::move(surface);
  return surface_.get();
}

std::unique_ptr<gfx::Surface> Bitmap::ReleaseSurface() {
  // Turns a Device picture into a Dib first, so that there is a header and rows to keep once the
  // surface has left.
  SetStorage(BitmapStorage::Dib);
  if (GetSurface() == nullptr) return nullptr;
  UnbindCanvas();
  if (surface_owns_bits_) {
    uint8_t* bits =
        gfx::AllocatePixels(static_cast<size_t>(dib_size_), /*zeroed=*/false);
    // Nothing has been moved yet, so the bitmap still holds its surface and pixels.
    if (bits == nullptr) return nullptr;
    std::memcpy(bits, dib_bits_, static_cast<size_t>(dib_size_));
    // The old pointer is not freed because it belongs to the surface about to leave. With the flag
    // cleared below, the new block is the bitmap's own to free.
    dib_bits_ = bits;
  }
  surface_owns_bits_ = false;
  return std::move(surface_);
}

void Bitmap::AttachSurface(std::unique_ptr<gfx::Surface> surface) {
  // Runs before the check, so a null or zero-sized surface leaves the bitmap empty.
  Clear();
  if (surface == nullptr || surface->Width() <= 0 || surface->Height() <= 0)
    return;
  width_ = surface->Width();
  height_ = surface->Height();
  surface_ = std::move(surface);
  storage_ = BitmapStorage::Device;
}

void Bitmap::BindCanvas() {
  if (canvas_ == nullptr || surface_ == nullptr) return;
  Canvas& canvas = *canvas_;
  if (canvas.own_context_ == nullptr) {
    canvas.own_context_ = std::make_unique<gfx::DrawContext>();
    canvas.context_ = canvas.own_context_.get();
    // The context is new, so the stretch mode remembered by the canvas has to be applied again.
    canvas.context_->SetStretchMode(canvas.stretch_mode_);
  }
  // Selecting again would store the bitmap's own surface as the previous selection, and
  // UnbindCanvas would then restore the wrong one.
  if (canvas.context_->Selected() != surface_.get()) {
    canvas.previous_selection_ = canvas.context_->Select(surface_.get());
  }
}

void Bitmap::UnbindCanvas() {
  if (canvas_ == nullptr || canvas_->own_context_ == nullptr) return;
  // The surface must be deselected while both it and the context still exist, so callers run this
  // before they release the surface.
  canvas_->own_context_->Select(canvas_->previous_selection_);
  canvas_->previous_selection_ = nullptr;
  canvas_->context_ = nullptr;
  canvas_->own_context_.reset();
}

Canvas* Bitmap::GetCanvas() {
  if (IsEmpty() || GetSurface() == nullptr) return nullptr;
  if (canvas_ == nullptr) {
    canvas_ = std::make_unique<Canvas>();
    canvas_->owner_ = this;
    // Takes a plain pointer to the owner, which stays valid because the bitmap owns the canvas and
    // cannot be copied. The canvas already exists when this runs, so GetCanvas just binds it
    // again.
    canvas_->rebind_ = [](void* owner) {
      static_cast<Bitmap*>(owner)->GetCanvas();
    };
    // Taken once, when the canvas is made; a later SetBackgroundColor does not change this brush.
    canvas_->GetBrush().color = background_color_;
  }
  BindCanvas();
  return canvas_.get();
}

void Bitmap::Draw(gfx::DrawContext& target, int32_t x, int32_t y) {
  if (IsEmpty()) return;
  // Tries the rows in memory first, which avoids moving them into a surface. If that draws
  // nothing, GetSurface tries to make one and the copy below uses it.
  if (surface_ == nullptr && dib_header_ != nullptr) {
    gfx::PixelView view;
    if (DibViewOf(dib_header_, dib_bits_, dib_size_, &view) &&
        gfx::CopyRect(target, x, y, width_, AbsHeight(dib_header_), view, 0,
                      0) > 0)
      return;
    GetSurface();
  }
  if (surface_ != nullptr) {
    gfx::CopyRect(target, x, y, width_, surface_->Height(), surface_->View(), 0,
                  0);
  }
}

void Bitmap::StretchDraw(gfx::DrawContext& target, const Rect& rect) {
  if (IsEmpty()) return;
  // Computed in 64 bits because the edges can lie further apart than int32 allows: from
  // -2000000000 to 2000000000 is 4000000000, which is rejected below. Empty and reversed
  // rectangles draw nothing.
  int64_t w = int64_t{rect.right} - rect.left;
  int64_t h = int64_t{rect.bottom} - rect.top;
  if (w <= 0 || h <= 0 || w > std::numeric_limits<int32_t>::max() ||
      h > std::numeric_limits<int32_t>::max())
    return;
  if (surface_ == nullptr && dib_header_ != nullptr) {
    gfx::PixelView view;
    if (DibViewOf(dib_header_, dib_bits_, dib_size_, &view) &&
        gfx::StretchRect(target, rect.left, rect.top, static_cast<int32_t>(w),
                         static_cast<int32_t>(h), view, 0, 0, width_,
                         height_) > 0)
      return;
    GetSurface();
  }
  if (surface_ != nullptr) {
    gfx::StretchRect(target, rect.left, rect.top, static_cast<int32_t>(w),
                     static_cast<int32_t>(h), surface_->View(), 0, 0, width_,
                     height_);
  }
}

Color Bitmap::GetPixel(int32_t x, int32_t y) {
  if (IsEmpty()) return 0xFFFFFFFF;
  // Even a read moves a Dib's rows into a surface, so row pointers from ScanLine must be fetched
  // again afterwards.
  gfx::Surface* surface = GetSurface();
  if (surface == nullptr) return 0xFFFFFFFF;
  return gfx::GetPixel(*surface, x, y);
}

void Bitmap::SetPixel(int32_t x, int32_t y, Color color) {
  if (IsEmpty()) return;
  // For a Dib the surface's memory is also dib_bits_, so ScanLine sees the change without any
  // copying back.
  gfx::Surface* surface = GetSurface();
  if (surface != nullptr)
    gfx::SetPixel(*surface, x, y, ColorToRgb(color) & 0xFFFFFF);
}

}  // namespace vistamorph
