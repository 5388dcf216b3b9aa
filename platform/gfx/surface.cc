/*
 * Turns device-independent header blocks into pixel layouts and builds surfaces over memory that
 * is either allocated here or lent by the caller. ParseDibHeader is the gate for header blocks:
 * MakeDibView, WrapDib and CreateDib accept only what it accepts, and it takes its row length from
 * DibStride. The two DIB factories also turn away run lengths, keep a private copy of the header
 * and parse that copy again, so the layout's palette pointer lives as long as the surface. Only
 * CreateDevice and CreateDib set owned_bits_, which is what the destructor frees. Clone goes
 * through those same two, so a copy owns its pixels even when the original wraps foreign memory.
 */
#include "platform/gfx/surface.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/gfx/bytes.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph::gfx {
namespace {

void SetError(std::string* error, int number) {
  if (error == nullptr) return;
  *error = "Can not create DIB section, error: " + std::to_string(number) +
           ", " + std::strerror(number);
}

}  // namespace

int64_t DibStride(int bit_count, int64_t width) {
  // With both factors positive and below 2^31, the 64-bit product further down stays under 2^62
  // and cannot overflow.
  if (bit_count <= 0 || width <= 0 ||
      width > std::numeric_limits<int32_t>::max())
    return -1;
  // Adding 31 bits before dividing and then clearing the low two bits rounds up to whole 4-byte
  // units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 8 = 18, and 18 & ~3 = 16 bytes for 15
  // bytes of pixels.
  int64_t bytes =
      ((static_cast<int64_t>(bit_count) * width + 31) / 8) & ~int64_t{3};
  if (bytes > std::numeric_limits<int32_t>::max()) return -1;
  return bytes;
}

bool ParseDibHeader(const uint8_t* header, PixelLayout* layout) {
  if (header == nullptr) return false;
  int32_t width, height;
  std::memcpy(&width, header + 4, 4);
  std::memcpy(&height, header + 8, 4);
  int bit_count = header[14] | (header[15] << 8);
  uint32_t compression = Load32(header + 16);
  // The smallest int32_t has no positive counterpart, so it must be refused before the height is
  // negated below.
  if (width <= 0 || height == 0 ||
      height == std::numeric_limits<int32_t>::min())
    return false;
  // The result is built in a local, so a header refused at a later step leaves the caller's layout
  // as it was.
  PixelLayout out;
  out.width = width;
  out.height = height < 0 ? -height : height;
  out.top_down = height < 0;
  out.bit_count = bit_count;
  // Folded into one value here, so the switch and later readers of the layout have a single
  // bit-field case to handle.
  if (compression == kCompressionAlphaBitFields)
    compression = kCompressionBitFields;
  out.compression = compression;
  switch (compression) {
    case kCompressionNone:
      if (bit_count != 1 && bit_count != 2 && bit_count != 4 &&
          bit_count != 8 && bit_count != 16 && bit_count != 24 &&
          bit_count != 32)
        return false;
      // Without masks in the header, 16 bits mean five bits per colour with the top bit unused.
      if (bit_count == 16) {
        out.masks[0] = 0x7C00;
        out.masks[1] = 0x03E0;
        out.masks[2] = 0x001F;
      } else if (bit_count == 32) {
        out.masks[0] = 0xFF0000;
        out.masks[1] = 0x00FF00;
        out.masks[2] = 0x0000FF;
      }
      break;
    case kCompressionRle8:
    case kCompressionRle4:
      // Run lengths are defined bottom-up only.
      if (bit_count != (compression == kCompressionRle8 ? 8 : 4) ||
          out.top_down)
        return false;
      break;
    case kCompressionBitFields:
      if (bit_count != 16 && bit_count != 32) return false;
      // The three masks occupy the first 12 bytes after the info header, the same bytes that serve
      // as colour table entries at low bit counts.
      for (int i = 0; i < 3; ++i)
        out.masks[i] = Load32(header + kInfoHeaderBytes + 4 * i);
      // A 16-bit pixel has no upper half, so mask bits above it are dropped.
      if (bit_count == 16) {
        for (uint32_t& m : out.masks) m &= 0xFFFF;
      }
      break;
    default:
      return false;
  }
  out.stride = DibStride(bit_count, width);
  if (out.stride < 0) return false;
  // This points into the caller's header rather than a copy, so the header must outlive the
  // layout.
  if (bit_count <= 8) out.palette = header + kInfoHeaderBytes;
  *layout = out;
  return true;
}

bool MakeDibView(const uint8_t* header, const uint8_t* bits, size_t size,
                 PixelView* view) {
  PixelLayout layout;
  if (!ParseDibHeader(header, &layout) || bits == nullptr) return false;
  // Run-length data has no fixed size per row, so stride times height says nothing about it; the
  // view just carries `size` as its limit.
  if (layout.compression != kCompressionRle8 &&
      layout.compression != kCompressionRle4) {
    uint64_t need = static_cast<uint64_t>(layout.stride) *
                    static_cast<uint64_t>(layout.height);
    if (need > size) return false;
  }
  view->layout = layout;
  view->bits = const_cast<uint8_t*>(bits);  // sources are only read
  view->size = size;
  return true;
}

// For wrapped surfaces owned_bits_ stays null, so the lender's pixels are never handed to
// FreePixels.
Surface::~Surface() { FreePixels(owned_bits_); }

