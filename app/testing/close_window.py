#!/usr/bin/env python3
"""Asks an X11 window to close, as a window manager's close box does.

Usage: close_window.py [--through-window-manager] WINDOW_ID
Sends the WM_DELETE_WINDOW client message to the window, which needs no
window manager; or, with --through-window-manager, asks the window manager
to close it (_NET_CLOSE_WINDOW, as a taskbar or wmctrl -c does), and the
window manager sends WM_DELETE_WINDOW in its own way.
"""
import ctypes
import ctypes.util
import sys

from xlib_events import ClientMessage

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window, through_window_manager=False):
    """Sends WM_DELETE_WINDOW to the X11 window `window`, or asks the window
    manager to close it."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("close_window.py: cannot open the display")
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.format = 32
    if through_window_manager:
        event.client.message_type = x11.XInternAtom(
            display, b"_NET_CLOSE_WINDOW", 0)
        event.client.data[0] = 0  # CurrentTime
        event.client.data[1] = 2  # from a pager or taskbar: the user's
        x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0,
                       SUBSTRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_REDIRECT_MASK,
                       ctypes.byref(event))
    else:
        event.client.message_type = x11.XInternAtom(
            display, b"WM_PROTOCOLS", 0)
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    args = sys.argv[1:]
    through = args[:1] == ["--through-window-manager"]
    close_window(int(args[-1], 0), through)
