#include "road/picture_stream.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "picture/bitmap.h"
#include "road/road.h"

namespace vistamorph {
namespace {

bool RunHere(std::function<void()> work, std::function<void()>) {
  work();
  return true;
}

void CallHere(const std::function<void()>& call) { call(); }

// What a load's work owns: it may outlive the Load that started it.
struct LoadJob {
  std::string name;
  std::atomic<bool> stop{false};
  Result<std::unique_ptr<Bitmap>> picture = Failure{"not read"};
};

struct SaveJob {
  std::string name;
  SaveSettings settings;
  int error = EIO;
};

}  // namespace

WorkRunner SameThread() { return {&RunHere, &CallHere}; }

void TPictureStream::Load(TData& data, uint16_t) {
  auto job = std::make_shared<LoadJob>();
  job->name = ReadString(data, FileName, FileNameSetting);
  const bool done = Runner.run(
      [job] { job->picture = road::LoadPicture(job->name, &job->stop); },
      [job] { job->stop = true; });
  if (!done) {
    data = TData::Null();
    return;
  }
  if (job->picture.ok()) {
    FireEvent(OnLoaded, job->picture.value().get());
  } else {
    data = TData::String(job->picture.reason());
  }
}

void TPictureStream::Save(TData& data, uint16_t) {
  const std::string name = ReadString(data, FileName, FileNameSetting);
  Bitmap* picture = ReadBitmap(data, Picture);
  const PictureFormat* format = WritableFormatOfName(name);
  int error = EINVAL;
  if (picture != nullptr && format != nullptr) {
    auto job = std::make_shared<SaveJob>();
    job->name = name;
    // Read only if the format has a quality, and then where the links are:
    // an abandoned save reads nothing.
    job->settings.quality = [this, &data] {
      int32_t quality = 0;
      Runner.call_back(
          [&] { quality = ReadInteger(data, Quality, QualitySetting); });
      return quality;
    };
    job->settings.existing =
        ReplaceExisting ? file::Existing::kReplace : file::Existing::kKeep;
    // The held picture stays as it is meanwhile: the road goes on only once
    // the save is done, and the scheme that holds it outlives the save.
    const bool done = Runner.run(
        [job, picture, format] {
          job->error =
              road::SavePicture(*picture, *format, job->name, job->settings)
                  .error();
        },
        nullptr);
    error = done ? job->error : ECANCELED;
  }
  data = TData::Integer(error);
}

}  // namespace vistamorph
