/*
 * Opens an input once and carries that one stream from format detection to decoding, and hands
 * pictures to their format's writer for saving. OpenInput fills an Input, whose Reader passes the
 * stream on; LoadPicture runs these steps in order, header before pixels. Failures come back as
 * Result values.
 */
#include "road/road.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "picture/stream.h"
#include "platform/file/file.h"

namespace vistamorph::road {

std::unique_ptr<PictureReader> Input::Reader() {
  if (file == nullptr || format == nullptr) return nullptr;
  // The stream moves out, so a second call finds file null and returns none, and IsRegular is
  // false from then on.
  return format->open(std::move(file));
}

Result<Input> OpenInput(const std::string& path) {
  Input input;
  input.path = path;
  // Cleared so that an older error is not reported; a failed open that sets none is answered with
  // EIO.
  errno = 0;
  const int handle = file::OpenRegular(path, &input.info);
  // A regular file that cannot be opened is one another program writes.
  if (handle < 0 && (input.info.st_mode == 0 || S_ISREG(input.info.st_mode))) {
    const int error = errno != 0 ? errno : EIO;
    return Result<Input>::Fail(std::generic_category().message(error), error);
  }
  if (handle >= 0) {
    input.file = FileStream::Adopt(handle, input.info.st_size);
    uint8_t first[kMagicBytes];
    int64_t got = 0;
    // A read may return fewer bytes than asked for; a file shorter than kMagicBytes is judged by
    // what it has.
    while (got < static_cast<int64_t>(sizeof first)) {
      const int64_t n = input.file->Read(first + got, sizeof first - got);
      if (n <= 0) break;
      got += n;
    }
    // The reader gets the stream from byte 0, not from after the magic bytes.
    input.file->Seek(0, Stream::kFromBeginning);
    input.format = FormatOfContent(first, static_cast<size_t>(got));
  }
  if (input.format == nullptr) {
    input.format = FormatOfExtension(FileExtension(path));
  }
  return input;
}

const PictureFormat* FormatOfFile(const std::string& path) {
  Result<Input> input = OpenInput(path);
  return input.ok() ? input->format : FormatOfExtension(FileExtension(path));
}

Result<std::unique_ptr<Bitmap>> LoadPicture(const std::string& path,
                                            const std::atomic<bool>* stop) {
  Result<Input> input = OpenInput(path);
  if (!input.ok()) return input.failure();
  if (!input->IsRegular()) return Failure{"not a regular file"};
  std::unique_ptr<PictureReader> reader = input->Reader();
  if (reader == nullptr) {
    return Failure{"not a picture type known by its name or its first bytes"};
  }
  Result<PictureHeader> header = reader->ReadHeader({});
  if (!header.ok()) return header.failure();
  // A stop set during the header read ends here, before Decode is called.
  if (stop != nullptr && stop->load()) return Failure{kStopped};
  DecodeRequest request;
  request.stop = stop;
  return reader->Decode(request);
}

Result<> SavePicture(Bitmap& picture, const PictureFormat& format,
                     const std::string& name, const SaveSettings& settings) {
  if (picture.IsEmpty()) return Result<>::Fail("nothing to write", EINVAL);
  if (format.write == nullptr) {
    return Result<>::Fail(std::string(format.name) + " is not written", EINVAL);
  }
  return format.write(picture, name, settings);
}

}  // namespace vistamorph::road
