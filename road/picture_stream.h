// TPictureStream: a file name turned into a picture by the name's extension
// (BMP, icon, PCX, JPEG), and a picture written as BMP or JPEG by the target
// name's extension.
#ifndef VISTAMORPH_ROAD_PICTURE_STREAM_H_
#define VISTAMORPH_ROAD_PICTURE_STREAM_H_

#include <cstdint>
#include <string>

#include "links/links.h"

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
// Whether the JPEG's markers before its first scan hold an Adobe segment.
bool HasAdobeMarker(const uint8_t* bytes, int64_t size);

class TPictureStream {
 public:
  // Reads the file named by FileName and fires OnLoaded with its picture,
  // which lives only while the event runs. A missing file, a folder, an
  // unknown extension or a file no reader can make a picture of fires
  // nothing; a partly readable file fires what could be read.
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
  // Why the last Load fired nothing for a picture it refused (one past the
  // JPEG reader's limits on memory or scans); empty otherwise.
  std::string LoadRefusal;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_PICTURE_STREAM_H_
