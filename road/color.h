// The converter's colours: a picture decoded with an embedded ICC profile
// turned to sRGB over lcms2, so that an untagged output shows the colours
// its input meant. The window program shows pixels as they are stored.
#ifndef VISTAMORPH_ROAD_COLOR_H_
#define VISTAMORPH_ROAD_COLOR_H_

#include <cstdint>
#include <span>
#include <string>

#include "picture/bitmap.h"

namespace vistamorph::color {

// What an ICC profile describes, as lcms2 reads it.
enum class ProfileSpace : uint8_t {
  kUnreadable,  // lcms2 refuses it
  kRgb,
  kCmyk,
  kGray,
  kOther,
};

ProfileSpace SpaceOfProfile(std::span<const uint8_t> profile);

// Turns the picture's pixels from `profile` to sRGB in place, perceptual
// intent, 8 bits. A 24-bit picture is blue, green and red; a 32-bit one is
// a JPEG's four samples as stored (cyan, magenta, yellow, black; inverted
// where `inverted_cmyk`, as Adobe files keep them), which become blue,
// green, red and 0. Empty when done; otherwise why the colours were left
// as they are (a profile lcms2 refuses, or one of another colour space
// than the pixels'), for a warning: a 32-bit picture is then turned as
// JPEG's plain CMYK rule does, so it is never left as ink.
std::string ToSrgb(Bitmap& picture, std::span<const uint8_t> profile,
                   bool inverted_cmyk);

// ToSrgb made once for the pictures of one profile and pixel format, and
// then run on each block of a picture's rows as they come: the same pixels
// and the same answer as ToSrgb on the whole picture.
class SrgbTurn {
 public:
  SrgbTurn(std::span<const uint8_t> profile, PixelFormat format,
           bool inverted_cmyk);
  ~SrgbTurn();
  SrgbTurn(const SrgbTurn&) = delete;
  SrgbTurn& operator=(const SrgbTurn&) = delete;

  // ToSrgb's answer, known before any pixel is turned.
  const std::string& Answer() const { return answer_; }
  // Turns rows of the format it was made for, in place.
  void Turn(Bitmap& rows) const;

 private:
  enum class Way : uint8_t { kNone, kAsStored, kTransform };
  Way way_ = Way::kNone;
  bool inverted_cmyk_ = false;
  std::string answer_;
  void* transform_ = nullptr;  // lcms2's
};

}  // namespace vistamorph::color

#endif  // VISTAMORPH_ROAD_COLOR_H_
