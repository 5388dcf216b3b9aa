#include "road/color.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "road/formats.h"

namespace vistamorph::color {
namespace {

struct CloseProfile {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

Profile Open(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  return Profile(cmsOpenProfileFromMem(
      bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

ProfileSpace SpaceOf(cmsHPROFILE profile) {
  switch (cmsGetColorSpace(profile)) {
    case cmsSigRgbData:
      return ProfileSpace::kRgb;
    case cmsSigCmykData:
      return ProfileSpace::kCmyk;
    case cmsSigGrayData:
      return ProfileSpace::kGray;
    default:
      return ProfileSpace::kOther;
  }
}

// A four-sample picture no profile could turn still becomes colours.
std::string LeftAsStored(Bitmap& picture, bool inverted_cmyk, std::string why) {
  if (picture.GetPixelFormat() == PixelFormat::Bits32) {
    inverted_cmyk ? InvertedCmykToBgr(picture) : CmykToBgr(picture);
  }
  return why + "; colours left as they are";
}

}  // namespace

ProfileSpace SpaceOfProfile(std::span<const uint8_t> profile) {
  const Profile opened = Open(profile);
  return opened ? SpaceOf(opened.get()) : ProfileSpace::kUnreadable;
}

std::string ToSrgb(Bitmap& picture, std::span<const uint8_t> profile,
                   bool inverted_cmyk) {
  const SrgbTurn turn(profile, picture.GetPixelFormat(), inverted_cmyk);
  turn.Turn(picture);
  return turn.Answer();
}

SrgbTurn::SrgbTurn(std::span<const uint8_t> profile, PixelFormat format,
                   bool inverted_cmyk)
    : inverted_cmyk_(inverted_cmyk) {
  // LeftAsStored's words: its reason, then what became of the colours.
  const auto left = [this](const char* why) {
    way_ = Way::kAsStored;
    answer_ = std::string(why) + "; colours left as they are";
  };
  const Profile source = Open(profile);
  if (!source) {
    left("its colour profile cannot be read");
    return;
  }
  const ProfileSpace space = SpaceOf(source.get());
  // A grey picture with a grey profile is shown as its grey levels are.
  if (format == PixelFormat::Bits8 && space == ProfileSpace::kGray) return;
  cmsUInt32Number input = 0;
  if (format == PixelFormat::Bits24 && space == ProfileSpace::kRgb) {
    input = TYPE_BGR_8;
  } else if (format == PixelFormat::Bits32 && space == ProfileSpace::kCmyk) {
    // lcms2's reversed flavour reads 255 as no ink, as Adobe files store it.
    input = inverted_cmyk ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
  } else {
    left("its colour profile does not fit its pixels");
    return;
  }
  const Profile srgb(cmsCreate_sRGBProfile());
  transform_ = srgb ? cmsCreateTransform(source.get(), input, srgb.get(),
                                         TYPE_BGR_8, INTENT_PERCEPTUAL, 0)
                    : nullptr;
  if (transform_ == nullptr) {
    left("its colour profile cannot be used");
    return;
  }
  way_ = Way::kTransform;
}

SrgbTurn::~SrgbTurn() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

void SrgbTurn::Turn(Bitmap& picture) const {
  if (way_ == Way::kAsStored) {
    // A four-sample picture no profile could turn still becomes colours.
    LeftAsStored(picture, inverted_cmyk_, "");
    return;
  }
  if (way_ != Way::kTransform) return;
  const int32_t width = picture.Width();
  const size_t sample_bytes =
      picture.GetPixelFormat() == PixelFormat::Bits32 ? 4 : 3;
  // lcms2 reads and writes the same row only when the layouts are equal:
  // the turned row goes through a row of its own.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    uint8_t* line = picture.ScanLine(y);
    if (line == nullptr) break;
    cmsDoTransform(transform_, line, row.data(),
                   static_cast<cmsUInt32Number>(width));
    if (sample_bytes == 3) {
      std::memcpy(line, row.data(), row.size());
      continue;
    }
    const uint8_t* from = row.data();
    for (int32_t x = 0; x < width; ++x, line += 4, from += 3) {
      line[0] = from[0];
      line[1] = from[1];
      line[2] = from[2];
      line[3] = 0;
    }
  }
}

}  // namespace vistamorph::color
