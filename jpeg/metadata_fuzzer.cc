// The --keep-metadata path on arbitrary bytes taken as a JPEG file: the
// header read with its EXIF and ICC profile, then a picture encoded with
// them, as the converter saves it. What is written must read back the same:
// the EXIF made upright and the whole profile.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg/exif.h"
#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vistamorph;  // NOLINT: a fuzz target's one function
  MemoryStream stream;
  stream.Write(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  auto codec = NewJpegCodec();
  codec->LoadFromStream(stream);
  if (codec->IsEmpty()) return 0;
  const JpegData& loaded = codec->Data();
  Exif exif;
  const bool has_exif = ReadExif(
      loaded.bytes->Memory(), static_cast<size_t>(loaded.bytes->Size()), &exif);
  std::vector<uint8_t> icc;
  codec->ReadIccProfile(&icc);
  if (!has_exif && icc.empty()) return 0;

  auto saver = NewJpegCodec();
  std::vector<uint8_t> upright;
  if (has_exif) {
    upright = UprightSegment(exif);
    saver->ExtraMarkers.push_back(JpegMarker{0xE1, upright});
  }
  saver->IccProfile = icc;
  std::unique_ptr<Bitmap> picture = NewDibBitmap(8, 8, PixelFormat::Bits24);
  if (!picture || picture->ScanLine(0) == nullptr) return 0;
  for (int32_t y = 0; y < 8; ++y) {
    std::memset(picture->ScanLine(y), y * 31, 8 * 3);
  }
  try {
    saver->EncodePicture(*picture);
  } catch (const JpegError&) {
    __builtin_trap();  // a segment read from a file always fits one
  }

  const JpegData& saved = saver->Data();
  Exif again;
  const bool exif_again = ReadExif(
      saved.bytes->Memory(), static_cast<size_t>(saved.bytes->Size()), &again);
  if (exif_again != has_exif) __builtin_trap();
  if (has_exif && (again.segment != upright || again.orientation != 1)) {
    __builtin_trap();
  }
  MemoryStream written;
  written.Write(saved.bytes->Memory(), saved.bytes->Size());
  written.SetPosition(0);
  auto reader = NewJpegCodec();
  reader->LoadFromStream(written);
  std::vector<uint8_t> icc_again;
  reader->ReadIccProfile(&icc_again);
  if (reader->PictureWidth() != 8 || icc_again != icc) __builtin_trap();
  return 0;
}
