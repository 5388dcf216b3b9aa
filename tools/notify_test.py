#!/usr/bin/env python3
"""vistamorph-convert --notify against a notification server of our own on
a private session bus: the one notification a batch ends with, its Russian
counts and the failed files' names, and a run with no bus or no notify-send
that ends exactly as one without --notify.

Usage: notify_test.py PATH/TO/vistamorph-convert

Needs dbus-daemon (dbus), notify-send (libnotify-bin) and Python's gi with
Gio (python3-gi); skipped, and says so, without them.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

PROGRAM = None  # set from the command line
NOTIFY_SEND = shutil.which("notify-send", path="/usr/bin:/bin")
DESKTOP_ID = "org.vistamorph.Vistamorph"

# Records each Notify call as a JSON line before it answers: notify-send
# waits for the answer and the converter for notify-send, so a finished
# converter's notification is on file.
SERVER = r"""
import json, sys
from gi.repository import Gio, GLib

XML = '''<node><interface name="org.freedesktop.Notifications">
 <method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
  <arg type="u" direction="out"/></method>
 <method name="GetCapabilities"><arg type="as" direction="out"/></method>
 <method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
 <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>'''
address, record = sys.argv[1], sys.argv[2]
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
    Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
calls = 0

def on_call(conn, sender, path, iface, method, params, invocation):
    global calls
    if method == "Notify":
        app, _, icon, summary, body, _, hints, _ = params.unpack()
        with open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": app, "icon": icon, "summary": summary,
                                "body": body, "hints": hints}) + "\n")
        calls += 1
        invocation.return_value(GLib.Variant("(u)", (calls,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(
            GLib.Variant("(ssss)", ("test", "vistamorph", "1", "1.2")))
    else:
        invocation.return_value(None)

info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
bus.register_object("/org/freedesktop/Notifications", info,
                     on_call, None, None)
owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)),
                      None, Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
if owned != 1:
    sys.exit("the name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
"""


def picture(path):
    Image.new("RGB", (40, 30), (180, 60, 20)).save(path, "JPEG")


def run(args, env):
    return subprocess.run([PROGRAM, *args], env=env, capture_output=True)


def folder_bytes(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            found[name] = f.read()
    return found


class NotifyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if NOTIFY_SEND is None:
            raise unittest.SkipTest("needs notify-send (libnotify-bin): "
                                    "skipped")
        if shutil.which("dbus-daemon", path="/usr/bin:/bin") is None:
            raise unittest.SkipTest("needs dbus-daemon (dbus): skipped")
        probe = subprocess.run(["/usr/bin/python3", "-c",
                                "from gi.repository import Gio"],
                               capture_output=True)
        if probe.returncode != 0:
            raise unittest.SkipTest("needs Python's gi with Gio (python3-gi): "
                                    "skipped")
        cls.dir = tempfile.mkdtemp(prefix="vm-notify-")
        cls.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--print-address=1", "--address=unix:dir=" + cls.dir],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        address = cls.bus.stdout.readline().strip()
        if not address:
            error = cls.bus.stderr.read().strip()
            cls.bus.wait()
            shutil.rmtree(cls.dir)
            raise unittest.SkipTest(f"needs a session bus; dbus-daemon could "
                                    f"not start ({error}): skipped")
        cls.record = os.path.join(cls.dir, "notifications.jsonl")
        cls.server = subprocess.Popen(
            ["/usr/bin/python3", "-c", SERVER, address, cls.record],
            stdout=subprocess.PIPE, text=True)
        if cls.server.stdout.readline().strip() != "ready":
            cls.tearDownClass()
            raise AssertionError("the notification server did not start")
        # No display: a bus is never started on the converter's behalf.
        cls.env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cls.env["DBUS_SESSION_BUS_ADDRESS"] = address

    @classmethod
    def tearDownClass(cls):
        for process in (cls.server, cls.bus):
            process.terminate()
            process.wait()
            for stream in (process.stdout, process.stderr):
                if stream is not None:
                    stream.close()
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="Мои картинки ", dir=self.dir)
        self.addCleanup(shutil.rmtree, self.folder)
        if os.path.exists(self.record):
            os.remove(self.record)

    def notifications(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def make(self, written, ready, unread, unwritten):
        """Pictures to be written, ones whose output is there already,
        unreadable ones and ones whose output cannot be written, with names
        a file manager passes: spaces, Cyrillic, markup characters and a
        name that is not UTF-8."""
        names = []
        for i in range(written):
            names.append(f"фото {i:02}.jpg")
            picture(os.path.join(self.folder, names[-1]))
        for i in range(ready):
            names.append(f"готово {i}.jpg")
            picture(os.path.join(self.folder, names[-1]))
            with open(os.path.join(self.folder, f"готово {i}-8x6.jpg"),
                      "wb") as f:
                f.write(b"kept")
        for name in unread:
            names.append(name)
            with open(os.path.join(os.fsencode(self.folder),
                                   os.fsencode(name)), "wb") as f:
                f.write(b"\xff\xd8 not a picture")
        for i in range(unwritten):
            names.append(f"занято {i}.jpg")
            picture(os.path.join(self.folder, names[-1]))
            # A folder where the output goes: it cannot be written.
            os.mkdir(os.path.join(self.folder, f"занято {i}-8x6.jpg"))
        return [os.path.join(os.fsencode(self.folder), os.fsencode(n))
                for n in names]

    def test_one_notification_with_counts_and_names(self):
        # written, ready, unread, unwritten -> summary, body, exit status
        cases = [
            (12, 1, ["сломана & <b>.jpg"], 0,
             "12 картинок уменьшено, 1 уже готова, 1 не прочитана",
             "Не прочитана: «сломана &amp; &lt;b&gt;.jpg»", 1),
            (1, 0, [], 0, "1 картинка уменьшена", "", 0),
            (3, 0, ["a.jpg", "b c.jpg"], 0,
             "3 картинки уменьшены, 2 не прочитаны",
             "Не прочитаны: «a.jpg», «b c.jpg»", 1),
            (11, 0, [], 0, "11 картинок уменьшено", "", 0),
            (21, 0, [], 1, "21 картинка уменьшена, 1 не записана",
             "Не записана: «занято 0.jpg»", 1),
            (22, 0, [], 0, "22 картинки уменьшены", "", 0),
            (0, 2, ["1.jpg", "2.jpg", "bad\udcffname.jpg", "4.jpg", "5.jpg"],
             0, "2 картинки уже готовы, 5 не прочитано",
             "Не прочитано: «1.jpg», «2.jpg», «bad\ufffdname.jpg» и ещё 2", 1),
        ]
        for written, ready, unread, unwritten, summary, body, status in cases:
            with self.subTest(summary=summary):
                for name in os.listdir(self.folder):
                    path = os.path.join(self.folder, name)
                    (os.rmdir if os.path.isdir(path) else os.remove)(path)
                if os.path.exists(self.record):
                    os.remove(self.record)
                inputs = self.make(written, ready, unread, unwritten)
                done = run(["-s", "8x6", "--skip-existing", "--notify", "--",
                            *inputs], self.env)
                self.assertEqual(done.returncode, status, done.stderr)
                got = self.notifications()
                self.assertEqual(len(got), 1, got)
                self.assertEqual(got[0]["summary"], summary)
                self.assertEqual(got[0]["body"], body)
                self.assertEqual(got[0]["app"], "Vistamorph")
                self.assertEqual(got[0]["icon"], DESKTOP_ID)
                self.assertEqual(got[0]["hints"].get("desktop-entry"),
                                 DESKTOP_ID)

    def test_no_notification_unless_asked_or_for_a_dry_run(self):
        inputs = self.make(2, 0, [], 0)
        for args in (["-s", "8x6", "--skip-existing"],
                     ["-s", "8x6", "--skip-existing", "--notify", "--dry-run"]):
            with self.subTest(args=args):
                done = run([*args, "--", *inputs], self.env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.notifications(), [])

    def test_without_a_service_the_run_ends_as_without_notify(self):
        inputs = self.make(2, 1, ["сломана.jpg"], 0)
        bare = os.path.join(self.dir, "bare-bin")
        os.makedirs(bare, exist_ok=True)
        setups = {
            "no bus": dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" +
                           os.path.join(self.dir, "no-bus")),
            "no notify-send": dict(self.env, PATH=bare),
        }
        before = folder_bytes(self.folder)
        plain = run(["-s", "8x6", "--skip-existing", "--", *inputs], self.env)
        expected = folder_bytes(self.folder)
        self.assertEqual(plain.returncode, 1)
        for what, env in setups.items():
            with self.subTest(what):
                for name in set(expected) - set(before):
                    os.remove(os.path.join(self.folder, name))
                done = run(["-s", "8x6", "--skip-existing", "--notify", "--",
                            *inputs], env)
                self.assertEqual(
                    (done.returncode, done.stdout, done.stderr),
                    (plain.returncode, plain.stdout, plain.stderr))
                self.assertEqual(folder_bytes(self.folder), expected)
                # --verbose tells why nothing showed.
                told = run(["-s", "8x6", "--skip-existing", "--notify", "-v",
                            "--", *inputs], env)
                self.assertIn(b"no desktop notification", told.stderr)
                self.assertEqual(told.returncode, 1)
        self.assertEqual(self.notifications(), [])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
