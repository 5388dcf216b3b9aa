#!/usr/bin/env python3
"""Covers part of the screen with a red window, then uncovers it.

Usage: cover_window.py X Y WIDTH HEIGHT
Maps an override-redirect red window there and prints "covered" once the
server has drawn it; at the next line on standard input it destroys the
window, prints "uncovered" and ends. What it covered is then exposed: a
program that repaints it draws its own pixels there again.
"""
import ctypes
import ctypes.util
import sys


class SetWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("background_pixmap", ctypes.c_ulong),
        ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong),
        ("border_pixel", ctypes.c_ulong),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("cursor", ctypes.c_ulong),
    ]


CW_BACK_PIXEL = 1 << 1
CW_OVERRIDE_REDIRECT = 1 << 9


def main():
    x, y, width, height = (int(a) for a in sys.argv[1:5])
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateWindow.restype = ctypes.c_ulong
    x11.XCreateWindow.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
        ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
        ctypes.POINTER(SetWindowAttributes)]
    x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cover_window.py: cannot open the display")
    attributes = SetWindowAttributes()
    attributes.background_pixel = 0xFF0000  # red on a 24-bit screen
    attributes.override_redirect = 1
    window = x11.XCreateWindow(
        display, x11.XDefaultRootWindow(display), x, y, width, height, 0,
        0, 1, None, CW_BACK_PIXEL | CW_OVERRIDE_REDIRECT,
        ctypes.byref(attributes))  # depth and visual of the parent
    x11.XMapRaised(display, window)
    x11.XSync(display, 0)  # the server has mapped it and drawn its background
    print("covered", flush=True)
    sys.stdin.readline()
    x11.XDestroyWindow(display, window)
    x11.XSync(display, 0)
    print("uncovered", flush=True)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
