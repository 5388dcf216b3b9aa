#!/usr/bin/python3
"""Five files dropped on the real program by X drag and drop, under icewm.

Usage: drop_batch_test.py PATH_TO_VISTAMORPH   (under a virtual X server)
A drag source of our own (xdnd_drop.py) drops five pictures on the window.
Each save dialog's title counts them; the first is saved, the second
cancelled with Escape; the question that follows is answered "Пропустить
остальные" with one click, found where a screen reader is told the button
is (AT-SPI over a private session bus). Then nothing more opens: a file
dropped afterwards gets the next dialog, titled without a count, so none of
the three skipped ones came before it; the window stays, and only the first
picture is written. Every wait polls for its state with a deadline. Needs
/usr/bin/python3 with pyatspi (python3-pyatspi), at-spi2-core, dbus-x11,
icewm, xdotool and ImageMagick's identify.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_PICTURE = os.path.join(HERE, "..", "..", "testdata", "bmpsuite", "g",
                              "rgb24.bmp")
SKIP = "Пропустить остальные"

sys.path.insert(0, HERE)
import xdnd_drop  # noqa: E402  pylint: disable=wrong-import-position
from reader_session import (DEADLINE, ReaderSession, check, find,  # noqa: E402
                            finish, wait_for)




def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True,
                          text=True).stdout.split()


def visible(pattern):
    """Ids of the visible windows whose title matches `pattern` whole."""
    return xdotool("search", "--onlyvisible", "--name", f"^{pattern}$")


def title(window):
    return subprocess.run(["xdotool", "getwindowname", window],
                          capture_output=True, text=True).stdout.strip()


def save_dialogs():
    return visible("Сохранить как.*")


def exactly(text):
    """`text` as a regular expression that matches only itself."""
    return re.sub(r"([][().*+?^$|{}\\])", r"\\\1", text)


def count_title(number, count):
    return exactly(f"Сохранить как.. ({number} из {count})")




def dialog_of(node):
    """The window `node` is in: its farthest ancestor below the application."""
    while (node.parent is not None
           and node.parent.getRoleName() != "application"):
        node = node.parent
    return node


def skip_button(pyatspi):
    """The question's skip button as a reader finds it, once it shows."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "Vistamorph":
            continue
        button = find(app, "push button", SKIP)
        if button is not None and button.getState().contains(
                pyatspi.STATE_SHOWING):
            return button
    return None


def drop(window, files):
    source = xdnd_drop.Source(int(window), files)
    try:
        return source.drop()
    finally:
        source.close()


def answer_dialog(dialog, *keys):
    """Keys typed into the save dialog `dialog`, after it has the focus."""
    subprocess.run(["xdotool", "windowactivate", "--sync", dialog])
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys])


def run(pyatspi, work):
    """The checks; the program is left running for the caller to close."""
    main = wait_for("the main window", lambda: visible("Vistamorph"))
    if not check("the window shows", main is not None):
        return None
    main = main[0]
    files = [os.path.join(work, "in", f"f{n}.bmp") for n in range(1, 6)]
    check("the window takes the five files by drag and drop",
          drop(main, files) == 0)

    first = wait_for("the first dialog", lambda: visible(count_title(1, 5)))
    if not check("the first dialog counts 1 of 5", first is not None,
                 str([title(w) for w in save_dialogs()])):
        return main
    answer_dialog(first[0], "ctrl+a")
    subprocess.run(["xdotool", "type", "one.jpg"])
    subprocess.run(["xdotool", "key", "Return"])
    saved = os.path.join(work, "out", "one.jpg")
    check("the first picture is saved",
          wait_for("one.jpg", lambda: os.path.exists(saved)) is not None)

    second = wait_for("the second dialog", lambda: visible(count_title(2, 5)))
    if not check("the second dialog counts 2 of 5", second is not None,
                 str([title(w) for w in save_dialogs()])):
        return main
    answer_dialog(second[0], "Escape")

    # The question is titled as the main window is: it is the other one.
    question = wait_for("the question",
                        lambda: set(visible("Vistamorph")) - {main})
    if not check("the cancel asks about the rest", question is not None):
        return main
    button = wait_for("the skip button", lambda: skip_button(pyatspi))
    if not check("the question offers to skip the rest", button is not None):
        return main
    words = ("Осталось ещё 3 файла этого перетаскивания.\n\n"
             "Пропустить остальные 3 файла или продолжить со следующего?")
    text = wait_for("the question's text",
                    lambda: find(dialog_of(button), "label", words))
    check("the question counts the three files left", text is not None)
    # Qt's bridge may place the box where it asked to be, not where the
    # window manager put it: only the button's place in the box is used.
    box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    window = dialog_of(button).queryComponent().getExtents(
        pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", "--window",
                    question.pop(), str(box.x - window.x + box.width // 2),
                    str(box.y - window.y + box.height // 2), "click", "1"])
    gone = wait_for("the question gone",
                    lambda: not set(visible("Vistamorph")) - {main})
    check("one click answers it", gone is not None)

    # A file dropped now is handled after whatever the batch still had: its
    # dialog, titled without a count, is the next to open.
    check("the window takes a file dropped after the answer",
          drop(main, files[:1]) == 0)
    after = wait_for("the next dialog", save_dialogs)
    titles = [title(w) for w in after or []]
    check("no dialog of the skipped files opened before it",
          titles == ["Сохранить как.."], str(titles))
    if after:
        answer_dialog(after[0], "Escape")
        check("cancelled, that dialog goes",
              wait_for("the dialog gone", lambda: not save_dialogs())
              is not None)
    # Polled: right after a dialog goes, the window manager may still be
    # changing which windows it shows.
    check("the main window stays, alone",
          wait_for("the main window alone",
                   lambda: visible("Vistamorph") == [main]) is not None,
          f"main {main}, shown {visible('Vistamorph')}")
    check("only the first picture is written",
          os.listdir(os.path.join(work, "out")) == ["one.jpg"],
          str(os.listdir(os.path.join(work, "out"))))
    size = subprocess.run(["identify", "-format", "%w %h", saved],
                          capture_output=True, text=True).stdout
    check("at the size chosen in the window", size == "600 400", size)
    return main


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    os.mkdir(os.path.join(work, "in"))
    os.mkdir(os.path.join(work, "out"))
    for n in range(1, 6):
        shutil.copy(SOURCE_PICTURE, os.path.join(work, "in", f"f{n}.bmp"))
    try:
        with ReaderSession() as session:
            vistamorph = session.start(
                [program], cwd=os.path.join(work, "out"),
                env=dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
            window = run(session.pyatspi, work)
            if window is not None:
                subprocess.run([sys.executable,
                                os.path.join(HERE, "close_window.py"),
                                window])
                try:
                    status = vistamorph.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    status = None
                check("closed, the program ends with 0", status == 0,
                      str(status))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
