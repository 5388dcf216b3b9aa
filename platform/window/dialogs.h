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
// could not be shown. Without Cancel, Esc and the close box give OK where OK
// is the only button and do nothing otherwise. Line breaks may be CR LF.
// `owner` none: a box of its own.
int ShowMessageBox(WindowControl* owner, const std::string& text,
                   const std::string& caption, int buttons, int icon);

// A question box with buttons of its own words, left to right; `safe` is
// the default button's index, also what Escape and the close box answer.
// Returns the index of the button pressed.
int AskChoice(WindowControl* owner, const std::string& text,
              const std::string& caption,
              const std::vector<std::string>& buttons, int safe);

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
  // A name typed without an extension gets the one of the selected filter's
  // first pattern ("*.jpeg" gives ".jpeg"), following the user's choice of
  // filter; default_ext is then not used.
  bool ext_from_filter = false;
  bool overwrite_prompt = true;
};

struct SaveDialogResult {
  bool accepted = false;
  std::string path;      // the full path chosen
  int filter_index = 0;  // 1-based
};

// Runs the save form of the file dialog modally over its owner: the
// desktop's own dialog where the window system offers one, ours otherwise
// (and always when the application asks for no native dialogs). The path
// comes back whole, however long.
SaveDialogResult RunSaveDialog(const SaveDialogRequest& request);

// Splits "desc|pattern|desc|pattern|" into pairs; the list ends at an empty
// description, and a trailing part without its pattern is dropped.
std::vector<std::pair<std::string, std::string>> ParseFilter(
    const std::string& filter);

// The extension a pattern gives a name typed without one: "jpeg" for
// "*.jpeg" or "*.jpeg;*.jpg"; empty for "*", "*.*" and other wildcards.
std::string PatternExtension(const std::string& pattern);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_DIALOGS_H_
