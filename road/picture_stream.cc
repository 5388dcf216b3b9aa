#include "road/picture_stream.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "gif/gif.h"
#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "picture/decoded.h"
#include "picture/icon.h"
#include "picture/pcx.h"
#include "picture/stream.h"
#include "platform/file/file.h"
#include "platform/gfx/surface.h"
#include "png/png.h"
#include "webp/webp.h"

namespace vistamorph {
namespace {

constexpr Color kIconBackground = 0xFFFFFF;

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
// unknown type, and nothing follows it down the road. The reason, when
// nothing fired: the reader's own where it gave one.
std::string FireLoaded(const EventLink& on_loaded, Bitmap* bitmap,
                       const char* what, const std::string& reason = "") {
  if (bitmap == nullptr || bitmap->IsEmpty()) {
    if (!reason.empty()) return reason;
    return std::string("not a readable ") + what + " file";
  }
  FireEvent(on_loaded, bitmap);
  return "";
}

std::string FireDecoded(const EventLink& on_loaded, Decoded decoded) {
  if (decoded.picture == nullptr || decoded.picture->IsEmpty()) {
    return decoded.reason.empty() ? "not a readable picture" : decoded.reason;
  }
  FireEvent(on_loaded, decoded.picture.get());
  return "";
}

std::string LoadBmp(const std::string& name, const EventLink& on_loaded,
                    const PictureFormat::Hooks&) {
  std::unique_ptr<Bitmap> bitmap = NewBitmap(0, 0);
  bitmap->LoadFromFile(name);
  return FireLoaded(on_loaded, bitmap.get(), "BMP", bitmap->LastReason());
}

std::string LoadIcon(const std::string& name, const EventLink& on_loaded,
                     const PictureFormat::Hooks&) {
  Icon icon;
  icon.LoadFromFile(name);
  std::unique_ptr<Bitmap> bitmap = NewBitmap(0, 0);
  bitmap->AttachSurface(icon.ToBitmapSurface(kIconBackground));
  return FireLoaded(on_loaded, bitmap.get(), "icon", icon.LastReason());
}

std::string LoadPcx(const std::string& name, const EventLink& on_loaded,
                    const PictureFormat::Hooks&) {
  PcxImage pcx;
  pcx.LoadFromFile(name);
  return FireLoaded(on_loaded, pcx.GetBitmap(), "PCX", pcx.LastReason());
}

std::string LoadPng(const std::string& name, const EventLink& on_loaded,
                    const PictureFormat::Hooks&) {
  return FireDecoded(on_loaded, png::ReadFile(name));
}

std::string LoadWebp(const std::string& name, const EventLink& on_loaded,
                     const PictureFormat::Hooks&) {
  return FireDecoded(on_loaded, webp::ReadFile(name));
}

std::string LoadGif(const std::string& name, const EventLink& on_loaded,
                    const PictureFormat::Hooks&) {
  return FireDecoded(on_loaded, gif::ReadFile(name));
}

std::string LoadJpeg(const std::string& name, const EventLink& on_loaded,
                     const PictureFormat::Hooks& hooks) {
  constexpr char kUnreadable[] = "not a readable JPEG file";
  std::unique_ptr<JpegCodec> codec = NewJpegCodec();
  if (!codec->LoadFromFile(name)) return kUnreadable;
  if (hooks.jpeg != nullptr) hooks.jpeg(hooks.object, *codec);
  codec->CmykHook = codec->SawAdobeMarker() ? InvertedCmykToBgr : CmykToBgr;
  Bitmap* bitmap = nullptr;
  try {
    bitmap = codec->Decode();
  } catch (const JpegError&) {
    return kUnreadable;  // libjpeg could not even set up decoding
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  if (bitmap == nullptr && !codec->Refusal().empty()) return codec->Refusal();
  // Only the picture goes down the road: its file's bytes need not wait for
  // the whole road in memory.
  codec->DropBytes();
  return FireLoaded(on_loaded, bitmap, "JPEG");
}

// The error number of the failed write just before: the one the system left,
// or EIO where it left none.
int SystemError() { return errno != 0 ? errno : EIO; }

int SaveBmp(Bitmap& picture, const std::string& name,
            const std::function<int32_t()>&,
            const PictureFormat::Hooks& hooks) {
  errno = 0;
  return picture.SaveToFile(name, hooks.existing) ? 0 : SystemError();
}

// The whole file is made in memory first: a file is replaced only by
// complete bytes.
int SaveBytes(const std::vector<uint8_t>& bytes, const std::string& name,
              file::Existing existing) {
  if (bytes.empty()) return ENOMEM;
  // Before opening: a name already taken is told there.
  errno = 0;
  std::unique_ptr<FileStream> file = FileStream::OpenReplace(name, existing);
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (file->Write(bytes.data(), size) != size || !file->Close()) {
    return SystemError();
  }
  return 0;
}

int SavePng(Bitmap& picture, const std::string& name,
            const std::function<int32_t()>&,
            const PictureFormat::Hooks& hooks) {
  std::string reason;
  return SaveBytes(png::Encode(picture, &reason), name, hooks.existing);
}

// The quality byte as the JPEG writer takes it.
int SaveWebp(Bitmap& picture, const std::string& name,
             const std::function<int32_t()>& quality,
             const PictureFormat::Hooks& hooks) {
  std::string reason;
  return SaveBytes(webp::Encode(picture, quality() & 0xFF, &reason), name,
                   hooks.existing);
}

int SaveJpeg(Bitmap& picture, const std::string& name,
             const std::function<int32_t()>& quality,
             const PictureFormat::Hooks& hooks) {
  std::unique_ptr<JpegCodec> codec = NewJpegCodec();
  codec->AssignBitmap(&picture);
  codec->Quality = static_cast<uint8_t>(quality() & 0xFF);
  if (hooks.jpeg != nullptr) hooks.jpeg(hooks.object, *codec);
  int error = ENOMEM;
  try {
    codec->EncodeIfNeeded();
    errno = 0;
    error = codec->SaveToFile(name, hooks.existing) ? 0 : SystemError();
  } catch (const JpegError&) {
    // Too big for libjpeg, or out of memory: no file is touched.
  } catch (const std::bad_alloc&) {
  }
  codec->AssignBitmap(nullptr);
  return error;
}

constexpr std::string_view kBmpExtensions[] = {".bmp"};
constexpr std::string_view kIconExtensions[] = {".ico"};
constexpr std::string_view kPcxExtensions[] = {".pcx"};
constexpr std::string_view kJpegExtensions[] = {".jpg", ".jpeg"};
constexpr std::string_view kPngExtensions[] = {".png"};
constexpr std::string_view kWebpExtensions[] = {".webp"};
constexpr std::string_view kGifExtensions[] = {".gif"};

constexpr std::string_view kBmpMagic[] = {"BM"};
constexpr std::string_view kJpegMagic[] = {"\xFF\xD8\xFF"};
constexpr std::string_view kPngMagic[] = {"\x89PNG\r\n\x1A\n"};
constexpr std::string_view kWebpMagic[] = {"RIFF????WEBP"};
constexpr std::string_view kGifMagic[] = {"GIF87a", "GIF89a"};

constexpr PictureFormat kFormats[] = {
    // A name typed without an extension gets ".jpeg", as it always has.
    {"JPEG", "jpeg", kJpegExtensions, "*.jpeg;*.jpg", kJpegMagic, LoadJpeg,
     SaveJpeg},
    {"BMP", "bmp", kBmpExtensions, "*.bmp", kBmpMagic, LoadBmp, SaveBmp},
    {"PNG", "png", kPngExtensions, "*.png", kPngMagic, LoadPng, SavePng},
    {"WebP", "webp", kWebpExtensions, "*.webp", kWebpMagic, LoadWebp, SaveWebp},
    {"GIF", "gif", kGifExtensions, "*.gif", kGifMagic, LoadGif, nullptr},
    // Icons and PCX files begin with too few fixed bytes to be told by them.
    {"Icon", "ico", kIconExtensions, "*.ico", {}, LoadIcon, nullptr},
    {"PCX", "pcx", kPcxExtensions, "*.pcx", {}, LoadPcx, nullptr},
};

bool MatchesMagic(std::string_view magic, const uint8_t* bytes, size_t size) {
  if (magic.size() > size) return false;
  for (size_t i = 0; i < magic.size(); ++i) {
    if (magic[i] != '?' && static_cast<uint8_t>(magic[i]) != bytes[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat* FormatOfExtension(const std::string& extension) {
  for (const PictureFormat& format : kFormats) {
    for (std::string_view known : format.extensions) {
      if (extension == known) return &format;
    }
  }
  return nullptr;
}

const PictureFormat* FormatOfContent(const uint8_t* bytes, size_t size) {
  for (const PictureFormat& format : kFormats) {
    for (std::string_view magic : format.magic) {
      if (MatchesMagic(magic, bytes, size)) return &format;
    }
  }
  return nullptr;
}

const PictureFormat* FormatOfFile(const std::string& name) {
  uint8_t first[kMagicBytes];
  int64_t got = 0;
  {
    std::unique_ptr<FileStream> file = FileStream::OpenRead(name);
    while (got < static_cast<int64_t>(sizeof first)) {
      const int64_t n = file->Read(first + got, sizeof first - got);
      if (n <= 0) break;
      got += n;
    }
  }
  const PictureFormat* format =
      FormatOfContent(first, static_cast<size_t>(got));
  return format != nullptr ? format : FormatOfExtension(FileExtension(name));
}

const PictureFormat* WritableFormatOfCode(std::string_view code) {
  for (const PictureFormat& format : kFormats) {
    if (format.write != nullptr && format.code == code) return &format;
  }
  return nullptr;
}

std::string SaveDialogFilter() {
  std::string filter;
  for (const PictureFormat& format : kFormats) {
    if (format.write == nullptr) continue;
    filter += format.name;
    filter += '|';
    filter += format.filter;
    filter += '|';
  }
  return filter;
}

std::vector<std::string_view> ReadableExtensions() {
  std::vector<std::string_view> extensions;
  for (const PictureFormat& format : kFormats) {
    extensions.insert(extensions.end(), format.extensions.begin(),
                      format.extensions.end());
  }
  return extensions;
}

std::vector<std::string_view> WritableExtensions() {
  std::vector<std::string_view> extensions;
  for (const PictureFormat& format : kFormats) {
    if (format.write == nullptr) continue;
    extensions.insert(extensions.end(), format.extensions.begin(),
                      format.extensions.end());
  }
  return extensions;
}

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

void TPictureStream::Load(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  LoadRefusal = "no such file";
  if (!file::IsExistingFile(name)) return;
  const PictureFormat* format = FormatOfFile(name);
  if (format == nullptr) {
    LoadRefusal = "not a picture type known by its name or its first bytes";
    return;
  }
  LoadRefusal = format->read(name, OnLoaded, {JpegHook, JpegHookObject});
}

void TPictureStream::Save(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  Bitmap* picture = ReadBitmap(data, Picture);
  SaveError = EINVAL;
  if (picture == nullptr || picture->IsEmpty()) return;
  const PictureFormat* format = FormatOfExtension(FileExtension(name));
  if (format == nullptr || format->write == nullptr) return;
  SaveError = format->write(
      *picture, name,
      [&] { return ReadInteger(data, Quality, QualitySetting); },
      {JpegHook, JpegHookObject,
       ReplaceExisting ? file::Existing::kReplace : file::Existing::kKeep});
}

}  // namespace vistamorph
