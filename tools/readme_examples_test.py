#!/usr/bin/env python3
"""The converter's examples in README.md, run as a newcomer runs them: each
command of the converter's section, as the README spells it, in a fresh
folder of sample pictures with the built program on PATH. The first run must
exit 0 and make outputs; a second run must make no new file and change none,
with the exit status the README gives for skipped outputs (0 or 3).

Usage: readme_examples_test.py PATH/TO/vistamorph-convert PATH/TO/README.md
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from convert_test import bmp_bytes, cjpeg, palette_pattern, pattern, \
    pcx_bytes, pnmtopng

PROGRAM = None
README = None

# Examples that need machines of their own run in their own tests.
NEEDS_HOSTS = ("--sshlogin", "sbatch", "srun")


def examples(readme):
    """The shell commands of the converter's section: the indented lines
    that start with the converter or with find, joined with their
    continuation lines (after a trailing backslash or pipe)."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## vistamorph-convert\n(.*?)^## ", text,
                        re.S | re.M).group(1)
    commands = []
    lines = section.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.startswith("    ") or \
                not re.match(r"(vistamorph-convert|find) ", line[4:]):
            continue
        command = line[4:]
        while re.search(r"(\\|\|)\s*$", command.split("  #")[0]) and \
                i < len(lines) and lines[i].startswith("    "):
            command += "\n" + lines[i][4:]
            i += 1
        commands.append(command)
    return commands


def make_samples(folder):
    """The pictures the examples name, small so that they run fast."""
    def write(name, data):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for i in range(3):
        write("photos/p%d.jpg" % i, cjpeg(pattern(48 + i, 36, seed=i), 90))
    write("photos/2024/trip.jpg", cjpeg(pattern(40, 30, seed=7), 90))
    write("pictures/a.bmp", bmp_bytes(pattern(30, 20, seed=3)))
    write("pictures/b.png", pnmtopng(pattern(25, 20, seed=4)))
    write("pictures/c.jpg", cjpeg(pattern(33, 21, seed=5), 90))
    write("big.pcx", pcx_bytes(*palette_pattern(40, 30, 20)[1:], 40, 30))
    write("screenshots/shot.png", pnmtopng(pattern(64, 40, seed=6)))
    write("screenshots/menu.png", pnmtopng(pattern(20, 50, seed=8)))
    for i in range(2):
        write("camera/img_%d.jpg" % i, cjpeg(pattern(40, 30, seed=10 + i), 90))


def snapshot(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


class ReadmeExamplesTest(unittest.TestCase):
    def test_the_readme_has_its_examples(self):
        found = examples(README)
        # A section rewritten past the extractor must not pass by running
        # nothing.
        self.assertGreaterEqual(len(found), 8, found)
        self.assertTrue(any("find photos" in c and "--files-from" in c
                            for c in found), found)

    def test_each_example_works_on_a_fresh_folder_and_reruns_as_a_no_op(self):
        env = dict(os.environ,
                   PATH=os.path.dirname(PROGRAM) + os.pathsep +
                   os.environ.get("PATH", ""))
        ran = 0
        for command in examples(README):
            if any(word in command for word in NEEDS_HOSTS):
                continue
            ran += 1
            with self.subTest(command=command):
                folder = tempfile.mkdtemp(prefix="vm-readme-")
                self.addCleanup(shutil.rmtree, folder)
                make_samples(folder)
                before = snapshot(folder)

                def run():
                    return subprocess.run(["/bin/bash", "-c", command],
                                          cwd=folder, env=env, timeout=120,
                                          capture_output=True, text=True)
                first = run()
                self.assertEqual((first.returncode, first.stderr), (0, ""))
                after = snapshot(folder)
                made = set(after) - set(before)
                self.assertTrue(made, "the example made no output")
                for name in made:
                    self.assertTrue(after[name], name + " is empty")
                second = run()
                self.assertIn(second.returncode, (0, 3), second.stderr)
                again = snapshot(folder)
                self.assertEqual(sorted(set(again) - set(after)), [],
                                 "the rerun made new files")
                self.assertEqual(again, after, "the rerun changed files")
                # Every line of a rerun says why a file was left alone.
                for line in second.stderr.splitlines():
                    self.assertRegex(line, r": (output exists|skipped: the "
                                     r"output of)")
        self.assertGreaterEqual(ran, 8)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    README = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
