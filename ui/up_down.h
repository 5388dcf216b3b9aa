// TUpDown: the arrows beside a field. Every step reports the position
// through OnPosition, also a step that a limit stopped, so the field shows
// the limit again; the end of a press reports nothing.
#ifndef VISTAMORPH_UI_UP_DOWN_H_
#define VISTAMORPH_UI_UP_DOWN_H_

#include <cstdint>
#include <string>

#include "links/links.h"
#include "platform/window/window_control.h"
#include "ui/win.h"

namespace vistamorph {

class TUpDown : public TWin {
 public:
  explicit TUpDown(window::WindowControl* parent);

  void Init() override;

  // Data output: the position at this moment, as an Integer.
  void CurrentPosition(TData& data, uint16_t index);
  // Action: the position becomes the event's Integer, within the range;
  // nothing is reported.
  void SetPosition(TData& data, uint16_t index);

  int32_t Max = 0;
  int32_t Min = 0;
  int32_t InitialPosition = 0;
  uint8_t Orientation = 0;  // 0 horizontal arrows, 1 vertical
  int32_t Increment = 0;    // every step, the repeated ones too
  // What a screen reader calls each arrow.
  std::string UpAccessibleName;
  std::string DownAccessibleName;
  EventLink OnPosition;

 private:
  void ScrollHandler(int32_t code);
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_UP_DOWN_H_
