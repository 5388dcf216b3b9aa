#include "app/waiting_files.h"

#include <utility>

#include "app/road_report.h"
#include "platform/window/control_types.h"
#include "platform/window/drop_notice.h"

namespace vistamorph {
namespace {

// The About button's pointing hand: the hint can be clicked.
constexpr uint32_t kHandCursor = 45;

// "3 файла ждут".
std::string FilesWaiting(int32_t count) {
  const std::string word = FilesWord(count);
  return std::to_string(count) + " " + word +
         (word == "файл" ? " ждёт" : " ждут");
}

}  // namespace

std::string WaitingHint(int32_t count) {
  return FilesWaiting(count) + ": выберите размер и нажмите Enter";
}

std::string WaitingLabel(int32_t count) {
  return FilesWaiting(count) + ": нажмите Enter или сюда";
}

TWaitingFiles::TWaitingFiles(TClassMainForm_4B85BF8& scheme,
                             std::vector<std::string> files)
    : scheme_(scheme), files_(std::move(files)) {
  if (files_.empty()) return;
  window::WindowControl& form = *scheme_.MainForm->Control();
  window::WindowControl& hint = *scheme_.DropHintLabel->Control();
  idle_ = {form.Caption(), hint.Text(), hint.AccessibleName(),
           hint.CursorValue()};
  const auto count = static_cast<int32_t>(files_.size());
  form.SetCaption(WaitingHint(count));
  hint.SetText(WaitingLabel(count));
  hint.SetAccessibleName(WaitingLabel(count));
  hint.SetCursor(kHandCursor);
  // The handlers stay until the end, doing nothing once the wait is over:
  // one may be running when the wait ends.
  installed_ = true;
  previous_click_ = scheme_.DropHintLabel->OnClick;
  scheme_.DropHintLabel->OnClick = MakeLink<&TWaitingFiles::Start>(*this);
  // In front of the form's own: every key of every control reaches the
  // form first, so Enter starts wherever the focus is.
  previous_key_down_ =
      std::exchange(form.OnKeyDown, [this](int32_t& key) { KeyDown(key); });
  previous_handler_ = form.SetMessageHandler(
      [this](window::Message& m) { return HandleMessage(m); });
}

TWaitingFiles::~TWaitingFiles() {
  if (!installed_) return;
  window::WindowControl& form = *scheme_.MainForm->Control();
  form.SetMessageHandler(std::move(previous_handler_));
  form.OnKeyDown = std::move(previous_key_down_);
  scheme_.DropHintLabel->OnClick = previous_click_;
  if (Waiting()) EndWait();
}

void TWaitingFiles::EndWait() {
  files_.clear();
  window::WindowControl& form = *scheme_.MainForm->Control();
  if (!form.Exists()) return;  // the loop's end destroyed the windows
  window::WindowControl& hint = *scheme_.DropHintLabel->Control();
  form.SetCaption(idle_.caption);
  hint.SetText(idle_.hint);
  hint.SetAccessibleName(idle_.hint_name);
  hint.SetCursor(idle_.hint_cursor);
}

void TWaitingFiles::Start(TData& data, uint16_t) {
  data = TData::Null();
  if (!Waiting()) return;
  std::vector<std::string> files = std::move(files_);
  EndWait();
  // From the loop, like a drop: the road's modal dialogs do not run inside
  // the key or the click that started it.
  window::PostDropNotice(scheme_.MainForm->Control(), std::move(files));
}

bool TWaitingFiles::HandleMessage(window::Message& message) {
  if (message.kind == window::MessageKind::kDropFiles && Waiting()) {
    // One batch: the files that waited, then the dropped ones.
    message.files.insert(message.files.begin(), files_.begin(), files_.end());
    EndWait();
  }
  return previous_handler_ ? previous_handler_(message) : false;
}

void TWaitingFiles::KeyDown(int32_t& key) {
  if (key == window::kVkReturn && Waiting()) {
    key = 0;
    TData none = TData::Null();
    Start(none, 0);
    return;
  }
  if (previous_key_down_) previous_key_down_(key);
}

}  // namespace vistamorph
