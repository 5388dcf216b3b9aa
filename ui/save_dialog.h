// TSDialog asks, in the modal save-file dialog, for the name under which a
// picture is to be written, and reports the chosen path or the cancellation.
#ifndef VISTAMORPH_UI_SAVE_DIALOG_H_
#define VISTAMORPH_UI_SAVE_DIALOG_H_

#include <memory>
#include <string>

#include "links/links.h"

namespace vistamorph {

// The dialog object: first folder and filter fixed when it is made,
// the main window its owner; it keeps the filter entry last chosen and opens
// later runs in the folder of the last save that succeeded (a folder where
// saving failed may be one the dialog cannot even list). The save form asks
// before an existing file is replaced, and a name typed without an extension
// gets the selected filter's one.
class SaveFileDialog {
 public:
  SaveFileDialog(std::string title, std::string initial_dir,
                 std::string filter);

  // Runs modally with FileName in the name box. Accepted: FileName becomes
  // the chosen full path, whatever its length, and FilterIndex the entry
  // left selected. Otherwise FileName becomes "".
  bool Execute();

  const std::string& Title() const { return title_; }
  // A batch tells its place in the title of each run.
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& InitialDir() const { return initial_dir_; }
  const std::string& Filter() const { return filter_; }
  // Later runs open in the folder of `path`, a file just saved.
  void RememberFolder(const std::string& path);
  // The folder the next run opens in.
  const std::string& NextFolder() const {
    return last_folder_.empty() ? initial_dir_ : last_folder_;
  }

  std::string FileName;
  int FilterIndex = 0;  // 1-based; 0 the first entry

 private:
  std::string title_;
  const std::string initial_dir_;
  const std::string filter_;  // "description|pattern|..." as given
  std::string last_folder_;
};

class TSDialog {
 public:
  TSDialog();
  ~TSDialog();
  TSDialog(const TSDialog&) = delete;
  TSDialog& operator=(const TSDialog&) = delete;

  // Makes the dialog object on the first call, runs it under Title as it
  // stands, and hands on the chosen path to OnChosen, or "NULL" to OnCancel.
  void Execute(TData& data, uint16_t index);

  // None before the first Execute.
  SaveFileDialog* Dialog() const { return dialog_.get(); }
  // A picture was saved under `path`: the next run opens in its folder.
  void RememberFolder(const std::string& path);

  // Settings.
  std::string InitialDir;
  std::string Filter;
  std::string Title;
  std::string FileNameSetting;
  // Events.
  EventLink OnChosen;
  EventLink OnCancel;
  // Data input read for the name box.
  EventLink FileName;

 private:
  std::unique_ptr<SaveFileDialog> dialog_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_SAVE_DIALOG_H_
