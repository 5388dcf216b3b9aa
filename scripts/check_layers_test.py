#!/usr/bin/env python3
"""Breaks the include order of a copy of the tree, one way at a time, and
expects check_layers.py to fail naming the break; the untouched copy passes.

Usage: check_layers_test.py [SOURCE_DIR]
"""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                         os.path.join(here, ".."))
check = os.path.join(here, "check_layers.py")

# (what breaks, file, lines put first in it, words the report must hold).
# A file that does not exist yet is made.
BREAKS = [
    ("a project header in angle brackets", "picture/bitmap.cc",
     "#include <ui/win.h>", ["picture/bitmap.cc:1: ui/win.h: ui is above"]),
    ("a relative path", "picture/bitmap.cc", '#include "../ui/win.h"',
     ["picture/bitmap.cc:1: ../ui/win.h: ui is above picture"]),
    ("a relative path beside", "jpeg/jpeg_codec.cc", '#include "../png/png.h"',
     ["jpeg/jpeg_codec.cc:1: ../png/png.h: png is beside jpeg"]),
    ("Qt by its folder", "road/resize.cc", "#include <QtWidgets/qwidget.h>",
     ["road/resize.cc:1: QtWidgets/qwidget.h: Qt outside platform/window"]),
    ("Qt by its file name", "ui/win.cc", "#include <qwidget.h>",
     ["ui/win.cc:1: qwidget.h: Qt outside platform/window"]),
    ("Qt through a header", "ui/win.cc",
     '#include "platform/window/internal/control_impl.h"',
     ["ui/win.cc:1: platform/window/internal/control_impl.h: Qt outside "
      "platform/window, through platform/window/internal/control_impl.h -> <Q"]),
    ("Qt through a test helper", "ui/label.h",
     '#include "ui/testing/form_fixture.h"',
     ["ui/label.h:1: ui/testing/form_fixture.h: Qt outside platform/window, "
      "through ui/testing/form_fixture.h -> <Q"]),
    ("Qt through a public header of the window layer",
     "platform/window/window_control.h",
     '#include "platform/window/internal/qt_convert.h"',
     ["ui/win.h:", ": platform/window/window_control.h: Qt outside "
      "platform/window, through platform/window/window_control.h -> "
      "platform/window/internal/qt_convert.h -> <Q"]),
    ("a .cpp file", "picture/extra.cpp", '#include "ui/win.h"',
     ["picture/extra.cpp:1: ui/win.h: ui is above picture"]),
    ("an .hpp file", "road/extra.hpp", "#include <QWidget>",
     ["road/extra.hpp:1: QWidget: Qt outside platform/window"]),
    ("an .inc file", "links/table.inc", '#include "picture/bitmap.h"',
     ["links/table.inc:1: picture/bitmap.h: picture is above links"]),
]


def left_out(folder, names):
    """What the copy leaves out: history, pictures, build trees."""
    top = os.path.abspath(folder) == source
    return [n for n in names if n in (".git", "testdata") or
            (top and n.startswith("build"))]


def run_check(tree):
    done = subprocess.run([sys.executable, check, tree], capture_output=True,
                          text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        tree = os.path.join(temp, "tree")
        shutil.copytree(source, tree, symlinks=True, ignore=left_out)
        code, report = run_check(tree)
        if code != 0:
            failures.append(f"the untouched tree fails:\n{report}")
        for what, name, lines, expected in BREAKS:
            path = os.path.join(tree, name)
            before = None
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    before = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(lines + "\n" + (before or ""))
            code, report = run_check(tree)
            if before is None:
                os.remove(path)
            else:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(before)
            missing = [e for e in expected if e not in report]
            if code == 0 or missing:
                failures.append(f"{what} ({name}): exit {code}, "
                                f"missing {missing} in:\n{report}")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"the check catches all {len(BREAKS)} breaks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
