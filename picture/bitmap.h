// The one in-memory picture: a device-independent header, colour table and rows
// (Dib storage) or a device surface (Device storage).
#ifndef VISTAMORPH_PICTURE_BITMAP_H_
#define VISTAMORPH_PICTURE_BITMAP_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file/file.h"
#include "platform/gfx/color.h"
#include "platform/gfx/rect.h"

namespace vistamorph {

namespace gfx {
class Surface;
class DrawContext;
}  // namespace gfx

class Canvas;
class Stream;

using gfx::Color;
using gfx::ColorToRgb;

enum class PixelFormat : uint8_t {
  Device = 0,
  Bits1 = 1,
  Bits4 = 2,
  Bits8 = 3,
  Bits15 = 4,
  Bits16 = 5,
  Bits24 = 6,
  Bits32 = 7,
  Custom = 8,
};

enum class BitmapStorage : uint8_t { Dib = 0, Device = 1 };

inline constexpr int kDibHeaderSize =
    1064;  // 40-byte info header + 1024 colours
inline constexpr int kInfoHeaderSize = 40;

// Bits per pixel of a format (0 for Device and Custom).
int BitCountOf(PixelFormat format);
// The first format whose bit count matches; 16 gives Bits15, others Custom.
PixelFormat PixelFormatOfBitCount(int bit_count);
// Used wherever a Dib must be built for Device or Custom.
inline constexpr PixelFormat kDefaultPixelFormat = PixelFormat::Bits16;

// Rows padded to 4 bytes; -1 when the size does not fit 32 bits.
int64_t ScanLineSizeFor(int bit_count, int32_t width);

// Whether a pixel block of `bytes` may be allocated: at most 1 GiB, and at most
// half of the machine's physical memory. Every reader asks before allocating;
// the allocation itself is then reserved from the process's one memory
// budget (platform/gfx/pixel_memory.h), which every thread shares.
bool PixelBlockAllowed(uint64_t bytes);
// The bytes of a width x height picture's padded rows at `bit_count` bits per
// pixel; -1 for a size below 1, one that overflows, or one PixelBlockAllowed
// refuses.
int64_t PixelBlockSize(int bit_count, int32_t width, int32_t height);
// That bound in bytes.
uint64_t PixelBlockLimit();

// Blocks a Bitmap takes over come from here and go back with FreeBlock.
inline uint8_t* AllocateHeaderBlock() {
  return static_cast<uint8_t*>(std::calloc(kDibHeaderSize, 1));
}
// Zeroed; none for a size of 0, one PixelBlockAllowed refuses, or one the
// memory budget has no room for now.
uint8_t* AllocatePixelBlock(int64_t bytes);
// Frees either kind of block, giving a pixel block's bytes back to the
// budget.
void FreeBlock(uint8_t* block);

// How often the memory budget refused this thread so far: all refusals, and
// those that would have fit had the other threads held nothing.
uint64_t MemoryBudgetRefusals();
uint64_t MemoryBudgetRefusalsForOthers();

using gfx::Rect;

class Bitmap {
 public:
  Bitmap();  // empty, Dib storage
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool IsEmpty() const { return width_ == 0 || height_ == 0; }
  void Clear();
  // An independent copy of `source`; false (and empty) for none or empty.
  bool Assign(const Bitmap* source);

  PixelFormat GetPixelFormat() const;
  void SetPixelFormat(PixelFormat format);
  BitmapStorage Storage() const { return storage_; }
  void SetStorage(BitmapStorage storage);
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);

  int32_t ScanLineSize();
  // Row y, 0 the top row of the picture; no range check.
  uint8_t* ScanLine(int32_t y);
  int ColorCount() const;
  // Stores ColorToRgb(color) as the little-endian word of entry `index`;
  // callers pass blue in the low byte (0x00RRGGBB) so the entry reads blue,
  // green, red.
  void SetPaletteEntry(int index, Color color);

