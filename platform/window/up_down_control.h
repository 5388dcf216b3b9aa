// The up-down control: two arrow buttons that step a position within a
// range. A press steps once, holding repeats; every step is reported, also
// one that a limit stopped, and the release ends the press with a notice of
// its own. There is no wrap-around and no buddy window.
#ifndef VISTAMORPH_PLATFORM_WINDOW_UP_DOWN_CONTROL_H_
#define VISTAMORPH_PLATFORM_WINDOW_UP_DOWN_CONTROL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_control.h"

namespace vistamorph::window {

// Notice codes, as the scroll notifications carry them.
inline constexpr int32_t kSbThumbPosition = 4;
inline constexpr int32_t kSbEndScroll = 8;

// Vertical: the up arrow above the down arrow. Horizontal: left decreases,
// right increases. Not a tab stop, and it never takes the focus.
std::unique_ptr<WindowControl> CreateUpDown(WindowControl* parent,
                                            bool vertical);
bool UpDownVertical(const WindowControl& control);

// The up arrow moves towards Max (so with Max below Min it counts down).
// Changing the range leaves the position alone.
void SetUpDownMax(WindowControl& control, int32_t max);
void SetUpDownMin(WindowControl& control, int32_t min);
int32_t UpDownMax(const WindowControl& control);
int32_t UpDownMin(const WindowControl& control);
// Clipped to the range.
void SetUpDownPosition(WindowControl& control, int32_t position);
int32_t UpDownPosition(const WindowControl& control);
// The size of every step, the repeated ones too.
void SetUpDownIncrement(WindowControl& control, int32_t increment);
int32_t UpDownIncrement(const WindowControl& control);

// What a screen reader calls the two arrows, each a button of its own; a
// reader's press on one is a click on it.
void SetUpDownArrowNames(WindowControl& control, const std::string& up,
                         const std::string& down);
std::string UpDownArrowName(const WindowControl& control, bool up);

// Called with kSbThumbPosition after every step and kSbEndScroll when the
// press ends.
void SetUpDownScrollHandler(WindowControl& control,
                            std::function<void(int32_t code)> handler);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_UP_DOWN_CONTROL_H_
