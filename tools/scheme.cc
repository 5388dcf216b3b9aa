#include "tools/scheme.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "jpeg/jpeg_codec.h"
#include "picture/bitmap.h"
#include "platform/gfx/sample.h"
#include "tools/exif.h"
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

TKeep::TKeep() : held_(NewBitmap(0, 0)) {}

void TKeep::CurrentBitmap(TData& data, uint16_t) {
  data = TData::FromBitmap(held_.get());
}

void TKeep::Adopt(std::unique_ptr<Bitmap> picture) {
  held_ = std::move(picture);
}

void TKeep::Clear() { held_ = NewBitmap(0, 0); }

void TShape::Apply(TData& data, uint16_t) {
  Bitmap* picture = ReadBitmap(data, Picture);
  if (picture == nullptr || picture->IsEmpty()) return;
  const Options& o = *Settings;
  const int orientation = o.auto_orient ? Facts->orientation : 1;
  const bool turned = orientation >= 5;  // sides swap
  int32_t width = Facts->full_width > 0 ? Facts->full_width : picture->Width();
  int32_t height =
      Facts->full_height > 0 ? Facts->full_height : picture->Height();
  if (turned) std::swap(width, height);
  Geometry g;
  if (!PlanGeometry(o, width, height, &g)) {
    failure = "the output would be over 65500 pixels a side";
    return;
  }
  const bool whole = g.crop_width == width && g.crop_height == height;
  // 24-bit rows are sampled here, which takes fewer steps than the
  // drawing's general road and gives the same pixels.
  const bool rows24 = picture->Storage() == BitmapStorage::Dib &&
                      picture->GetPixelFormat() == PixelFormat::Bits24 &&
                      picture->ScanLine(0) != nullptr;
  if (orientation == 1 && whole && !rows24) {
    std::unique_ptr<Bitmap> target =
        StretchedPicture(*picture, g.width, g.height);
    if (target == nullptr) {
      failure = "cannot hold a picture of the size asked for";
      return;
    }
    Keeper->Adopt(std::move(target));
    return;
  }
  // The part in the pixels of the picture as decoded, which a JPEG scaled
  // on load has fewer of.
  const int64_t decoded_width = turned ? picture->Height() : picture->Width();
  const int64_t decoded_height = turned ? picture->Width() : picture->Height();
  Geometry part;
  part.crop_x = static_cast<int32_t>(g.crop_x * decoded_width / width);
  part.crop_y = static_cast<int32_t>(g.crop_y * decoded_height / height);
  const int64_t right =
      int64_t{g.crop_x + g.crop_width} * decoded_width / width;
  const int64_t bottom =
      int64_t{g.crop_y + g.crop_height} * decoded_height / height;
  part.crop_width =
      static_cast<int32_t>(std::max<int64_t>(1, right - part.crop_x));
  part.crop_height =
      static_cast<int32_t>(std::max<int64_t>(1, bottom - part.crop_y));
  std::unique_ptr<Bitmap> target =
      SampleTurned(*picture, orientation, part, g.width, g.height);
  if (target == nullptr) {
    failure = "cannot hold a picture of the size asked for";
    return;
  }
  Keeper->Adopt(std::move(target));
}

std::unique_ptr<Bitmap> SampleTurned(Bitmap& source, int orientation,
                                     const Geometry& part, int32_t width,
                                     int32_t height) {
  // Sampled from 24-bit rows: other pictures are read from a copy.
  std::unique_ptr<Bitmap> copy;
  Bitmap* rows = &source;
  if (rows->Storage() != BitmapStorage::Dib ||
      rows->GetPixelFormat() != PixelFormat::Bits24 ||
      rows->ScanLine(0) == nullptr) {
    copy = NewBitmap(0, 0);
    copy->Assign(&source);
    copy->SetPixelFormat(PixelFormat::Bits24);
    rows = copy.get();
  }
  if (rows->GetPixelFormat() != PixelFormat::Bits24 ||
      rows->Width() != source.Width() || rows->Height() != source.Height() ||
      rows->ScanLine(0) == nullptr) {
    return nullptr;
  }
  std::unique_ptr<Bitmap> target =
      NewDibBitmap(width, height, PixelFormat::Bits24);
  if (target->IsEmpty() || target->ScanLine(0) == nullptr) return nullptr;
  // Bitmap rows by address, so that the sampler needs no pictures.
  const auto stride = [](Bitmap& b) -> ptrdiff_t {
    return b.Height() > 1 ? b.ScanLine(1) - b.ScanLine(0) : 0;
  };
  const gfx::SourceRows from{rows->ScanLine(0), stride(*rows), 3, rows->Width(),
                             rows->Height()};
  const gfx::TargetRows to{target->ScanLine(0), stride(*target), 3, width,
                           height};
  const int64_t right = int64_t{part.crop_x} + part.crop_width;
  const int64_t bottom = int64_t{part.crop_y} + part.crop_height;
  if (right > INT32_MAX || bottom > INT32_MAX) return nullptr;
  const gfx::Rect upright{part.crop_x, part.crop_y, static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom)};
  if (!gfx::SampleTurnedRows(from, orientation, upright, to)) return nullptr;
  return target;
}

void TDestination::Execute(TData&, uint16_t) { outcome = Outcome::Reached; }

void TDestination::Choose() {
  if (outcome != Outcome::Reached) return;
  Bitmap& held = Holder->Held();
  if (held.IsEmpty()) {
    outcome = Outcome::NoPicture;
    return;
  }
  reason = (*Namer)(held.Width(), held.Height(), &Name);
  if (!reason.empty()) {
    outcome = Outcome::Refused;
    return;
  }
  outcome = Outcome::Chosen;
  FireEvent(OnChosen, Name);
}

