// TPictureStream: a file name turned into a picture by the file's format,
// and a picture written in the format the target name's extension names.
// A thin component over the road's functions.
#ifndef VISTAMORPH_ROAD_PICTURE_STREAM_H_
#define VISTAMORPH_ROAD_PICTURE_STREAM_H_

#include <cstdint>
#include <string>

#include "links/links.h"
#include "road/formats.h"

namespace vistamorph {

class TPictureStream {
 public:
  // Reads the file named by FileName with its format's reader and fires
  // OnLoaded with its picture, which lives only while the event runs. A
  // missing file, a folder, an unknown type or a file no reader can make a
  // picture of fires nothing; a partly readable file fires what could be
  // read.
  void Load(TData& data, uint16_t index);
  // Writes the Picture to the file named by FileName in the format its
  // extension names (JPEG and WebP at the low 8 bits of Quality), anything
  // else not at all. The file is replaced only by a complete new one.
  // Fires nothing; leaves in `data` what the save came to: 0 when it wrote
  // its file, otherwise the system's error number (EIO where the system
  // named none, EINVAL when there was nothing to write or no format).
  void Save(TData& data, uint16_t index);

  // Settings.
  std::string FileNameSetting;
  int32_t QualitySetting = 0;
  // Whether Save replaces a file already under the name (the window program
  // has asked the user). Without it such a file stays and the save fails
  // with EEXIST; a name is taken only by a complete file.
  bool ReplaceExisting = true;
  // Data inputs.
  EventLink FileName;
  EventLink Quality;
  EventLink Picture;
  // Event.
  EventLink OnLoaded;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_PICTURE_STREAM_H_
