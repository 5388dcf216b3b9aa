// The picture road without windows, from the window program's own
// components: a loader, a resizer, the holder's data side and a saver, wired
// with links as the window program wires them. Where the window program
// opens its save dialog, a fixed destination names the output.
#ifndef VISTAMORPH_TOOLS_SCHEME_H_
#define VISTAMORPH_TOOLS_SCHEME_H_

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "links/links.h"
#include "road/holder.h"
#include "road/picture_stream.h"
#include "road/resize.h"

namespace vistamorph::convert {

// An output name held by an empty file of ours while its picture is made, so
// that no other file can take the name meanwhile. Published for the signal
// handler, which removes a reservation that is still empty.
struct Reservation {
  std::atomic<const char*> path{nullptr};
  dev_t device = 0;
  ino_t inode = 0;

  // Creates the empty file exclusively: 0, or the error number (EEXIST when
  // the name is taken).
  int Make(const char* name);
  // Removes the file if it is still the empty one made here.
  void Release(bool keep);
};

// Stands where the save dialog stands: runs after the resizer has filled the
// holder, and fires OnChosen with the output name.
class TDestination {
 public:
  enum class Outcome {
    NotReached,  // the loader fired nothing: no picture
    NoPicture,   // the resizer made no picture
    Exists,      // the name was taken and --force not given
    ReserveFailed,
    Chosen,  // OnChosen fired
  };

  void Execute(TData& data, uint16_t index);

  // Settings.
  std::string Name;
  bool Force = false;
  ImageHolder* Holder = nullptr;
  Reservation* Reserve = nullptr;
  // Event.
  EventLink OnChosen;

  Outcome outcome = Outcome::NotReached;
  int error = 0;  // for ReserveFailed
};

class ConvertScheme {
 public:
  ConvertScheme(int32_t width, int32_t height, int32_t quality, bool force);
  ConvertScheme(const ConvertScheme&) = delete;
  ConvertScheme& operator=(const ConvertScheme&) = delete;

  // Converts one input that exists and has a picture extension. Empty on
  // success, else the reason. `reservation` serves the output's name.
  std::string Convert(const std::string& input, const std::string& output,
                      Reservation& reservation);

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
