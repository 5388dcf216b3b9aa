#!/usr/bin/env python3
"""Checks the include order written in docs/architecture.md.

Reads the layers from the fenced block under "## Layers" (bottom line first;
folders on one line are side by side and may not include each other), then
every C++ source of the project, and fails on:
  - an include of a folder on the same line or a higher one,
  - a circle of files (a header and its source count as one file), except
    through the includes listed under "## Circles still to undo",
  - a Qt header outside platform/window, the tests that drive windows and
    their testing folders.
Usage: check_layers.py [SOURCE_DIR]
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), ".."))
SKIP = {".git", "build", "testdata"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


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
            if name.endswith((".cc", ".h")):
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


def read_tolerated(text):
    """The includes that close a known circle, as (from, to) files."""
    pairs = set()
    for line in block_after(text, "## Circles still to undo").splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) == 3 and words[1] == "->":
            pairs.add((words[0], words[2]))
    return pairs


def main():
    text = open(os.path.join(root, "docs", "architecture.md"),
                encoding="utf-8").read()
    layers = read_layers(text)
    tolerated = read_tolerated(text)
    rank = {folder: i for i, layer in enumerate(layers) for folder in layer}
    folders = list(rank)
    errors = []
    graph = {}
    for path in sources():
        here = folder_of(path, folders)
        if here is None:
            errors.append(f"{path}: in no layer of docs/architecture.md")
            continue
        unit = os.path.splitext(path)[0]
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, name = m.groups()
                where = f"{path}:{number}: {name}"
                if kind == "<":
                    if re.match(r"Q[A-Za-z]*$", name.split("/")[-1]) and \
                            here != "platform/window" and \
                            not is_window_test(path):
                        errors.append(f"{where}: Qt outside platform/window")
                    continue
                there = folder_of(name, folders)
                if there is None:
                    if not os.path.exists(os.path.join(root, name)):
                        continue  # generated or a library's own header
                    errors.append(f"{where}: in no layer")
                    continue
                if there != here and rank[there] >= rank[here]:
                    side = "beside" if rank[there] == rank[here] else "above"
                    errors.append(f"{where}: {there} is {side} {here}")
                target = os.path.splitext(name)[0]
                if target != unit:
                    graph.setdefault(unit, set()).add(target)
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
