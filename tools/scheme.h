// The picture road without windows, from the window program's own
// components: a loader, a resizer, the holder's data side and a saver, wired
// with links as the window program wires them. Where the window program
// opens its save dialog, a fixed destination names the output.
#ifndef VISTAMORPH_TOOLS_SCHEME_H_
#define VISTAMORPH_TOOLS_SCHEME_H_

#include <cstdint>
#include <string>

#include "links/links.h"
#include "road/holder.h"
#include "road/picture_stream.h"
#include "road/resize.h"

namespace vistamorph::convert {

// Why an output could not be written, from the saver's error number.
std::string WriteFailure(const std::string& output, int error);

// Stands where the save dialog stands: runs after the resizer has filled the
// holder, and fires OnChosen with the output name.
class TDestination {
 public:
  enum class Outcome {
    NotReached,  // the loader fired nothing: no picture
    NoPicture,   // the resizer made no picture
    Chosen,      // OnChosen fired
  };

  void Execute(TData& data, uint16_t index);

  // Settings.
  std::string Name;
  ImageHolder* Holder = nullptr;
  // Event.
  EventLink OnChosen;

  Outcome outcome = Outcome::NotReached;
};

class ConvertScheme {
 public:
  ConvertScheme(int32_t width, int32_t height, int32_t quality, bool force);
  ConvertScheme(const ConvertScheme&) = delete;
  ConvertScheme& operator=(const ConvertScheme&) = delete;

  // Converts one input that exists and has a picture extension. Empty on
  // success, else the reason. The output's name is taken only by a complete
  // file, and without `force` an existing output stays as it is.
  std::string Convert(const std::string& input, const std::string& output);

 private:
  TPictureStream loader_;
  THub loaded_;
  TResize resize_;
  ImageHolder holder_;
  TDestination destination_;
  TPictureStream saver_;
  EventLink dropped_;  // what the file drop fires in the window program
};

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_SCHEME_H_
