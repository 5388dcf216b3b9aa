#!/usr/bin/env python3
"""Drops files on an X11 window by drag and drop (XDND), as file managers do.

Usage: xdnd_drop.py WINDOW_ID FILE...
A drag source of its own: it owns the XdndSelection, enters the window at its
middle with "text/uri-list", waits for the window's XdndStatus, drops on
acceptance and hands the file list over the selection when the window asks
for it, then waits for XdndFinished. Prints "dropped" and ends with 0 once
the window has taken the drop; "refused" and 1 when it says no; 2 when it
does not answer within 30 s. Needs no window manager and no pointer, so a
drop never depends on where the mouse is.
"""
import ctypes
import ctypes.util
import os
import select
import sys
import time
import urllib.parse

from xlib_events import ClientMessage

DEADLINE = 30.0  # seconds; a machine busy with other suites may be slow
XDND_VERSION = 5
PROPERTY_CHANGE_MASK = 1 << 22
PROPERTY_NOTIFY = 28
SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31
CLIENT_MESSAGE = 33
PROP_MODE_REPLACE = 0


class PropertyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("atom", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
        ("state", ctypes.c_int),
    ]


class SelectionRequest(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("owner", ctypes.c_ulong),
        ("requestor", ctypes.c_ulong),
        ("selection", ctypes.c_ulong),
        ("target", ctypes.c_ulong),
        ("property", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
    ]


class Selection(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("requestor", ctypes.c_ulong),
        ("selection", ctypes.c_ulong),
        ("target", ctypes.c_ulong),
        ("property", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
    ]


class Event(ctypes.Union):
    _fields_ = [
        ("type", ctypes.c_int),
        ("client", ClientMessage),
        ("property", PropertyEvent),
        ("request", SelectionRequest),
        ("selection", Selection),
        ("pad", ctypes.c_long * 24),
    ]


class WindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("pad", ctypes.c_long * 32),  # the rest, unread
    ]


def load_x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    v, ul, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
    x11.XOpenDisplay.restype = v
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ul
    x11.XInternAtom.argtypes = [v, ctypes.c_char_p, i]
    x11.XDefaultRootWindow.restype = ul
    x11.XDefaultRootWindow.argtypes = [v]
    x11.XCreateSimpleWindow.restype = ul
    x11.XCreateSimpleWindow.argtypes = [v, ul, i, i, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ul, ul]
    x11.XSelectInput.argtypes = [v, ul, ctypes.c_long]
    x11.XChangeProperty.argtypes = [v, ul, ul, ul, i, i, ctypes.c_void_p, i]
    x11.XGetWindowProperty.argtypes = [
        v, ul, ul, ctypes.c_long, ctypes.c_long, i, ul,
        ctypes.POINTER(ul), ctypes.POINTER(i), ctypes.POINTER(ul),
        ctypes.POINTER(ul), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSetSelectionOwner.argtypes = [v, ul, ul, ul]
    x11.XGetSelectionOwner.restype = ul
    x11.XGetSelectionOwner.argtypes = [v, ul]
    x11.XGetWindowAttributes.argtypes = [v, ul,
                                         ctypes.POINTER(WindowAttributes)]
    x11.XTranslateCoordinates.argtypes = [
        v, ul, ul, i, i, ctypes.POINTER(i), ctypes.POINTER(i),
        ctypes.POINTER(ul)]
    x11.XSendEvent.argtypes = [v, ul, i, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [v]
    x11.XPending.argtypes = [v]
    x11.XNextEvent.argtypes = [v, ctypes.POINTER(Event)]
    x11.XConnectionNumber.argtypes = [v]
    x11.XDestroyWindow.argtypes = [v, ul]
    x11.XCloseDisplay.argtypes = [v]
    return x11


class Source:
    """One drag from a window of our own to `target`."""

    def __init__(self, target, files):
        self.x11 = load_x11()
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("xdnd_drop.py: cannot open the display")
        self.target = target
        self.uris = "".join(
            "file://" + urllib.parse.quote(os.path.abspath(f)) + "\r\n"
            for f in files).encode()
        self.window = self.x11.XCreateSimpleWindow(
            self.display, self.x11.XDefaultRootWindow(self.display),
            0, 0, 1, 1, 0, 0, 0)
        self.x11.XSelectInput(self.display, self.window, PROPERTY_CHANGE_MASK)
        self.deadline = time.monotonic() + DEADLINE

    def atom(self, name):
        return self.x11.XInternAtom(self.display, name.encode(), 0)

    def next_event(self):
        """The next event, or None at the deadline."""
        event = Event()
        while self.x11.XPending(self.display) == 0:
            left = self.deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.x11.XConnectionNumber(self.display)], [], [],
                          left)
        self.x11.XNextEvent(self.display, ctypes.byref(event))
        return event

    def server_time(self):
        """A timestamp of the server's, from a property change of our own."""
        name = self.atom("VM_XDND_TIME")
        self.x11.XChangeProperty(self.display, self.window, name, name, 8,
                                 PROP_MODE_REPLACE, None, 0)
        while True:
            event = self.next_event()
            if event is None:
                sys.exit("xdnd_drop.py: no timestamp from the server")
            if (event.type == PROPERTY_NOTIFY
                    and event.property.atom == name):
                return event.property.time

    def aware_version(self):
        """The XDND version the target announces, or None."""
        kind, format_ = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.x11.XGetWindowProperty(
            self.display, self.target, self.atom("XdndAware"), 0, 1, 0, 0,
            ctypes.byref(kind), ctypes.byref(format_), ctypes.byref(count),
            ctypes.byref(after), ctypes.byref(data))
        version = None
        if data.value:
            if count.value == 1 and format_.value == 32:
                version = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x11.XFree(data)
        return version

    def middle(self):
        """The target's middle in root coordinates."""
        attributes = WindowAttributes()
        self.x11.XGetWindowAttributes(self.display, self.target,
                                      ctypes.byref(attributes))
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        root = self.x11.XDefaultRootWindow(self.display)
        self.x11.XTranslateCoordinates(
            self.display, self.target, root, attributes.width // 2,
            attributes.height // 2, ctypes.byref(x), ctypes.byref(y),
            ctypes.byref(child))
        return x.value, y.value

    def send(self, name, *data):
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = self.target
        event.client.message_type = self.atom(name)
        event.client.format = 32
        event.client.data[0] = self.window
        for i, value in enumerate(data, start=1):
            event.client.data[i] = value
        self.x11.XSendEvent(self.display, self.target, 0, 0,
                            ctypes.byref(event))
        self.x11.XFlush(self.display)

    def answer(self, request):
        """Hands the file list over to a window that asks for the selection."""
        uri_list = self.atom("text/uri-list")
        reply = Event()
        reply.selection.type = SELECTION_NOTIFY
        reply.selection.requestor = request.requestor
        reply.selection.selection = request.selection
        reply.selection.target = request.target
        reply.selection.time = request.time
        reply.selection.property = 0  # None: refused
        # An old client leaves the property None and means the target.
        where = request.property or request.target
        if request.target == uri_list:
            buffer = ctypes.create_string_buffer(self.uris, len(self.uris))
            self.x11.XChangeProperty(self.display, request.requestor, where,
                                     uri_list, 8, PROP_MODE_REPLACE, buffer,
                                     len(self.uris))
            reply.selection.property = where
        elif request.target == self.atom("TARGETS"):
            atoms = (ctypes.c_ulong * 2)(self.atom("TARGETS"), uri_list)
            self.x11.XChangeProperty(self.display, request.requestor, where,
                                     self.atom("ATOM"), 32, PROP_MODE_REPLACE,
                                     atoms, 2)
            reply.selection.property = where
        self.x11.XSendEvent(self.display, request.requestor, 0, 0,
                            ctypes.byref(reply))
        self.x11.XFlush(self.display)

    def drop(self):
        """0 once dropped and finished, 1 if refused, 2 without an answer."""
        stamp = self.server_time()
        version = None
        while version is None and time.monotonic() < self.deadline:
            version = self.aware_version()
            if version is None:
                time.sleep(0.02)
        if version is None:
            print("the window takes no drops (no XdndAware)")
            return 2
        selection = self.atom("XdndSelection")
        self.x11.XSetSelectionOwner(self.display, selection, self.window,
                                    stamp)
        if self.x11.XGetSelectionOwner(self.display, selection) != self.window:
            print("the drag selection could not be owned")
            return 2
        x, y = self.middle()
        self.send("XdndEnter", min(version, XDND_VERSION) << 24,
                  self.atom("text/uri-list"))
        self.send("XdndPosition", 0, (x << 16) | y, stamp,
                  self.atom("XdndActionCopy"))
        dropped = False
        while True:
            event = self.next_event()
            if event is None:
                print("no answer from the window")
                return 2
            if event.type == SELECTION_REQUEST:
                self.answer(event.request)
            elif event.type == CLIENT_MESSAGE:
                kind = event.client.message_type
                if kind == self.atom("XdndStatus") and not dropped:
                    if event.client.data[1] & 1:
                        self.send("XdndDrop", 0, stamp)
                        dropped = True
                    else:
                        self.send("XdndLeave")
                        print("refused")
                        return 1
                elif kind == self.atom("XdndFinished") and dropped:
                    accepted = version < 5 or event.client.data[1] & 1
                    print("dropped" if accepted else "refused")
                    return 0 if accepted else 1

    def close(self):
        self.x11.XDestroyWindow(self.display, self.window)
        self.x11.XCloseDisplay(self.display)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    source = Source(int(sys.argv[1], 0), sys.argv[2:])
    status = source.drop()
    source.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
