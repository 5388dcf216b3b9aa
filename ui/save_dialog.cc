/*
 * Turns an incoming event into one run of the modal save dialog, and its outcome into another
 * event. TSDialog keeps a single SaveFileDialog between runs, which carries the filter entry and
 * the folder forward. A run that is not accepted changes neither.
 */
#include "ui/save_dialog.h"

#include <filesystem>

#include "platform/window/dialogs.h"

namespace vistamorph {

SaveFileDialog::SaveFileDialog(std::string title, std::string initial_dir,
                               std::string filter)
    : title_(std::move(title)),
      initial_dir_(std::move(initial_dir)),
      filter_(std::move(filter)) {}

bool SaveFileDialog::Execute() {
  window::SaveDialogRequest request;
  request.owner = nullptr;  // the main window
  request.title = title_;
  request.initial_dir = NextFolder();
  request.filters = window::ParseFilter(filter_);
  request.filter_index = FilterIndex;
  request.file_name = FileName;
  request.ext_from_filter = true;
  request.overwrite_prompt = true;
  const window::SaveDialogResult result = window::RunSaveDialog(request);
  if (!result.accepted || result.path.empty()) {
    FileName.clear();
    return false;
  }
  FilterIndex = result.filter_index;
  FileName = result.path;
  return true;
}

void SaveFileDialog::RememberFolder(const std::string& path) {
  // For /a/b/c.bmp this is /a/b. A bare file name gives an empty folder, and NextFolder then falls
  // back to the initial one.
  last_folder_ = std::filesystem::path(path).parent_path().string();
}

TSDialog::TSDialog() = default;
TSDialog::~TSDialog() = default;

void TSDialog::RememberFolder(const std::string& path) {
  if (dialog_ != nullptr) dialog_->RememberFolder(path);
}

void TSDialog::Execute(TData& data, uint16_t) {
  if (dialog_ == nullptr) {
    // InitialDir and Filter are read only here, so changing them after the first run has no
    // effect; Title is passed again each time.
    dialog_ = std::make_unique<SaveFileDialog>(Title, InitialDir, Filter);
  }
  dialog_->SetTitle(Title);
  dialog_->FileName = ReadString(data, FileName, FileNameSetting);
  if (dialog_->Execute()) {
    HandOn(data, OnChosen, dialog_->FileName);
  } else {
    HandOn(data, OnCancel);
  }
}

}  // namespace vistamorph