  Color BackgroundColor() const { return background_color_; }
  void SetBackgroundColor(Color color) { background_color_ = color; }
  PixelFormat RequestedPixelFormat() const { return requested_pixel_format_; }

  // The 1064-byte header block, the rows and their byte count (Dib storage).
  // Run-length pictures (compression 1 or 2) hold their stream as read.
  uint8_t* DibHeader() { return dib_header_; }
  uint8_t* DibBits() { return dib_bits_; }
  int32_t DibSize() const { return dib_size_; }

  // The surface, made from the pixels on demand (the pixels then live in
  // it); none when empty or when no surface can hold the picture (run-length
  // and other undrawable layouts).
  gfx::Surface* GetSurface();
  // Hands the surface over and moves the pixels back to memory (Dib storage).
  std::unique_ptr<gfx::Surface> ReleaseSurface();
  // Takes a device surface over; the bitmap becomes a Device picture of its
  // size.
  void AttachSurface(std::unique_ptr<gfx::Surface> surface);
  // The canvas that draws onto this bitmap's pixels; none when empty or
  // without a surface. Owned by the bitmap, freed by Clear.
  Canvas* GetCanvas();

  // 1:1 at (x, y), colours through the colour table.
  void Draw(gfx::DrawContext& target, int32_t x, int32_t y);
  // Scaled into the rectangle with the target's stretch mode.
  void StretchDraw(gfx::DrawContext& target, const Rect& rect);

  // 0xFFFFFFFF (-1) when empty, outside, or without a surface.
  Color GetPixel(int32_t x, int32_t y);
  void SetPixel(int32_t x, int32_t y, Color color);

  void LoadFromFile(const std::string& path);
  // Reads a BMP file (or a bare info header) at the stream's position; on
  // failure the bitmap is empty and the stream back where reading began.
  // ReadBmp (picture/bmp.h) says why when there is no picture.
  void LoadFromStream(Stream& stream);
  // True when the file was written; an empty bitmap writes none.
  bool SaveToFile(const std::string& path,
                  file::Existing existing = file::Existing::kReplace);
  void SaveToStream(Stream& stream);

 private:
  friend class BitmapAccess;  // readers fill the fields below directly
  friend class Canvas;        // a bitmap canvas binds itself on demand
  friend std::unique_ptr<Bitmap> NewDibBitmap(int32_t width, int32_t height,
                                              PixelFormat format);

  // Takes over a header block and its pixel block, as an empty Dib picture;
  // Width and Height follow the header.
  void InstallDib(uint8_t* header, uint8_t* bits, int32_t size);
  void Rebuild();
  void RebuildDevice(int32_t old_width, int32_t old_height);
  void RebuildDib(int32_t old_width, int32_t old_height);
  // Frees surface, pixels and header (not the canvas).
  void FreePixels();
  // Selects the surface into the canvas's context, making one if needed.
  void BindCanvas();
  // Restores the canvas context's previous selection and drops the context.
  void UnbindCanvas();

  int32_t height_ = 0;
  int32_t width_ = 0;
  std::unique_ptr<gfx::Surface> surface_;
  std::unique_ptr<Canvas> canvas_;
  int32_t scan_line_size_ = 0;
  Color background_color_ = 0;
  BitmapStorage storage_ = BitmapStorage::Dib;
  uint8_t* dib_header_ = nullptr;
  uint8_t* dib_bits_ = nullptr;
  int32_t dib_size_ = 0;
  PixelFormat requested_pixel_format_ = PixelFormat::Device;
  bool surface_owns_bits_ = false;
};

// Device storage; a surface of that size when both are non-zero.
std::unique_ptr<Bitmap> NewBitmap(int32_t width, int32_t height);
// Dib storage with zeroed pixels; the header as a fresh picture of that format.
std::unique_ptr<Bitmap> NewDibBitmap(int32_t width, int32_t height,
                                     PixelFormat format);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_BITMAP_H_