std::unique_ptr<Surface> Surface::CreateDevice(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Two sides below 2^31 times 4 stay below 2^64, so the unsigned product cannot wrap before it is
  // checked.
  uint64_t bytes =
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (!PixelBlockAllowed(bytes)) return nullptr;
  uint8_t* bits = AllocatePixels(bytes, /*zeroed=*/true);
  if (bits == nullptr) return nullptr;
  std::unique_ptr<Surface> surface(new Surface);
  surface->kind_ = Kind::kDevice;
  surface->owned_bits_ = bits;
  surface->view_.layout.width = width;
  surface->view_.layout.height = height;
  surface->view_.layout.top_down = true;
  surface->view_.layout.bit_count = 32;
  surface->view_.layout.stride = static_cast<int64_t>(width) * 4;
  surface->view_.layout.masks[0] = 0xFF0000;
  surface->view_.layout.masks[1] = 0x00FF00;
  surface->view_.layout.masks[2] = 0x0000FF;
  surface->view_.bits = bits;
  surface->view_.size = bytes;
  return surface;
}

std::unique_ptr<Surface> Surface::WrapDevice(uint8_t* bits, int32_t width,
                                             int32_t height, int64_t stride) {
  if (bits == nullptr || width <= 0 || height <= 0 ||
      stride < static_cast<int64_t>(width) * 4)
    return nullptr;
  std::unique_ptr<Surface> surface(new Surface);
  surface->kind_ = Kind::kDevice;
  surface->view_.layout.width = width;
  surface->view_.layout.height = height;
  surface->view_.layout.top_down = true;
  surface->view_.layout.bit_count = 32;
  surface->view_.layout.stride = stride;
  surface->view_.layout.masks[0] = 0xFF0000;
  surface->view_.layout.masks[1] = 0x00FF00;
  surface->view_.layout.masks[2] = 0x0000FF;
  surface->view_.bits = bits;
  surface->view_.size =
      static_cast<size_t>(stride) * static_cast<size_t>(height);
  return surface;
}

std::unique_ptr<Surface> Surface::WrapDib(const uint8_t* header, uint8_t* bits,
                                          size_t size) {
  PixelView view;
  if (!MakeDibView(header, bits, size, &view) ||
      view.layout.compression == kCompressionRle8 ||
      view.layout.compression == kCompressionRle4)
    return nullptr;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kDibHeaderBytes]);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy.get(), header, kDibHeaderBytes);
  std::unique_ptr<Surface> surface(new Surface);
  surface->kind_ = Kind::kDib;
  surface->header_ = std::move(copy);
  // The view built above has a palette pointing into the caller's header; parsing the copy gives
  // one that stays valid with the surface.
  ParseDibHeader(surface->header_.get(), &surface->view_.layout);
  surface->view_.bits = bits;
  surface->view_.size = size;
  return surface;
}

std::unique_ptr<Surface> Surface::CreateDib(const uint8_t* header,
                                            std::string* error) {
  PixelLayout layout;
  if (!ParseDibHeader(header, &layout) ||
      layout.compression == kCompressionRle8 ||
      layout.compression == kCompressionRle4) {
    SetError(error, EINVAL);
    return nullptr;
  }
  uint64_t bytes = static_cast<uint64_t>(layout.stride) *
                   static_cast<uint64_t>(layout.height);
  if (!PixelBlockAllowed(bytes)) {
    SetError(error, ENOMEM);
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kDibHeaderBytes]);
  uint8_t* bits = AllocatePixels(bytes, /*zeroed=*/true);
  // Either allocation may have failed alone; the header copy frees itself, while the pixels have
  // to be released by hand.
  if (copy == nullptr || bits == nullptr) {
    FreePixels(bits);
    SetError(error, ENOMEM);
    return nullptr;
  }
  std::memcpy(copy.get(), header, kDibHeaderBytes);
  std::unique_ptr<Surface> surface(new Surface);
  surface->kind_ = Kind::kDib;
  surface->header_ = std::move(copy);
  // The layout's palette must point into our own copy of the header.
  ParseDibHeader(surface->header_.get(), &surface->view_.layout);
  surface->owned_bits_ = bits;
  surface->view_.bits = bits;
  surface->view_.size = bytes;
  return surface;
}

std::unique_ptr<Surface> Surface::Clone() const {
  std::unique_ptr<Surface> copy;
  if (kind_ == Kind::kDib) {
    copy = CreateDib(header_.get());
  } else {
    copy = CreateDevice(Width(), Height());
  }
  if (copy == nullptr) return nullptr;
  const PixelLayout& from = view_.layout;
  const PixelLayout& to = copy->view_.layout;
  // The copy's stride is the length to move, since a wrapped device surface may have longer rows:
  // 10 pixels in rows of 64 bytes copy 40 bytes each and step 64 in the source. DIB strides match
  // on both sides, and rows go over in stored order, whichever way up they run.
  size_t row_bytes = static_cast<size_t>(to.stride);
  for (int32_t y = 0; y < from.height; ++y) {
    std::memcpy(
        copy->view_.bits + static_cast<size_t>(y) * row_bytes,
        view_.bits + static_cast<size_t>(y) * static_cast<size_t>(from.stride),
        row_bytes);
  }
  return copy;
}

}  // namespace vistamorph::gfx
