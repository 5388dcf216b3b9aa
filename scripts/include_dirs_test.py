#!/usr/bin/env python3
"""Compiles one-line files with the very flags a library's own source gets
(from the build's compile_commands.json): an include of a folder the library
does not link must not be found, and one of its own folder must compile, so
a failure cannot come from the flags themselves.

Usage: include_dirs_test.py BUILD_DIR [--gui]
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (source whose flags are taken, include, the header the compiler must miss
# or None for a file that compiles).
CASES = [
    ("picture/bitmap.cc", "picture/bitmap.h", None),
    ("picture/bitmap.cc", "ui/win.h", "ui/win.h"),
    ("picture/bitmap.cc", "road/resize.h", "road/resize.h"),
    ("jpeg/jpeg_codec.cc", "png/png.h", "png/png.h"),
    ("tools/convert.cc", "road/resize.h", None),
]
# The window layer keeps Qt to itself: its public headers compile in ui/,
# its internal ones do not, for want of Qt.
GUI_CASES = [
    ("ui/win.cc", "platform/window/window_control.h", None),
    ("ui/win.cc", "platform/window/internal/control_impl.h", "QObject"),
    ("tools/convert.cc", "app/scheme.h", "app/scheme.h"),
    ("app/scheme.cc", "tools/convert.h", "tools/convert.h"),
]
# Flags that name the object or its dependency file.
WITH_VALUE = {"-o", "-c", "-MF", "-MT", "-MQ"}
ALONE = {"-MD", "-MMD"}


def flags_of(entry):
    words = entry.get("arguments") or shlex.split(entry["command"])
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in WITH_VALUE:
            skip = True
        elif word not in ALONE:
            kept.append(word)
    return kept


def main():
    build = sys.argv[1]
    cases = CASES + (GUI_CASES if "--gui" in sys.argv[2:] else [])
    with open(os.path.join(build, "compile_commands.json"),
              encoding="utf-8") as f:
        database = json.load(f)
    by_source = {}
    for entry in database:
        by_source.setdefault(os.path.realpath(entry["file"]), entry)
    source_dir = os.path.realpath(os.path.join(os.path.dirname(__file__),
                                               ".."))
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        for number, (source, include, missing) in enumerate(cases):
            entry = by_source.get(os.path.join(source_dir, source))
            if entry is None:
                failures.append(f"{source}: not in the build")
                continue
            probe = os.path.join(temp, f"probe{number}.cc")
            with open(probe, "w", encoding="utf-8") as f:
                f.write(f'#include "{include}"\n')
            done = subprocess.run(flags_of(entry) + ["-fsyntax-only", probe],
                                  cwd=entry["directory"], capture_output=True,
                                  text=True)
            said = done.stdout + done.stderr
            case = f'{source} flags, #include "{include}"'
            if missing is None:
                if done.returncode != 0:
                    failures.append(f"{case}: does not compile:\n{said}")
            elif done.returncode == 0:
                failures.append(f"{case}: compiles, {missing} was found")
            elif not any(missing in line and ("No such file" in line or
                                              "not found" in line)
                         for line in said.splitlines()):
                failures.append(f"{case}: fails, but not for want of "
                                f"{missing}:\n{said}")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"{len(cases)} includes: found where linked, missed elsewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
