// The window manager's close box while a modal dialog is up, for the window
// layer's own files.
#ifndef VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CLOSE_WATCH_H_
#define VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CLOSE_WATCH_H_

namespace vistamorph::window {

// Qt drops a close request for a window that a modal dialog blocks, so the
// close box of the main window did nothing while a save dialog was up. On
// X11 this takes the request (WM_DELETE_WINDOW) before Qt drops it and
// closes that window from the loop as the user's close would: for the main
// window the program ends once the dialog is done. Elsewhere it does
// nothing. Once per application object.
void WatchCloseRequests();

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_INTERNAL_CLOSE_WATCH_H_
