// TPictureStream: a file name turned into a picture by the file's format,
// and a picture written in the format the target name's extension names.
// A thin component over the road's functions.
#ifndef VISTAMORPH_ROAD_PICTURE_STREAM_H_
#define VISTAMORPH_ROAD_PICTURE_STREAM_H_

#include <cstdint>
#include <functional>
#include <string>

#include "links/links.h"
#include "road/formats.h"

namespace vistamorph {

// How the loader and the saver run their reading and writing. The plain way
// runs it on the calling thread; the window program's runs it off its event
// thread, so that its windows stay alive meanwhile.
struct WorkRunner {
  // Runs `work` and returns true once it has ended, after throwing what it
  // threw; false when it was abandoned first (the program is closing), after
  // calling `stop`: its results are then dropped. `work` owns what it
  // touches.
  bool (*run)(std::function<void()> work, std::function<void()> stop);
  // From inside `work`: runs `call` where `run` was called, and waits for
  // it. Throws when the work is abandoned meanwhile.
  void (*call_back)(const std::function<void()>& call);
};
// Everything on the calling thread, nothing ever abandoned.
WorkRunner SameThread();

class TPictureStream {
 public:
  // Reads the file named by FileName with its format's reader and fires
  // OnLoaded with its picture, which lives only while the event runs. A
  // missing file, a folder, an unknown type or a file no reader can make a
  // picture of fires nothing and leaves the reason, in the reader's words,
  // in `data` as a "String"; a partly readable file fires what could be
  // read. A load abandoned because the program is closing fires nothing
  // and leaves "NULL".
  void Load(TData& data, uint16_t index);
  // Writes the Picture to the file named by FileName in the format its
  // extension names (JPEG and WebP at the low 8 bits of Quality), anything
  // else not at all. The file is replaced only by a complete new one.
  // Fires nothing; leaves in `data` what the save came to: 0 when it wrote
  // its file, otherwise the system's error number (EIO where the system
  // named none, EINVAL when there was nothing to write or no format). A save
  // under way when the program begins to close is finished, whole, before
  // the program ends; it answers ECANCELED.
  void Save(TData& data, uint16_t index);

  // Settings.
  std::string FileNameSetting;
  int32_t QualitySetting = 0;
  // Whether Save replaces a file already under the name (the window program
  // has asked the user). Without it such a file stays and the save fails
  // with EEXIST; a name is taken only by a complete file.
  bool ReplaceExisting = true;
  // Where the reading and writing run; the links are read where Load and
  // Save are called.
  WorkRunner Runner = SameThread();
  // Data inputs.
  EventLink FileName;
  EventLink Quality;
  EventLink Picture;
  // Event.
  EventLink OnLoaded;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_PICTURE_STREAM_H_
