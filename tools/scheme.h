// The picture road without windows, from the window program's own
// components: a loader, the resizer's drawing, a keeper in the holder's place
// and a saver, wired with links as the window program wires them. Where the
// window program opens its save dialog, a fixed destination names the
// output, and the saver runs once the loader is done with the decoded
// picture.
#ifndef VISTAMORPH_TOOLS_SCHEME_H_
#define VISTAMORPH_TOOLS_SCHEME_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/links.h"
#include "picture/bitmap.h"
#include "road/picture_stream.h"
#include "road/resize.h"
#include "tools/geometry.h"
#include "tools/options.h"

namespace vistamorph::convert {

// Why an output could not be written, from the saver's error number.
std::string WriteFailure(const std::string& output, int error);

// What the JPEG reader learnt of the file beside its pixels; the defaults
// for every other picture.
struct PictureFacts {
  int32_t full_width = 0;  // before any scaling on load; 0: the picture's
  int32_t full_height = 0;
  int orientation = 1;        // EXIF, 1 to 8
  std::vector<uint8_t> exif;  // the APP1 segment, when kept
  std::vector<uint8_t> icc;
  // The output, named from the header's size, exists already: the picture
  // was not decoded.
  bool output_exists = false;
};

// Keeps the output picture until the saver reads it, as the holder's data
// side does; the picture is handed over, not copied.
class TKeep {
 public:
  TKeep();
  // Answers the kept picture itself.
  void CurrentBitmap(TData& data, uint16_t index);
  void Adopt(std::unique_ptr<Bitmap> picture);
  void Clear();
  Bitmap& Held() { return *held_; }

 private:
  std::unique_ptr<Bitmap> held_;
};

// Stands where the resizer stands: gives each picture its output size and
// part by the size options, and turns it upright. A picture drawn whole and
// upright is stretched by the resizer's own drawing, as in the window
// program; one turned or cropped, and any 24-bit one, is sampled here by the
// resizer's rule (each output pixel takes the pixel under its centre). Either
// way the new picture is handed to the keeper instead of copied, so that the
// loader's picture and two of the output are never held at once.
class TShape {
 public:
  void Apply(TData& data, uint16_t index);

  // Settings.
  const Options* Settings = nullptr;
  const PictureFacts* Facts = nullptr;
  TKeep* Keeper = nullptr;  // takes the new picture
  // Data input.
  EventLink Picture;

  std::string failure;  // why no picture was made
};

// Draws part of a picture, turned by an EXIF orientation, into a new 24-bit
// picture of width x height; none when that cannot be held. The part is
// given in the turned picture's pixels.
std::unique_ptr<Bitmap> SampleTurned(Bitmap& source, int orientation,
                                     const Geometry& part, int32_t width,
                                     int32_t height);

// The output's name for its size: empty, or why there is none.
using OutputNamer =
    std::function<std::string(int32_t width, int32_t height, std::string*)>;

// Stands where the save dialog stands: reached (Execute) where the window
// program opens its dialog, it chooses (Choose) once the loader's event has
// returned, so that the decoded picture is freed before the output is
// encoded; it then fires OnChosen with the output name.
class TDestination {
 public:
  enum class Outcome {
    NotReached,  // the loader fired nothing: no picture
    Reached,     // not chosen yet
    NoPicture,   // no output picture was made
    Refused,     // the namer gave no name
    Chosen,      // OnChosen fired
  };

  void Execute(TData& data, uint16_t index);
  // Once reached: names the output of the held picture and fires OnChosen.
  void Choose();

  // Settings.
  const OutputNamer* Namer = nullptr;
  TKeep* Holder = nullptr;
  // Event.
  EventLink OnChosen;

  Outcome outcome = Outcome::NotReached;
  std::string Name;    // once named
  std::string reason;  // for Refused
};

class ConvertScheme {
 public:
  explicit ConvertScheme(const Options& options);
  ConvertScheme(const ConvertScheme&) = delete;
  ConvertScheme& operator=(const ConvertScheme&) = delete;

  // Converts one input that exists and has a picture extension. Empty on
  // success, else the reason. `namer` names the output once its size is
  // known, and `output` receives that name. The name is taken only by a
  // complete file, and without --force an existing output stays as it is.
  std::string Convert(const std::string& input, const OutputNamer& namer,
                      std::string* output);

 private:
  static void JpegLoading(void* scheme, JpegCodec& codec);
  static void JpegSaving(void* scheme, JpegCodec& codec);

  const Options& options_;
  PictureFacts facts_;
  TPictureStream loader_;
  THub loaded_;
  TShape shape_;
  TKeep holder_;
  TDestination destination_;
  TPictureStream saver_;
  EventLink dropped_;  // what the file drop fires in the window program
};

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_SCHEME_H_
