// LoadFromStream then Decode on arbitrary bytes. The last four bytes choose
// the settings. The codec's own limits bound the work of the window
// program's settings on every file; the decodes that go to the end of a
// declared picture whatever data are present (a complete arithmetic-coded
// file, whose decoder makes its values from zeros once its bytes are read,
// and the settings the program never uses) are kept to a few megapixels
// here.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jpeg/jpeg_codec.h"
#include "picture/stream.h"

namespace {

constexpr int64_t kMaxPixelsToTheEnd = 4 * 1000 * 1000;

struct JpegCodecLike {
  uint8_t scale;
  bool smoothing;
};

// Whether a frame header before the first scan says arithmetic coding. The
// markers are found as libjpeg finds them: bytes up to an 0xFF are skipped,
// so are fill bytes, and 0xFF 0x00 is no marker.
bool IsArithmetic(const uint8_t* data, size_t size) {
  size_t at = 2;
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return false;
    const uint8_t marker = data[at++];
    if (marker == 0x00 || marker == 0x01 ||
        (marker >= 0xD0 && marker <= 0xD8)) {
      continue;  // no segment follows
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    if (marker >= 0xC9 && marker <= 0xCF && marker != 0xCC) return true;
    if (size - at < 2) return false;
    at += size_t{data[at]} << 8 | data[at + 1];
  }
}

// Decoded straight into a small picture, the same bytes give the pixels at
// the centres of the whole picture's cells.
void CheckSampled(const uint8_t* data, size_t size, const JpegCodecLike& like,
                  vistamorph::Bitmap& whole, int32_t width, int32_t height) {
  vistamorph::MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  auto codec = vistamorph::NewJpegCodec();
  codec->Scale = like.scale;
  codec->Smoothing = like.smoothing;
  codec->SampleWidth = width;
  codec->SampleHeight = height;
  codec->LoadFromStream(stream);
  vistamorph::Bitmap* sampled = codec->Decode();
  if (sampled == nullptr || sampled->Width() != width ||
      sampled->Height() != height) {
    __builtin_trap();
  }
  const int64_t sw = whole.Width();
  const int64_t sh = whole.Height();
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row =
        whole.ScanLine(static_cast<int32_t>((2 * y + 1) * sh / (2 * height)));
    const uint8_t* out = sampled->ScanLine(static_cast<int32_t>(y));
    for (int64_t x = 0; x < width; ++x) {
      const uint8_t* p = row + (2 * x + 1) * sw / (2 * width) * 3;
      if (std::memcmp(out + x * 3, p, 3) != 0) __builtin_trap();
    }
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
  const bool program_settings = (settings[0] & (1 | 4 | 8 | 32)) == 0;

  try {
    codec->LoadFromStream(stream);
    if (codec->Data().width == 0) return 0;
    if ((!program_settings || IsArithmetic(data, size)) &&
        int64_t{codec->Data().width} * codec->Data().height >
            kMaxPixelsToTheEnd) {
      return 0;
    }
    vistamorph::Bitmap* bitmap = codec->Decode();
    if (bitmap != nullptr && !bitmap->IsEmpty()) {
      // Touch the corners so that a short pixel block shows up.
      volatile uint8_t sink = bitmap->ScanLine(0)[0];
      sink = bitmap->ScanLine(bitmap->Height() - 1)[0];
      (void)sink;
      if (program_settings &&
          bitmap->GetPixelFormat() == vistamorph::PixelFormat::Bits24 &&
          int64_t{bitmap->Width()} * bitmap->Height() <= kMaxPixelsToTheEnd) {
        CheckSampled(data, size, {codec->Scale, codec->Smoothing}, *bitmap,
                     1 + settings[2] % 61, 1 + settings[3] % 47);
      }
    }
    // Saving after loading writes the loaded bytes back unchanged: the whole
    // file, or as much of it as its picture could take.
    vistamorph::MemoryStream copy;
    codec->SaveToStream(copy);
    if (copy.Size() == 0 || copy.Size() > static_cast<int64_t>(size) ||
        std::memcmp(copy.Memory(), data, static_cast<size_t>(copy.Size())) !=
            0) {
      __builtin_trap();
    }
  } catch (const vistamorph::JpegError&) {
    // A fatal error while setting up decoding is a result, not a crash.
  }
  return 0;
}