ConvertScheme::ConvertScheme(const Options& options) : options_(options) {
  // Settings as the window program gives them; the saver's quality comes
  // from its setting instead of the quality edit.
  loader_.QualitySetting = 100;
  saver_.QualitySetting = options.quality;
  saver_.ReplaceExisting = options.force;
  destination_.Holder = &holder_;
  shape_.Settings = &options_;
  shape_.Facts = &facts_;
  // Every JPEG: its geometry is planned from its header, so that it decodes
  // straight into the picture the shape step would sample from it.
  loader_.JpegHook = JpegLoading;
  loader_.JpegHookObject = this;
  if (options.keep_metadata) {
    saver_.JpegHook = JpegSaving;
    saver_.JpegHookObject = this;
  }

  // The window program's road: the loaded picture goes to the resizer and
  // then to the save dialog, whose choice drives the saver.
  dropped_ = MakeLink<&TPictureStream::Load>(loader_);
  loader_.OnLoaded = MakeLink<&THub::Fire>(loaded_);
  loaded_.SetCount(2);
  loaded_.Outputs[0] = MakeLink<&TShape::Apply>(shape_);
  loaded_.Outputs[1] = MakeLink<&TDestination::Execute>(destination_);
  shape_.Keeper = &holder_;
  destination_.OnChosen = MakeLink<&TPictureStream::Save>(saver_, 1);
  saver_.Picture = MakeLink<&TKeep::CurrentBitmap>(holder_);
}

void ConvertScheme::JpegLoading(void* object, JpegCodec& codec) {
  ConvertScheme& scheme = *static_cast<ConvertScheme*>(object);
  const Options& o = scheme.options_;
  PictureFacts& facts = scheme.facts_;
  const JpegData& data = codec.Data();
  if (!data.bytes) return;
  facts.full_width = data.width;
  facts.full_height = data.height;
  // The hook runs for every JPEG; EXIF matters only to these two options.
  Exif exif;
  if ((o.auto_orient || o.keep_metadata) &&
      ReadExif(data.bytes->Memory(), static_cast<size_t>(data.bytes->Size()),
               &exif)) {
    facts.orientation = exif.orientation;
    if (o.keep_metadata) {
      facts.exif = o.auto_orient ? UprightSegment(exif) : exif.segment;
    }
  }
  if (data.width <= 0 || data.height <= 0) return;
  const bool turned = o.auto_orient && facts.orientation >= 5;
  Geometry g;
  if (!PlanGeometry(o, turned ? data.height : data.width,
                    turned ? data.width : data.height, &g)) {
    return;  // the shape step says why
  }
  // An output named by its size is known now, before decoding: a rerun
  // that finds it done decodes nothing.
  const OutputNamer* namer = scheme.destination_.Namer;
  if (!o.force && namer != nullptr) {
    std::string name;
    struct stat st;
    if ((*namer)(g.width, g.height, &name).empty() &&
        lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      facts.output_exists = true;
      scheme.destination_.Name = name;
      codec.Clear();  // nothing to decode: the loader fires nothing
      return;
    }
  }
  if (o.keep_metadata) codec.ReadIccProfile(&facts.icc);
  if (o.shrink_on_load) codec.Scale = static_cast<uint8_t>(ShrinkScale(g));
  // Sampled while decoding, the pixels are those the shape step would take
  // from the whole picture, and the whole picture is never held: a batch's
  // workers then share the processors' caches far better.
  const int orientation = o.auto_orient ? facts.orientation : 1;
  if (orientation == 1 && g.crop_x == 0 && g.crop_y == 0 &&
      g.crop_width == data.width && g.crop_height == data.height) {
    codec.SampleWidth = g.width;
    codec.SampleHeight = g.height;
  }
}

void ConvertScheme::JpegSaving(void* object, JpegCodec& codec) {
  const PictureFacts& facts = static_cast<ConvertScheme*>(object)->facts_;
  if (!facts.exif.empty()) {
    codec.ExtraMarkers.push_back(JpegMarker{0xE1, facts.exif});
  }
  codec.IccProfile = facts.icc;
}

std::string ConvertScheme::Convert(const std::string& input,
                                   const OutputNamer& namer,
                                   std::string* output) {
  // The previous file's picture must not stand in for this one's.
  holder_.Clear();
  facts_ = PictureFacts{};
  shape_.failure.clear();

  destination_.Namer = &namer;
  destination_.Name.clear();
  destination_.outcome = TDestination::Outcome::NotReached;
  saver_.SaveError = 0;
  TData name = TData::String(input);
  FireEvent(dropped_, name);
  destination_.Choose();
  *output = destination_.Name;
  if (facts_.output_exists) return "output exists (use --force)";

  using Outcome = TDestination::Outcome;
  switch (destination_.outcome) {
    case Outcome::NotReached:
    case Outcome::Reached:
      if (!loader_.LoadRefusal.empty()) return loader_.LoadRefusal;
      return "not a readable picture";
    case Outcome::NoPicture:
      if (!shape_.failure.empty()) return shape_.failure;
      return "cannot hold a picture of the size asked for";
    case Outcome::Refused:
      return destination_.reason;
    case Outcome::Chosen:
      break;
  }
  return saver_.SaveError == 0 ? "" : WriteFailure(*output, saver_.SaveError);
}

}  // namespace vistamorph::convert
