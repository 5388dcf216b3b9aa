#!/usr/bin/env python3
"""Times Vistamorph from launch to its first painted window, RUNS times.

Usage: startup_probe.py PROGRAM RUNS   (inside an X server whose root is black)

Two clocks, both CLOCK_MONOTONIC, started just before the process is made:
- painted: the program's own report (VISTAMORPH_FIRST_PAINT) that its first
  paint has been handed to the window system;
- on screen: the moment this script, polling the X server, first sees the
  window's rectangle in the centre of the screen turn mostly white.
Each run is then ended as a user would close the window, and its exit code
checked. Prints each run and the median and worst of both figures.
"""
import ctypes
import ctypes.util
import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "app", "testing"))
from close_window import close_window  # noqa: E402

WIDTH, HEIGHT = 141, 298  # the window's outer size
TIMEOUT_S = 10


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
        ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


IS_VIEWABLE = 2


class Screen:
    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XQueryTree.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
            ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong,
            ctypes.POINTER(XWindowAttributes)]
        self.x = x
        # Windows come and go while we look at them: a vanished one is no
        # error here.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p,
                                        ctypes.c_void_p)
        self.ignore_errors = handler_type(lambda display, event: 0)
        x.XSetErrorHandler(self.ignore_errors)
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("startup_probe.py: cannot open the display")
        self.root = x.XDefaultRootWindow(self.display)
        self.left = (x.XDisplayWidth(self.display, 0) - WIDTH) // 2
        self.top = (x.XDisplayHeight(self.display, 0) - HEIGHT) // 2

    def white_share(self):
        """The share of white pixels in the centred window rectangle."""
        image = self.x.XGetImage(self.display, self.root, self.left, self.top,
                                 WIDTH, HEIGHT, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return 0.0
        im = image.contents
        if im.bits_per_pixel != 32:
            self.x.XDestroyImage(image)
            sys.exit("startup_probe.py: needs a 24-bit screen")
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        self.x.XDestroyImage(image)
        pixels = memoryview(raw).cast("I")[::7]
        white = sum(1 for p in pixels if p & 0xFFFFFF == 0xFFFFFF)
        return white / len(pixels)

    def close(self, title, window=None, depth=0):
        """Asks each shown window titled `title` to close: a top-level one,
        or one a window manager has put in its frame."""
        root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        self.x.XQueryTree(self.display, window or self.root,
                          ctypes.byref(root_ret), ctypes.byref(parent_ret),
                          ctypes.byref(children), ctypes.byref(n))
        found = 0
        for i in range(n.value):
            child = children[i]
            name = ctypes.c_char_p()
            named = False
            if self.x.XFetchName(self.display, child, ctypes.byref(name)):
                named = name.value is not None and \
                    name.value.decode(errors="replace") == title
                self.x.XFree(name)
            attributes = XWindowAttributes()
            if (named and self.x.XGetWindowAttributes(
                    self.display, child, ctypes.byref(attributes)) and
                    attributes.map_state == IS_VIEWABLE):
                close_window(child)
                found += 1
            elif depth < 2:
                found += self.close(title, child, depth + 1)
        if children:
            self.x.XFree(children)
        return found


def read_report(stream, deadline):
    """The nanosecond stamp of the first-paint line on `stream`, or None."""
    buffered = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.05)
        if not ready:
            continue
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return None
        buffered += chunk
        for line in buffered.split(b"\n")[:-1]:  # whole lines only
            if line.startswith(b"first-paint "):
                return int(line.split()[1])
    return None


def one_run(screen, program):
    if screen.white_share() > 0.1:
        sys.exit("startup_probe.py: the screen's centre is not clear")
    env = dict(os.environ, VISTAMORPH_FIRST_PAINT="1")
    start = time.monotonic_ns()
    process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + TIMEOUT_S
    on_screen = None
    while time.monotonic() < deadline:
        if screen.white_share() >= 0.5:
            on_screen = time.monotonic_ns()
            break
        time.sleep(0.0005)
    painted = read_report(process.stderr, deadline)
    closed = 0
    while closed == 0 and time.monotonic() < deadline:
        closed = screen.close("Vistamorph")
        if closed == 0:
            time.sleep(0.01)
    try:
        code = process.wait(TIMEOUT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    process.stderr.close()
    # Wait for the window to leave the screen before the next run.
    while screen.white_share() > 0.1 and time.monotonic() < deadline + 5:
        time.sleep(0.005)
    ms = lambda t: None if t is None else (t - start) / 1e6
    return ms(painted), ms(on_screen), code


def summary(name, values):
    if not values:
        return f"{name}: no measurement"
    return (f"{name}: median {statistics.median(values):.1f} ms, "
            f"worst {max(values):.1f} ms, best {min(values):.1f} ms "
            f"({len(values)} runs)")


def main():
    program, runs = sys.argv[1], int(sys.argv[2])
    screen = Screen()
    painted_all, on_screen_all, failures = [], [], 0
    for i in range(runs):
        painted, on_screen, code = one_run(screen, program)
        shown = lambda v: "-" if v is None else f"{v:.1f} ms"
        print(f"run {i + 1:2}: painted {shown(painted)}, "
              f"on screen {shown(on_screen)}, exit code {code}")
        if painted is None or on_screen is None or code != 0:
            failures += 1
        if painted is not None:
            painted_all.append(painted)
        if on_screen is not None:
            on_screen_all.append(on_screen)
    print(summary("launch to first paint (program's report)", painted_all))
    print(summary("launch to window on screen (X server)", on_screen_all))
    if failures:
        print(f"{failures} run(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
