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
  request.initial_dir = last_folder_.empty() ? initial_dir_ : last_folder_;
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
  last_folder_ = std::filesystem::path(result.path).parent_path().string();
  return true;
}

TSDialog::TSDialog() = default;
TSDialog::~TSDialog() = default;

void TSDialog::Execute(TData& data, uint16_t) {
  if (dialog_ == nullptr) {
    dialog_ = std::make_unique<SaveFileDialog>(Title, InitialDir, Filter);
  }
  dialog_->FileName = ReadString(data, FileName, FileNameSetting);
  if (dialog_->Execute()) {
    HandOn(data, OnChosen, dialog_->FileName);
  } else {
    HandOn(data, OnCancel);
  }
}

}  // namespace vistamorph
