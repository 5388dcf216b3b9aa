#!/usr/bin/env python3
"""Checks the include order written in docs/architecture.md.

Reads the layers from the fenced block under "## Layers" (bottom line first;
folders on one line are side by side and may not include each other), then
every C++ source of the project (.cc, .cpp, .h, .hpp, .inc and the like),
and fails on:
  - an include of a folder on the same line or a higher one, whether written
    from the project root, in angle brackets or relative to the including
    file (resolved as the compiler does: beside the file first),
  - a circle of files (a header and its source count as one file), except
    through the includes listed under "## Circles still to undo",
  - a Qt header outside platform/window, the tests that drive windows and
    their testing folders, included directly or through project headers.
Usage: check_layers.py [SOURCE_DIR]
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), ".."))
SKIP = {".git", "build", "testdata"}
SOURCE = (".cc", ".cpp", ".cxx", ".c", ".h", ".hh", ".hpp", ".hxx", ".inc",
          ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Qt's headers: <QWidget>, <QtWidgets/QWidget>, <QtWidgets/qwidget.h> and the
# file names under them, <qwidget.h>.
QT = re.compile(r"(Qt[A-Za-z]*/.*|Q[A-Za-z]*|q[a-z0-9_]+\.h)$")


def block_after(text, title):
    return text.split(title, 1)[1].split("```", 2)[1]


def read_layers(text):
    block = block_after(text, "## Layers")
    # The block reads top first, a "#" starting a remark; the list is
    # bottom first.
    layers = [line.split("#", 1)[0].split() for line in block.splitlines()]
    return [layer for layer in layers if layer][::-1]


def sources():
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP)
        for name in sorted(filenames):
            if name.endswith(SOURCE):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def folder_of(path, folders):
    """The longest layer folder holding `path`, or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or
                                              len(folder) > len(best)):
            best = folder
    return best


def is_window_test(path):
    # Tests that drive real widgets, and the helpers they share.
    return (path.endswith("_test.cc") or "/testing/" in path) and \
        path.split("/")[0] in ("platform", "ui", "app")


def may_see_qt(path, here):
    return here == "platform/window" or is_window_test(path)


def resolve(path, kind, name, folders):
    """The project file an include names, as a path from the root, or None
    for a library's header. Quotes look beside the including file first."""
    if kind == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if os.path.isfile(os.path.join(root, beside)):
            return beside
    named = os.path.normpath(name)
    if named.startswith(".."):
        return None
    if os.path.isfile(os.path.join(root, named)):
        return named
    if kind == '"' and folder_of(named, folders) is not None:
        return named  # generated, or missing: the compiler will say
    return None


def read_tolerated(text):
    """The includes that close a known circle, as (from, to) files."""
    pairs = set()
    for line in block_after(text, "## Circles still to undo").splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) == 3 and words[1] == "->":
            pairs.add((words[0], words[2]))
    return pairs


def read_includes(path, folders):
    """(line number, name as written, project file or None) of each include."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                kind, name = m.groups()
                found.append((number, name, resolve(path, kind, name,
                                                    folders)))
    return found


def qt_sources(includes):
    """For each file that reaches Qt, directly or through project headers,
    how: the Qt header it names, or 'file -> ... -> <QHeader>'."""
    how = {}
    for path, found in includes.items():
        for _, name, target in found:
            if target is None and QT.match(name):
                how[path] = f"<{name}>"
                break
    changed = True
    while changed:
        changed = False
        for path, found in includes.items():
            if path in how:
                continue
            for _, _, target in found:
                if target in how:
                    how[path] = f"{target} -> {how[target]}"
                    changed = True
                    break
    return how


def main():
    text = open(os.path.join(root, "docs", "architecture.md"),
                encoding="utf-8").read()
    layers = read_layers(text)
    tolerated = read_tolerated(text)
    rank = {folder: i for i, layer in enumerate(layers) for folder in layer}
    folders = list(rank)
    errors = []
    graph = {}
    includes = {}
    for path in sources():
        if folder_of(path, folders) is None:
            errors.append(f"{path}: in no layer of docs/architecture.md")
            continue
        includes[path] = read_includes(path, folders)
    qt = qt_sources(includes)
    for path, found in includes.items():
        here = folder_of(path, folders)
        unit = os.path.splitext(path)[0]
        for number, name, target in found:
            where = f"{path}:{number}: {name}"
            if target is None:
                if QT.match(name) and not may_see_qt(path, here):
                    errors.append(f"{where}: Qt outside platform/window")
                continue
            there = folder_of(target, folders)
            if there is None:
                errors.append(f"{where}: in no layer")
                continue
            if there != here and rank[there] >= rank[here]:
                side = "beside" if rank[there] == rank[here] else "above"
                errors.append(f"{where}: {there} is {side} {here}")
            # Where Qt comes in through a header: the first file on the way
            # that may see Qt is the door.
            if target in qt and not may_see_qt(path, here) and \
                    may_see_qt(target, there):
                errors.append(f"{where}: Qt outside platform/window, "
                              f"through {target} -> {qt[target]}")
            target_unit = os.path.splitext(target)[0]
            if target_unit != unit:
                graph.setdefault(unit, set()).add(target_unit)
    for edge in sorted(tolerated):
        if edge[1] in graph.get(edge[0], set()):
            graph[edge[0]].discard(edge[1])
        else:
            errors.append(f"{edge[0]} -> {edge[1]}: no longer included; "
                          "take it off the list of circles")
    errors += circles(graph)
    for error in errors:
        print(error)
    if errors:
        return 1
    print(f"{len(rank)} folders in {len(layers)} layers; includes point down")
    return 0


def circles(graph):
    """Every circle of files, each once, as 'a -> b -> a'."""
    found = []
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                found.append("circle of files: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


if __name__ == "__main__":
    sys.exit(main())
