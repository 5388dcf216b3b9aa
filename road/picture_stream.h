// TPictureStream: a file name turned into a picture by the name's extension
// (BMP, icon, PCX, JPEG), and a picture written as BMP or JPEG by the target
// name's extension.
#ifndef VISTAMORPH_ROAD_PICTURE_STREAM_H_
#define VISTAMORPH_ROAD_PICTURE_STREAM_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "links/links.h"
#include "platform/file/file.h"

namespace vistamorph {

class Bitmap;
class JpegCodec;

// Sees each JPEG codec before it decodes (the file's bytes are held) or
// encodes (the picture is held), and may change its settings.
using JpegCodecProc = void (*)(void* object, JpegCodec& codec);

// The text from the last "." anywhere in the name to its end, with A to Z
// lower-cased and every other byte left as it is; empty without a dot. A dot
// in a folder name counts: "a.b/picture" gives ".b/picture".
std::string FileExtension(const std::string& name);

// What a JPEG's four-channel samples become: blue, green, red and 0, in
// place. Files with an Adobe marker store the samples inverted (255 is no
// ink); others store the ink itself.
void CmykToBgr(Bitmap& bitmap);
void InvertedCmykToBgr(Bitmap& bitmap);

// One picture format as both programs know it: the names it goes by, how a
// file of it is read, and how a picture is written in it.
struct PictureFormat {
  // What a reader or writer is handed besides the file: the JPEG codec's
  // hook (none in the window program), and for a writer whether a file
  // already under the name gives way.
  struct Hooks {
    JpegCodecProc jpeg = nullptr;
    void* object = nullptr;
    file::Existing existing = file::Existing::kReplace;
  };
  // Fires `on_loaded` with the picture of the file, which lives only while
  // the event runs. An unreadable file fires nothing and gives the reason.
  using Reader = std::string (*)(const std::string& name,
                                 const EventLink& on_loaded,
                                 const Hooks& hooks);
  // 0 when the file was written, else the system's error number. `quality`
  // reads the quality when the format has one, and only then.
  using Writer = int (*)(Bitmap& picture, const std::string& name,
                         const std::function<int32_t()>& quality,
                         const Hooks& hooks);

  std::string_view name;  // "JPEG": shown to the user
  std::string_view code;  // "jpeg": the converter's -f value
  // Lower-case, the dot included; the first is the one outputs are given.
  std::span<const std::string_view> extensions;
  // The save dialog's patterns, the one a typed name gets first.
  std::string_view filter;
  // First bytes that name the format for certain, '?' standing for any byte;
  // none where they are too weak to go by.
  std::span<const std::string_view> magic;
  Reader read = nullptr;
  Writer write = nullptr;  // none for formats only read
};

// Every format, in the order the save dialog offers the writable ones.
std::span<const PictureFormat> PictureFormats();
// The format whose extensions hold `extension` (as FileExtension gives it);
// none for any other.
const PictureFormat* FormatOfExtension(const std::string& extension);
// The format whose magic the first bytes of a file match; none for others.
const PictureFormat* FormatOfContent(const uint8_t* bytes, size_t size);
// How the loader reads the file: by its first bytes where they name a format,
// else by the name's extension. None for a file neither names.
const PictureFormat* FormatOfFile(const std::string& name);
// The most first bytes FormatOfContent looks at.
inline constexpr size_t kMagicBytes = 12;
// The writable format called `code` ("jpeg", "bmp"); none for any other.
const PictureFormat* WritableFormatOfCode(std::string_view code);
// The writable formats as a save-dialog filter: "JPEG|*.jpeg;*.jpg|BMP|...|".
std::string SaveDialogFilter();
// The extensions of every format read, or of every format written, in the
// table's order: for telling the user.
std::vector<std::string_view> ReadableExtensions();
std::vector<std::string_view> WritableExtensions();

class TPictureStream {
 public:
  // Reads the file named by FileName with the reader FormatOfFile chooses
  // and fires OnLoaded with its picture, which lives only while the event
  // runs. A missing file, a folder, an unknown type or a file no reader can
  // make a picture of fires nothing; a partly readable file fires what could
  // be read.
  void Load(TData& data, uint16_t index);
  // Writes the Picture to the file named by FileName: ".bmp" as a BMP,
  // ".jpg" and ".jpeg" as a baseline JPEG at the low 8 bits of Quality,
  // anything else not at all. The file is replaced only by a complete new
  // one; fires nothing.
  void Save(TData& data, uint16_t index);

  // Settings.
  std::string FileNameSetting;
  int32_t QualitySetting = 0;
  // Whether Save replaces a file already under the name (the window program
  // has asked the user). Without it such a file stays and SaveError is
  // EEXIST; a name is taken only by a complete file.
  bool ReplaceExisting = true;
  // Data inputs.
  EventLink FileName;
  EventLink Quality;
  EventLink Picture;
  // Event.
  EventLink OnLoaded;
  // None in the window program.
  JpegCodecProc JpegHook = nullptr;
  void* JpegHookObject = nullptr;

  // What the last Save came to: 0 when it wrote its file, otherwise the
  // system's error number (EIO where the system named none, EINVAL when there
  // was nothing to write). The window program stays silent about it; the
  // command-line converter reports it.
  int SaveError = 0;
  // Why the last Load fired nothing, in plain words (the reader's reason
  // where it gives one); empty when it fired a picture.
  std::string LoadRefusal;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_PICTURE_STREAM_H_
