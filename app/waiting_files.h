// TWaitingFiles holds the files named on the command line ("Open With")
// until the user has chosen the size and the quality: the window's title and
// its drop hint say how many wait, and Enter or a click on the hint starts
// their road. A drop meanwhile starts it too, the waiting files first, as
// one batch.
#ifndef VISTAMORPH_APP_WAITING_FILES_H_
#define VISTAMORPH_APP_WAITING_FILES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/scheme.h"
#include "links/links.h"
#include "platform/window/window_control.h"

namespace vistamorph {

// The window's title while files wait: "3 файла ждут: выберите размер и
// нажмите Enter".
std::string WaitingHint(int32_t count);
// The drop hint's text meanwhile, short enough for its three lines.
std::string WaitingLabel(int32_t count);

class TWaitingFiles {
 public:
  // Puts its handling of keys and drops in front of the main window's and
  // shows the hint; `scheme` is configured and outlives this. No files: it
  // changes nothing.
  TWaitingFiles(TClassMainForm_4B85BF8& scheme, std::vector<std::string> files);
  // Gives the main window and the hint their handling back.
  ~TWaitingFiles();
  TWaitingFiles(const TWaitingFiles&) = delete;
  TWaitingFiles& operator=(const TWaitingFiles&) = delete;

  // Action: the window looks as it does with nothing waiting, and the files
  // reach it from the loop as one drop. Once only.
  void Start(TData& data, uint16_t index);

  bool Waiting() const { return !files_.empty(); }

 private:
  // The files go; the title and the hint look as before the wait.
  void EndWait();
  bool HandleMessage(window::Message& message);
  void KeyDown(int32_t& key);

  // What the window showed before the wait.
  struct Look {
    std::string caption;
    std::string hint;
    std::string hint_name;
    uint32_t hint_cursor = 0;
  };

  TClassMainForm_4B85BF8& scheme_;
  std::vector<std::string> files_;
  Look idle_;
  bool installed_ = false;
  window::MessageHandler previous_handler_;
  std::function<void(int32_t&)> previous_key_down_;
  EventLink previous_click_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_APP_WAITING_FILES_H_
