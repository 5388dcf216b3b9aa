// The modal message box and the save-file dialog.
#ifndef VISTAMORPH_PLATFORM_WINDOW_DIALOGS_H_
#define VISTAMORPH_PLATFORM_WINDOW_DIALOGS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vistamorph::window {

class WindowControl;

// Buttons: 0 OK, 1 OK Cancel, 2 Yes No, 3 Yes No Cancel, 4 Retry Cancel,
// 5 Abort Retry Ignore, others OK.
// Icon: 1 stop, 2 question, 3 exclamation, 4 information, others none.
// Returns the button's code: 1 OK, 2 Cancel (also Esc or the close box when
// Cancel is offered), 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 0 when the box
// could not be shown. `owner` none: a box of its own.
int ShowMessageBox(WindowControl* owner, const std::string& text,
                   const std::string& caption, int buttons, int icon);

struct SaveDialogRequest {
  WindowControl* owner = nullptr;  // none: the main window
  std::string title;
  std::string initial_dir;
  // (description, pattern) pairs; a pattern may hold several globs split by
  // ';'.
  std::vector<std::pair<std::string, std::string>> filters;
  int filter_index = 0;  // 1-based; 0 the first
  std::string file_name;
  std::string default_ext;  // empty: names stay as typed
  bool overwrite_prompt = true;
};

struct SaveDialogResult {
  bool accepted = false;
  std::string path;      // the full path chosen
  int filter_index = 0;  // 1-based
};

// Runs the save form of the file dialog modally over its owner.
SaveDialogResult RunSaveDialog(const SaveDialogRequest& request);

// Splits "desc|pattern|desc|pattern|" into pairs; a trailing part without its
// pattern is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(
    const std::string& filter);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_DIALOGS_H_
