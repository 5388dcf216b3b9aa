// The picture road as plain functions, shared by the window program's
// components and the converter: open an input once, read its header,
// decode it, reshape it and save it.
#ifndef VISTAMORPH_ROAD_ROAD_H_
#define VISTAMORPH_ROAD_ROAD_H_

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "road/formats.h"

namespace vistamorph::road {

// An input file, opened once.
struct Input {
  std::string path;
  // What the file system says of it: a folder, a pipe, a regular file...
  struct stat info {};
  // Only for a regular file.
  std::unique_ptr<FileStream> file;
  // By its first bytes where they name a format, else by its extension;
  // none for a file neither names.
  const PictureFormat* format = nullptr;

  bool IsRegular() const { return file != nullptr; }
  // The reader of its format over its file; none for a file that is not
  // regular or of no format. Once.
  std::unique_ptr<PictureReader> Reader();
};

// Fails only where nothing could be opened (the reason is the system's, its
// error number kept); a folder or a pipe is an input, not regular.
Result<Input> OpenInput(const std::string& path);

// The format a file is read in, as OpenInput finds it (by the extension
// alone where it cannot be opened); none for a file of no format.
const PictureFormat* FormatOfFile(const std::string& path);

// The picture in a file, decoded whole, as the window program's loader
// reads it. `stop`, set from another thread, gives the decode up where its
// reader can (DecodeRequest::stop).
Result<std::unique_ptr<Bitmap>> LoadPicture(
    const std::string& path, const std::atomic<bool>* stop = nullptr);

// Saves in the format of `format`, the file written whole or not at all.
Result<> SavePicture(Bitmap& picture, const PictureFormat& format,
                     const std::string& name, const SaveSettings& settings);

}  // namespace vistamorph::road

#endif  // VISTAMORPH_ROAD_ROAD_H_
