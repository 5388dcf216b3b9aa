/*
 * Builds an arrow-pair control from the component's settings and turns its scroll notices, except
 * the one that ends a press, into OnPosition events carrying the position read back from the
 * control.
 */
#include "ui/up_down.h"

#include "platform/window/up_down_control.h"

namespace vistamorph {

using window::WindowControl;

TUpDown::TUpDown(WindowControl* parent) : TWin(parent) {}

void TUpDown::Init() {
  // The control must be handed over before TWin::Init, which would otherwise make a plain panel in
  // its place.
  SetControl(window::CreateUpDown(ParentControl(), Orientation != 0));
  TWin::Init();
  window::SetUpDownMax(*control_, Max);
  window::SetUpDownMin(*control_, Min);
  window::SetUpDownPosition(*control_, InitialPosition);
  window::SetUpDownIncrement(*control_, Increment);
  window::SetUpDownArrowNames(*control_, UpAccessibleName, DownAccessibleName);
  window::SetUpDownScrollHandler(*control_,
                                 [this](int32_t code) { ScrollHandler(code); });
}

void TUpDown::CurrentPosition(TData& data, uint16_t) {
  data = TData::Integer(control_ != nullptr ? window::UpDownPosition(*control_)
                                            : 0);
}

void TUpDown::SetPosition(TData& data, uint16_t) {
  if (control_ != nullptr)
    window::SetUpDownPosition(*control_, ToInteger(data));
}

void TUpDown::ScrollHandler(int32_t code) {
  if (code == window::kSbEndScroll) return;
  FireEvent(OnPosition, window::UpDownPosition(*control_));
}

}  // namespace vistamorph
