#!/usr/bin/python3
"""The window as a screen reader sees it, through AT-SPI.

Usage: screen_reader_test.py PATH_TO_VISTAMORPH   (under a virtual X server)
Starts a private D-Bus session bus, the accessibility bus on it and a window
manager, then the real program with its accessibility bridge on. Walks the
tree a reader walks and checks every control's role, name and state; presses
a size choice and the arrows as a reader does; types into the quality field
and reads back the value a reader is told. Every wait polls for its state
with a deadline. Needs /usr/bin/python3 with pyatspi (python3-pyatspi),
at-spi2-core, dbus-x11, icewm and xdotool.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, HERE)
from reader_session import (DEADLINE, ReaderSession, check, find,  # noqa: E402
                            finish, wait_for)





def find_app(pyatspi, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name and app.childCount > 0:
            frame = app[0]
            if frame.getState().contains(pyatspi.STATE_SHOWING):
                return app
    return None


def describe(node, pyatspi, depth=0):
    states = node.getState()
    flags = ""
    if states.contains(pyatspi.STATE_CHECKED):
        flags += " (checked)"
    if not states.contains(pyatspi.STATE_SHOWING):
        flags += " (hidden)"
    print("  " * depth + f"{node.getRoleName()} {node.name!r}{flags}")
    for child in node:
        describe(child, pyatspi, depth + 1)


def tree(node):
    """(role, name, [children]) for `node` and everything below it."""
    return (node.getRoleName(), node.name, [tree(child) for child in node])



def press(node):
    action = node.queryAction()
    # The bridge gives the names as a person reads them.
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if not check(f"{node.name!r} can be pressed", "press" in names,
                 str(names)):
        return
    action.doAction(names.index("press"))


def text_of(node):
    return node.queryText().getText(0, -1)


def run(pyatspi, env):
    """The checks; True once the window was asked to close."""
    R = pyatspi
    app = wait_for("the program on the accessibility bus",
                   lambda: find_app(pyatspi, "Vistamorph"))
    if not check("the program shows on the accessibility bus",
                 app is not None):
        return False
    frame = app[0]
    print("the tree a reader sees:")
    describe(frame, pyatspi)

    # Every control, in reading order, as the window shows them from the top.
    expected = ("frame", "Vistamorph", [
        ("label", "", []),  # the title caption, empty
        ("label", "Размер картинки", []),
        ("panel", "Размер картинки", [  # a grouping, as a group box is
            ("radio button", "600x400", []),
            ("radio button", "800x600", []),
            ("radio button", "1024x768", []),
        ]),
        ("image", "", []),  # the picture holder, hidden
        ("label", "Качество, от 1 до 100", []),
        ("text", "Качество, от 1 до 100", []),
        ("panel", "Больше / Меньше", [
            ("push button", "Больше", []),
            ("push button", "Меньше", []),
        ]),
        ("label", "Перетащите изображение на форму", []),
        ("push button", "О программе", []),
    ])
    seen = tree(frame)
    check("every control has its role and name", seen == expected,
          f"seen {seen}")

    def node(role, name):
        return find(frame, role, name)

    sizes = [node("radio button", size)
             for size in ("600x400", "800x600", "1024x768")]
    field = node("text", "Качество, от 1 до 100")
    about = node("push button", "О программе")
    holder = node("image", "")
    if None in sizes or None in (field, about, holder):
        return False

    def checked():
        return [s.getState().contains(R.STATE_CHECKED) for s in sizes]

    check("600x400 is the choice at the start",
          checked() == [True, False, False], str(checked()))
    check("the hidden picture holder is not shown to a reader",
          not holder.getState().contains(R.STATE_SHOWING))
    check("the About button's tooltip is its description",
          about.description == "О программе", repr(about.description))
    check("the quality field tells its value", text_of(field) == "70",
          repr(text_of(field)))

    # A reader's press on a choice is a click: the choice moves.
    press(sizes[2])
    moved = wait_for("1024x768 checked",
                     lambda: checked() == [False, False, True])
    check("pressed, 1024x768 is the choice", moved is not None,
          str(checked()))

    # The arrows step the field as clicks do.
    for arrow, value in (("Меньше", "69"), ("Больше", "70"), ("Больше", "71")):
        press(node("push button", arrow))
        shown = wait_for(f"the field at {value}",
                         lambda: text_of(field) == value)
        check(f"{arrow!r} pressed, the reader reads {value}",
              shown is not None, repr(text_of(field)))

    # Typed into, the field tells the reader what it shows.
    window = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Vistamorph$"],
        env=env, capture_output=True, text=True).stdout.split()
    if not check("the window is on the X server", len(window) == 1,
                 str(window)):
        return False
    subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], env=env)
    field.queryComponent().grabFocus()
    focused = wait_for("the field focused",
                       lambda: field.getState().contains(R.STATE_FOCUSED))
    check("the field takes the focus", focused is not None)
    steps = (
        (["ctrl+a", "8", "5"], "85"),  # typed over the whole text
        (["Up"], "86"),
        (["Page_Down"], "76"),
        (["Page_Up", "Page_Up", "Page_Up"], "100"),  # held at the top
        (["ctrl+a", "7"], "7"),
    )
    for keys, value in steps:
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=env)
        shown = wait_for(f"the field at {value}",
                         lambda: text_of(field) == value)
        check(f"after {' '.join(keys)} the reader reads {value}",
              shown is not None, repr(text_of(field)))

    # Closed by its close box, the program ends cleanly with its bridge on.
    subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"),
                    window[0]], env=env)
    return True


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    try:
        with ReaderSession() as session:
            env = dict(os.environ)
            vistamorph = session.start(
                [program], cwd=work,
                env=dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
            if run(session.pyatspi, env):
                try:
                    status = vistamorph.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    status = None
                check("the program ends with 0 when its window is closed",
                      status == 0, str(status))
            check("nothing is written", os.listdir(work) == [],
                  str(os.listdir(work)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
