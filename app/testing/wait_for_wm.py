#!/usr/bin/env python3
"""Waits until a window manager frames new windows on the X display.

Usage: wait_for_wm.py [SECONDS]   (default 60)
Maps a small window of its own and waits for the window manager to reparent
it into a frame, then destroys it; exits with 0 once framed, 1 on timeout.
A window manager may announce itself (_NET_SUPPORTING_WM_CHECK) before it
takes over the maps, so only a framed window shows that it manages.
"""
import ctypes
import ctypes.util
import select
import sys
import time

STRUCTURE_NOTIFY_MASK = 1 << 17
REPARENT_NOTIFY = 21


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    deadline = time.monotonic() + seconds
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
        ctypes.c_ulong]
    x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("wait_for_wm.py: cannot open the display")
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display),
                                     0, 0, 10, 10, 0, 0, 0)
    x11.XStoreName(display, window, b"window manager probe")
    x11.XSelectInput(display, window, STRUCTURE_NOTIFY_MASK)
    x11.XMapWindow(display, window)
    x11.XFlush(display)
    framed = False
    event = Event()
    while not framed and time.monotonic() < deadline:
        if x11.XPending(display) == 0:
            left = max(0.0, deadline - time.monotonic())
            select.select([x11.XConnectionNumber(display)], [], [], left)
            continue
        x11.XNextEvent(display, ctypes.byref(event))
        framed = event.type == REPARENT_NOTIFY
    x11.XDestroyWindow(display, window)
    x11.XCloseDisplay(display)
    if not framed:
        sys.exit(f"wait_for_wm.py: no window manager framed a window in {seconds:g} s")


if __name__ == "__main__":
    main()
