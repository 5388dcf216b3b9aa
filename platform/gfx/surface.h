// Pixel layouts, views over pixel memory, and surfaces: device surfaces (32
// bits per pixel, bytes blue, green, red, unused, rows top-down) and DIB
// sections (a copy of a device-independent header with pixels in its layout).
#ifndef VISTAMORPH_PLATFORM_GFX_SURFACE_H_
#define VISTAMORPH_PLATFORM_GFX_SURFACE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/pixel_memory.h"

namespace vistamorph::gfx {

// The header block of a device-independent picture: the 40-byte info header
// followed by a 256-entry colour table (blue, green, red, 0).
inline constexpr int kInfoHeaderBytes = 40;
inline constexpr int kColorTableBytes = 1024;
inline constexpr int kDibHeaderBytes = kInfoHeaderBytes + kColorTableBytes;

enum Compression : uint32_t {
  kCompressionNone = 0,
  kCompressionRle8 = 1,
  kCompressionRle4 = 2,
  kCompressionBitFields = 3,
  kCompressionAlphaBitFields = 6,
};

// Bytes per row, padded to 4; -1 when the bit count or width is not positive
// or the row does not fit a signed 32-bit count.
int64_t DibStride(int bit_count, int64_t width);

// How the pixels of a picture lie in memory.
struct PixelLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool top_down = false;
  int bit_count = 0;                 // 1, 2, 4, 8, 16, 24 or 32
  uint32_t compression = 0;          // none, run lengths or bit fields
  int64_t stride = 0;                // bytes per row (uncompressed)
  uint32_t masks[3] = {0, 0, 0};     // red, green, blue for 16 and 32 bits
  const uint8_t* palette = nullptr;  // 256 entries for bit counts <= 8
};

// A picture in memory. Views used as sources are only read.
struct PixelView {
  PixelLayout layout;
  uint8_t* bits = nullptr;
  size_t size = 0;  // bytes at `bits`
};

// Reads the layout of a header block. False for what cannot be drawn: a
// width or height of 0, bit counts other than 1, 2, 4, 8, 16, 24 and 32, run
// lengths that do not match the bit count or run top-down, bit fields on
// anything but 16 and 32 bits, other compressions, rows too big. Alpha bit
// fields count as bit fields; the masks come from the colour table then.
bool ParseDibHeader(const uint8_t* header, PixelLayout* layout);
// A view over a header block and pixel bytes; false when the header cannot be
// drawn or uncompressed rows need more than `size` bytes.
bool MakeDibView(const uint8_t* header, const uint8_t* bits, size_t size,
                 PixelView* view);

class Surface {
 public:
  enum class Kind : uint8_t { kDevice, kDib };

  // A device surface, black; none when a side is not positive or the pixels
  // may not be allocated.
  static std::unique_ptr<Surface> CreateDevice(int32_t width, int32_t height);
  // A device surface over memory someone else owns (a window's backing store,
  // for instance): rows of `stride` bytes, 32 bits per pixel, top-down.
  static std::unique_ptr<Surface> WrapDevice(uint8_t* bits, int32_t width,
                                             int32_t height, int64_t stride);
  // A DIB section over a header block and pixels someone else owns (a
  // bitmap's own rows, drawn into in place); none when the header cannot be
  // drawn into or its rows need more than `size` bytes.
  static std::unique_ptr<Surface> WrapDib(const uint8_t* header, uint8_t* bits,
                                          size_t size);
  // A DIB section for a header block, pixels zeroed. On failure none, and
  // `error` (if given) says why, as "Can not create DIB section, error: "
  // followed by the error number, ", " and its message.
  static std::unique_ptr<Surface> CreateDib(const uint8_t* header,
                                            std::string* error = nullptr);

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // A copy of the same size and format; none when memory runs out.
  std::unique_ptr<Surface> Clone() const;

  Kind GetKind() const { return kind_; }
  bool IsDib() const { return kind_ == Kind::kDib; }
  int32_t Width() const { return view_.layout.width; }
  int32_t Height() const { return view_.layout.height; }
  uint8_t* Bits() { return view_.bits; }
  const uint8_t* Bits() const { return view_.bits; }
  size_t BitsSize() const { return view_.size; }
  const PixelView& View() const { return view_; }
  // The header block of a DIB section, none for a device surface.
  const uint8_t* DibHeader() const { return header_.get(); }

 private:
  Surface() = default;

  Kind kind_ = Kind::kDevice;
  PixelView view_;
  std::unique_ptr<uint8_t[]> header_;
  uint8_t* owned_bits_ = nullptr;  // from AllocatePixels, freed with it
};

}  // namespace vistamorph::gfx

#endif  // VISTAMORPH_PLATFORM_GFX_SURFACE_H_
