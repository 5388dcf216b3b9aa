#include "tools/scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "picture/bitmap.h"

namespace vistamorph::convert {

int Reservation::Make(const char* name) {
  int fd;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  close(fd);
  if (!known) {
    unlink(name);
    return EIO;
  }
  device = st.st_dev;
  inode = st.st_ino;
  path.store(name, std::memory_order_release);
  return 0;
}

void Reservation::Release(bool keep) {
  const char* name = path.exchange(nullptr, std::memory_order_acq_rel);
  if (name == nullptr || keep) return;
  struct stat st;
  if (lstat(name, &st) == 0 && st.st_dev == device && st.st_ino == inode &&
      st.st_size == 0) {
    unlink(name);
  }
}

void TDestination::Execute(TData&, uint16_t) {
  if (Holder->Held().IsEmpty()) {
    outcome = Outcome::NoPicture;
    return;
  }
  if (!Force) {
    error = Reserve->Make(Name.c_str());
    if (error != 0) {
      outcome = error == EEXIST ? Outcome::Exists : Outcome::ReserveFailed;
      return;
    }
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
  destination_.Force = force;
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
                                   const std::string& output,
                                   Reservation& reservation) {
  // The previous file's picture must not stand in for this one's.
  std::unique_ptr<Bitmap> empty = NewBitmap(0, 0);
  TData none = TData::FromBitmap(empty.get());
  holder_.LoadBitmap(none, 0);

  destination_.Name = output;
  destination_.Reserve = &reservation;
  destination_.outcome = TDestination::Outcome::NotReached;
  saver_.SaveError = 0;
  TData name = TData::String(input);
  FireEvent(dropped_, name);

  using Outcome = TDestination::Outcome;
  switch (destination_.outcome) {
    case Outcome::NotReached:
      if (!loader_.LoadRefusal.empty()) return loader_.LoadRefusal;
      return "not a readable picture";
    case Outcome::NoPicture:
      return "cannot hold a picture of the size asked for";
    case Outcome::Exists:
      return "output exists (use --force)";
    case Outcome::ReserveFailed:
      return "cannot write " + output + ": " +
             std::generic_category().message(destination_.error);
    case Outcome::Chosen:
      break;
  }
  const int error = saver_.SaveError;
  reservation.Release(error == 0);
  if (error != 0) {
    return "cannot write " + output + ": " +
           std::generic_category().message(error);
  }
  return "";
}

}  // namespace vistamorph::convert
