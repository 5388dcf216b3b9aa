#include "ui/drop_file.h"

#include <set>

namespace vistamorph {
namespace {

// A start handler cannot be withdrawn: one whose component is gone before
// Start finds it missing here and does nothing.
std::set<const TDropFile*>& Alive() {
  static auto* alive = new std::set<const TDropFile*>;
  return *alive;
}

}  // namespace

TDropFile::TDropFile(window::WindowControl* window) : window_(window) {
  previous_handler_ = window_->SetMessageHandler(
      [this](window::Message& m) { return HandleMessage(m); });
  Alive().insert(this);
  AddStartHandler(&TDropFile::StartHandler, this);
}

TDropFile::~TDropFile() {
  Alive().erase(this);
  window_->SetMessageHandler(std::move(previous_handler_));
  window_->SetAcceptFiles(false);
}

void TDropFile::StartHandler(void* self) {
  auto* drop = static_cast<TDropFile*>(self);
  if (Alive().count(drop) == 0) return;
  if (drop->Wanted != nullptr) drop->window_->SetDropFilter(drop->Wanted);
  drop->window_->SetAcceptFiles(true);
}

bool TDropFile::HandleMessage(window::Message& message) {
  if (message.kind == window::MessageKind::kDropFiles) {
    FireEvent(OnDropStart, static_cast<int32_t>(message.files.size()));
    // Each path's whole road, modal save dialog included, ends before the
    // next one starts. The paths come whole: a long one is an ordinary path.
    for (const std::string& path : message.files) FireEvent(OnDropped, path);
    FireEvent(OnDropEnd);
  }
  return previous_handler_ ? previous_handler_(message) : false;
}

}  // namespace vistamorph
