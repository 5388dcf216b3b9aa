/*
 * Keeps a window's radio group as a first and a last button stored with the parent window. Each
 * new button extends that range, and a click checks one button within it and then fires OnClick.
 * The setters go straight to the control and leave the range alone.
 */
#include "ui/radio_button.h"

#include "platform/window/radio_control.h"

namespace vistamorph {

using window::WindowControl;

TRadioButton::TRadioButton(WindowControl* parent) : TWin(parent) {
  SetControl(window::CreateRadioButton(parent));
  control_->OnClick = [this] { ClickHandling(); };
  if (parent == nullptr) return;
  // Asked before this button is stored, as the range is no longer empty afterwards. The initial
  // click comes last because ClickHandling reads both ends.
  const bool starts_group = window::FirstRadioButton(*parent) == nullptr;
  if (starts_group) window::SetFirstRadioButton(*parent, control_.get());
  window::SetLastRadioButton(*parent, control_.get());
  if (starts_group) ClickHandling();
}

void TRadioButton::SetCaption(const std::string& caption) {
  window::SetButtonText(*control_, caption);
}

void TRadioButton::SetSelected(uint8_t selected) {
  window::SetButtonChecked(*control_, selected == 0);
}

void TRadioButton::SetGroupName(const std::string& name) {
  window::SetRadioGroupName(*control_, name);
}

void TRadioButton::Checked(TData& data, uint16_t) {
  data = TData::Integer(window::ButtonChecked(*control_) ? 1 : 0);
}

void TRadioButton::ClickHandling() {
  if (WindowControl* parent = ParentControl()) {
    window::CheckRadioButton(*parent, window::FirstRadioButton(*parent),
                             window::LastRadioButton(*parent), control_.get());
  } else {
    window::SetButtonChecked(*control_, true);
  }
  FireEvent(OnClick);
}

}  // namespace vistamorph
