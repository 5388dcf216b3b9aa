#include "tools/scheme.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "picture/bitmap.h"
#include "tools/quote.h"

namespace vistamorph::convert {

std::string WriteFailure(const std::string& output, int error) {
  if (error == EEXIST) return "output exists (use --force)";
  std::string why = std::generic_category().message(error);
  struct stat st;
  if (error == ENXIO && stat(output.c_str(), &st) == 0 &&
      S_ISFIFO(st.st_mode)) {
    why = "a pipe that no process reads";
  } else if (error == EOPNOTSUPP) {
    why =
        "the file system cannot take a new name without the risk of "
        "replacing a file (use --force)";
  }
  return "cannot write " + QuoteName(output) + ": " + why;
}

void TDestination::Execute(TData&, uint16_t) {
  if (Holder->Held().IsEmpty()) {
    outcome = Outcome::NoPicture;
    return;
  }
  outcome = Outcome::Chosen;
  FireEvent(OnChosen, Name);
}

ConvertScheme::ConvertScheme(int32_t width, int32_t height, int32_t quality,
                             bool force) {
  // Settings as the window program gives them; the saver's quality comes
  // from its setting instead of the quality edit.
  loader_.QualitySetting = 100;
  saver_.QualitySetting = quality;
  resize_.WidthSetting = width;
  resize_.HeightSetting = height;
  holder_.Smooth = true;
  saver_.ReplaceExisting = force;
  destination_.Holder = &holder_;

  // The window program's road: the loaded picture goes to the resizer and
  // then to the save dialog, whose choice drives the saver.
  dropped_ = MakeLink<&TPictureStream::Load>(loader_);
  loader_.OnLoaded = MakeLink<&THub::Fire>(loaded_);
  loaded_.SetCount(2);
  loaded_.Outputs[0] = MakeLink<&TResize::Resize>(resize_);
  loaded_.Outputs[1] = MakeLink<&TDestination::Execute>(destination_);
  resize_.OnResized = MakeLink<&ImageHolder::LoadBitmap>(holder_);
  destination_.OnChosen = MakeLink<&TPictureStream::Save>(saver_, 1);
  saver_.Picture = MakeLink<&ImageHolder::CurrentBitmap>(holder_);
}

std::string ConvertScheme::Convert(const std::string& input,
                                   const std::string& output) {
  // The previous file's picture must not stand in for this one's.
  std::unique_ptr<Bitmap> empty = NewBitmap(0, 0);
  TData none = TData::FromBitmap(empty.get());
  holder_.LoadBitmap(none, 0);

  destination_.Name = output;
  destination_.outcome = TDestination::Outcome::NotReached;
  saver_.SaveError = 0;
  TData name = TData::String(input);
  FireEvent(dropped_, name);

  using Outcome = TDestination::Outcome;
  switch (destination_.outcome) {
    case Outcome::NotReached:
      return "not a readable picture";
    case Outcome::NoPicture:
      return "cannot hold a picture of the size asked for";
    case Outcome::Chosen:
      break;
  }
  return saver_.SaveError == 0 ? "" : WriteFailure(output, saver_.SaveError);
}

}  // namespace vistamorph::convert
