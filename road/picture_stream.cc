#include "road/picture_stream.h"

#include <cerrno>
#include <memory>

#include "picture/bitmap.h"
#include "road/road.h"

namespace vistamorph {

void TPictureStream::Load(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  Result<std::unique_ptr<Bitmap>> picture = road::LoadPicture(name);
  if (picture.ok()) FireEvent(OnLoaded, picture.value().get());
}

void TPictureStream::Save(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  Bitmap* picture = ReadBitmap(data, Picture);
  const PictureFormat* format = WritableFormatOfName(name);
  int error = EINVAL;
  if (picture != nullptr && format != nullptr) {
    SaveSettings settings;
    settings.quality = [&] {
      return ReadInteger(data, Quality, QualitySetting);
    };
    settings.existing =
        ReplaceExisting ? file::Existing::kReplace : file::Existing::kKeep;
    error = road::SavePicture(*picture, *format, name, settings).error();
  }
  data = TData::Integer(error);
}

}  // namespace vistamorph
