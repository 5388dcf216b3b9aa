// The drop notice, for the window layer's own files: a drop is taken from Qt
// at once and its names are handed to the window's message handling later,
// from the event loop, as a posted notice would be.
#ifndef VISTAMORPH_PLATFORM_WINDOW_DROP_NOTICE_H_
#define VISTAMORPH_PLATFORM_WINDOW_DROP_NOTICE_H_

#include <string>
#include <vector>

class QMimeData;

namespace vistamorph::window {

class WindowControl;

// The local files a drag carries, whole and in its order; other kinds of URL
// are left out.
std::vector<std::string> DroppedFiles(const QMimeData* data);

// Queues the notice for `control`. Notices are handled one after the other:
// one that arrives while another's handling runs a modal dialog waits for it
// to finish.
void PostDropNotice(WindowControl* control, std::vector<std::string> files);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_DROP_NOTICE_H_
