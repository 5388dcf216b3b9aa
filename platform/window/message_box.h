// The modal message box over a widget, for the window layer's own files;
// the application object must exist. Buttons, icon and the code returned are
// those of ShowMessageBox.
#ifndef VISTAMORPH_PLATFORM_WINDOW_MESSAGE_BOX_H_
#define VISTAMORPH_PLATFORM_WINDOW_MESSAGE_BOX_H_

#include <string>
#include <vector>

class QWidget;

namespace vistamorph::window {

// `parent` none: a box of its own.
int RunMessageBox(QWidget* parent, const std::string& text,
                  const std::string& caption, int buttons, int icon);

// A question with buttons of our own words; Escape answers `safe`.
int RunChoiceBox(QWidget* parent, const std::string& text,
                 const std::string& caption,
                 const std::vector<std::string>& buttons, int safe);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_MESSAGE_BOX_H_
