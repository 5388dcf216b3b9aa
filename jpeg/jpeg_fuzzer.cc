// LoadFromStream then Decode on arbitrary bytes. The last four bytes choose
// the settings; the caps on pixels and scans live here, not in the codec.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jpeg/jpeg_codec.h"
#include "picture/stream.h"

// clang-format off
#include <cstdio>  // before jpeglib.h
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

constexpr int64_t kMaxPixels = 4 * 1000 * 1000;
constexpr int kMaxScans = 64;

// Ends decoding with a fatal library error once a file has too many scans:
// each one costs a pass over the whole picture.
void CapScans(jpeg_common_struct* cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<jpeg_decompress_struct*>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = JERR_NOTIMPL;
    (*cinfo->err->error_exit)(cinfo);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vistamorph::JpegCodec;
  if (size < 4) return 0;
  const uint8_t* settings = data + size - 4;
  size -= 4;

  vistamorph::MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);

  auto codec = vistamorph::NewJpegCodec();
  codec->DecodeFormat = (settings[0] & 1)
                            ? vistamorph::JpegDecodeFormat::Format8Bit
                            : vistamorph::JpegDecodeFormat::Format24Bit;
  codec->Grayscale = settings[0] & 2;
  codec->ProgressiveDisplay = settings[0] & 4;
  codec->Performance = (settings[0] & 8)
                           ? vistamorph::JpegPerformance::BestSpeed
                           : vistamorph::JpegPerformance::BestQuality;
  codec->Smoothing = !(settings[0] & 16);
  codec->Scale = settings[1] & 3;
  if (settings[0] & 32) {
    // A small palette of up to 16 colours, spread from the settings bytes.
    auto palette = std::make_unique<vistamorph::ColorList>();
    const int count = settings[1] >> 4;
    for (int i = 0; i < count; ++i) {
      const uint32_t red = (settings[2] * (i + 1)) & 0xFF;
      const uint32_t green = (settings[3] * (i + 3)) & 0xFF;
      const uint32_t blue = (i * 37) & 0xFF;
      palette->push_back(red | (green << 8) | (blue << 16));
    }
    codec->TargetPalette = std::move(palette);
  }
  codec->LibraryProgress = CapScans;

  try {
    codec->LoadFromStream(stream);
    if (codec->Data().width == 0) return 0;
    if (int64_t{codec->Data().width} * codec->Data().height > kMaxPixels) {
      return 0;
    }
    vistamorph::Bitmap* bitmap = codec->Decode();
    if (bitmap != nullptr && !bitmap->IsEmpty()) {
      // Touch the corners so that a short pixel block shows up.
      volatile uint8_t sink = bitmap->ScanLine(0)[0];
      sink = bitmap->ScanLine(bitmap->Height() - 1)[0];
      (void)sink;
    }
    // Saving after loading writes the loaded bytes back unchanged.
    vistamorph::MemoryStream copy;
    codec->SaveToStream(copy);
    if (copy.Size() != static_cast<int64_t>(size) ||
        std::memcmp(copy.Memory(), data, size) != 0) {
      __builtin_trap();
    }
  } catch (const vistamorph::JpegError&) {
    // A fatal error while setting up decoding is a result, not a crash.
  }
  return 0;
}
