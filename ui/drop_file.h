// TDropFile makes a window a target for files dragged from the desktop or a
// file manager and reports each dropped file's path as an event.
#ifndef VISTAMORPH_UI_DROP_FILE_H_
#define VISTAMORPH_UI_DROP_FILE_H_

#include "links/links.h"
#include "platform/window/window_control.h"

namespace vistamorph {

class TDropFile {
 public:
  // Puts its own message handling in front of the window's and registers a
  // start handler; the window accepts drops only once Start has run it.
  explicit TDropFile(window::WindowControl* window);
  // Gives the window its previous handling back and withdraws the window's
  // acceptance of drops.
  ~TDropFile();
  TDropFile(const TDropFile&) = delete;
  TDropFile& operator=(const TDropFile&) = delete;

  // Setting: the names a drop is for. A drag with none of them is refused
  // while it is still a drag; one with any is taken whole. None: all names.
  bool (*Wanted)(const std::string& path) = nullptr;

  EventLink OnDropEnd;    // "NULL" after the names of one drop
  EventLink OnDropped;    // each path as a "String", in the drop's order
  EventLink OnDropStart;  // before them, the drop's number of names

 private:
  static void StartHandler(void* self);
  bool HandleMessage(window::Message& message);

  window::WindowControl* window_;
  window::MessageHandler previous_handler_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_DROP_FILE_H_
