"""What the tests of the real window through a screen reader share.

Checks that count their failures, waits that poll with a deadline, a search
of the reader's tree, and ReaderSession: a private D-Bus session bus with
the accessibility bus on it and icewm, all ended with the test.
"""
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEADLINE = 30.0  # seconds; a machine busy with other suites may be slow

failures = 0


def check(description, ok, detail=""):
    global failures
    if ok:
        print(f"ok: {description}")
    else:
        failures += 1
        print(f"FAILED: {description}{': ' + detail if detail else ''}")
    return ok


def finish():
    """Ends the test with the checks' verdict."""
    if failures:
        print(f"{failures} check(s) FAILED")
        sys.exit(1)
    print("all checks passed")


def wait_for(what, probe, seconds=DEADLINE):
    """Polls `probe` until it answers something true; None at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except Exception:  # the tree may change under a probe
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            print(f"timed out waiting for {what}")
            return None
        time.sleep(0.02)


def find(node, role, name):
    """The first node at or below `node` with that role and name, or None."""
    if node.getRoleName() == role and node.name == name:
        return node
    for child in node:
        found = find(child, role, name)
        if found is not None:
            return found
    return None


class ReaderSession:
    """A private session bus (its address put into os.environ, as pyatspi
    reads it when it loads), the accessibility bus and icewm; `pyatspi` once
    entered. Processes started through it end with it."""

    def __init__(self):
        self.processes = []
        self.bus_pid = None
        self.pyatspi = None

    def __enter__(self):
        try:
            out = subprocess.run(["dbus-launch", "--exit-with-x11"],
                                 capture_output=True, text=True,
                                 check=True).stdout
            values = dict(re.findall(r"^(DBUS_SESSION_BUS_\w+)=(.*)$", out,
                                     re.M))
            self.bus_pid = int(values["DBUS_SESSION_BUS_PID"])
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = values[
                "DBUS_SESSION_BUS_ADDRESS"]
            self.start(["/usr/libexec/at-spi-bus-launcher",
                        "--launch-immediately"], stderr=subprocess.DEVNULL)
            self.start(["icewm"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
            subprocess.run([sys.executable,
                            os.path.join(HERE, "wait_for_wm.py"),
                            str(DEADLINE)], check=True)
            # After the bus address is set: it is read as the library loads.
            import pyatspi  # pylint: disable=import-outside-toplevel
            self.pyatspi = pyatspi
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def start(self, args, **options):
        process = subprocess.Popen(args, **options)
        self.processes.append(process)
        return process

    def __exit__(self, *_):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.bus_pid is not None:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        return False
