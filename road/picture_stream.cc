#include "road/picture_stream.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/icon.h"
#include "picture/pcx.h"
#include "platform/file/file.h"
#include "platform/gfx/surface.h"

namespace vistamorph {
namespace {

constexpr Color kIconBackground = 0xFFFFFF;

bool IsJpegExtension(const std::string& extension) {
  return extension == ".jpg" || extension == ".jpeg";
}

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

// Fires OnLoaded only with a picture: an unreadable file is like one of an
// unknown type, and nothing follows it down the road.
void FireLoaded(const EventLink& on_loaded, Bitmap* bitmap) {
  if (bitmap != nullptr && !bitmap->IsEmpty()) FireEvent(on_loaded, bitmap);
}

void LoadJpeg(const std::string& name, const EventLink& on_loaded,
              std::string& refusal, JpegCodecProc hook, void* hook_object) {
  std::unique_ptr<JpegCodec> codec = NewJpegCodec();
  if (!codec->LoadFromFile(name)) return;
  if (hook != nullptr) hook(hook_object, *codec);
  MemoryStream& bytes = *codec->Data().bytes;
  codec->CmykHook = HasAdobeMarker(bytes.Memory(), bytes.Size())
                        ? InvertedCmykToBgr
                        : CmykToBgr;
  Bitmap* bitmap = nullptr;
  try {
    bitmap = codec->Decode();
  } catch (const JpegError&) {
    return;  // libjpeg could not even set up decoding
  } catch (const std::bad_alloc&) {
    return;
  }
  if (bitmap == nullptr) refusal = codec->Refusal();
  // Only the picture goes down the road: its file's bytes need not wait for
  // the whole road in memory.
  codec->DropBytes();
  FireLoaded(on_loaded, bitmap);
}

// The error number of the failed write just before: the one the system left,
// or EIO where it left none.
int SystemError() { return errno != 0 ? errno : EIO; }

// 0 when the file was written, else the error number.
int SaveJpeg(Bitmap& picture, const std::string& name, file::Existing existing,
             TData& data, const EventLink& quality_input,
             int32_t quality_setting, JpegCodecProc hook, void* hook_object) {
  std::unique_ptr<JpegCodec> codec = NewJpegCodec();
  codec->AssignBitmap(&picture);
  codec->Quality = static_cast<uint8_t>(
      ReadInteger(data, quality_input, quality_setting) & 0xFF);
  if (hook != nullptr) hook(hook_object, *codec);
  int error = ENOMEM;
  try {
    codec->EncodeIfNeeded();
    errno = 0;
    error = codec->SaveToFile(name, existing) ? 0 : SystemError();
  } catch (const JpegError&) {
    // Too big for libjpeg, or out of memory: no file is touched.
  } catch (const std::bad_alloc&) {
  }
  codec->AssignBitmap(nullptr);
  return error;
}

}  // namespace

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

bool HasAdobeMarker(const uint8_t* bytes, int64_t size) {
  if (bytes == nullptr || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return false;
  }
  int64_t at = 2;
  while (at < size) {
    if (bytes[at] != 0xFF) return false;  // lost: libjpeg would complain too
    while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) return false;
    const uint8_t marker = bytes[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xDA || marker == 0xD9) return false;  // scan or end
    if (at + 2 > size) return false;
    const int64_t length = (int64_t{bytes[at]} << 8) | bytes[at + 1];
    if (length < 2) return false;
    // As libjpeg judges it: at least 12 bytes of data, starting "Adobe".
    if (marker == 0xEE && length - 2 >= 12 && at + 7 <= size &&
        std::memcmp(bytes + at + 2, "Adobe", 5) == 0) {
      return true;
    }
    at += length;
  }
  return false;
}

void TPictureStream::Load(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  LoadRefusal.clear();
  if (!file::IsExistingFile(name)) return;
  const std::string extension = FileExtension(name);
  if (extension == ".bmp") {
    std::unique_ptr<Bitmap> bitmap = NewBitmap(0, 0);
    bitmap->LoadFromFile(name);
    FireLoaded(OnLoaded, bitmap.get());
  } else if (extension == ".ico") {
    Icon icon;
    icon.LoadFromFile(name);
    std::unique_ptr<Bitmap> bitmap = NewBitmap(0, 0);
    bitmap->AttachSurface(icon.ToBitmapSurface(kIconBackground));
    FireLoaded(OnLoaded, bitmap.get());
  } else if (extension == ".pcx") {
    PcxImage pcx;
    pcx.LoadFromFile(name);
    FireLoaded(OnLoaded, pcx.GetBitmap());
  } else if (IsJpegExtension(extension)) {
    LoadJpeg(name, OnLoaded, LoadRefusal, JpegHook, JpegHookObject);
  }
}

void TPictureStream::Save(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  Bitmap* picture = ReadBitmap(data, Picture);
  SaveError = EINVAL;
  if (picture == nullptr || picture->IsEmpty()) return;
  const std::string extension = FileExtension(name);
  const file::Existing existing =
      ReplaceExisting ? file::Existing::kReplace : file::Existing::kKeep;
  if (extension == ".bmp") {
    errno = 0;
    SaveError = picture->SaveToFile(name, existing) ? 0 : SystemError();
  } else if (IsJpegExtension(extension)) {
    SaveError = SaveJpeg(*picture, name, existing, data, Quality,
                         QualitySetting, JpegHook, JpegHookObject);
  }
}

}  // namespace vistamorph
