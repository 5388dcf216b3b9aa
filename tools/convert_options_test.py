#!/usr/bin/env python3
"""vistamorph-convert's sizing, naming, input and picture options, run as a
user runs them: sizes and modes, --shrink-only, --name, -r, --files-from,
--keep-date, --auto-orient, --keep-metadata and --shrink-on-load.

Usage: convert_options_test.py PATH/TO/vistamorph-convert

Expected pixels come from the picture written here (BMP inputs), from djpeg
(JPEG inputs) and, for the orientation fixtures, are checked with Pillow.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import unittest

from PIL import Image, ImageOps

import convert_test
from convert_test import (bmp_bytes, cjpeg, djpeg, pattern, ppm_bytes,
                          read_bmp24, read_ppm, stretch)

PROGRAM = None  # set from the command line

# Stands in for ssh: a host is a folder under $FAKE_HOSTS, and the command
# runs there as a remote shell would run it. Options may stand before and
# after the host, as ssh takes them. sshd gives every session the login shell
# in SHELL, and GNU Parallel's worker runs the job with it: without it the job
# silently does not run, so it is set here whatever the caller's environment.
FAKE_SSH = """#!/bin/sh
host=
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    -l|-p|-o|-S|-i|-F) shift 2 ;;
    -*) shift ;;
    *) [ -n "$host" ] && break; host=$1; shift ;;
  esac
done
SHELL=/bin/sh; export SHELL
echo "$host $*" >> "$FAKE_HOSTS/log"
mkdir -p "$FAKE_HOSTS/$host" && cd "$FAKE_HOSTS/$host" && exec /bin/sh -c "$*"
"""


def crop(picture, x, y, width, height):
    _, _, rows = picture
    return (width, height, [row[x:x + width] for row in rows[y:y + height]])


def blocks(columns, rows, size=8):
    """A picture of flat size x size blocks, each of its own colour: a
    4:4:4 JPEG of it decodes to the same pixels however it is turned."""
    colours = [[((i * 71 + j * 23) % 200 + 30, (i * 37 + j * 101) % 200 + 30,
                 (i * 13 + j * 59) % 200 + 30) for i in range(columns)]
               for j in range(rows)]
    return (columns * size, rows * size,
            [[colours[y // size][x // size] for x in range(columns * size)]
             for y in range(rows * size)])


def stored_for(picture, orientation):
    """The pixels a camera stores for an upright picture with this EXIF
    orientation: turning them by the tag gives the picture back."""
    w, h, rows = picture
    def at(x, y):
        return rows[y][x]
    if orientation in (1, 2, 3, 4):
        sw, sh = w, h
        pick = {1: lambda x, y: at(x, y),
                2: lambda x, y: at(w - 1 - x, y),
                3: lambda x, y: at(w - 1 - x, h - 1 - y),
                4: lambda x, y: at(x, h - 1 - y)}[orientation]
    else:
        sw, sh = h, w
        # Stored (x, y) shows upright (u, v): the inverse of the turn.
        pick = {5: lambda x, y: at(y, x),
                6: lambda x, y: at(w - 1 - y, x),
                7: lambda x, y: at(w - 1 - y, h - 1 - x),
                8: lambda x, y: at(y, h - 1 - x)}[orientation]
    return (sw, sh, [[pick(x, y) for x in range(sw)] for y in range(sh)])


def exif_segment(orientation, big_endian=False, extra=b""):
    """APP1 data: "Exif\\0\\0" and a TIFF header with one directory entry."""
    order = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", 1)
    tiff += struct.pack(order + "HHIHH", 0x0112, 3, 1, orientation, 0)
    tiff += struct.pack(order + "I", 0) + extra
    return b"Exif\0\0" + tiff


def with_segment(jpeg, marker, data):
    """The JPEG with a marker segment put right after its SOI."""
    assert jpeg[:2] == b"\xff\xd8"
    return (jpeg[:2] + bytes((0xFF, marker)) + struct.pack(">H", len(data) + 2)
            + data + jpeg[2:])


def cjpeg444(picture, quality=95):
    return subprocess.run(["cjpeg", "-quality", str(quality), "-sample",
                           "1x1"], input=ppm_bytes(picture),
                          capture_output=True, check=True).stdout


def segments(jpeg):
    """(marker, data) of the segments before the first scan."""
    found = []
    at = 2
    while at + 4 <= len(jpeg) and jpeg[at] == 0xFF:
        marker = jpeg[at + 1]
        if marker == 0xDA:
            break
        length, = struct.unpack(">H", jpeg[at + 2:at + 4])
        found.append((marker, jpeg[at + 4:at + 2 + length]))
        at += 2 + length
    return found


class OptionsTest(convert_test.ConvertTest):
    """Shares the fixture of the converter's own tests, not their tests."""

    def run_program(self, *args, stdin=None):
        return subprocess.run([PROGRAM, *args], capture_output=True,
                              cwd=self.dir, timeout=120, input=stdin,
                              text=stdin is None or isinstance(stdin, str))

    def ok(self, *args, stdin=None):
        result = self.run_program(*args, stdin=stdin)
        self.assertEqual((result.returncode, result.stderr),
                         (0, "" if stdin is None or isinstance(stdin, str)
                          else b""), args)
        return result

    def usage_error(self, args, message):
        result = self.run_program(*args)
        self.assertEqual(result.returncode, 2, args)
        self.assertTrue(result.stderr.startswith("vistamorph-convert: " +
                                                 message), result.stderr)

    # ------------------------------------------------------------ sizes
    def test_size_forms_and_modes_give_the_sampled_part(self):
        wide = pattern(40, 30, seed=1)
        tall = pattern(30, 40, seed=2)
        odd = pattern(30, 11, seed=3)
        self.write("wide.bmp", bmp_bytes(wide))
        self.write("tall.bmp", bmp_bytes(tall))
        self.write("odd.bmp", bmp_bytes(odd))
        palette, colours, indices = convert_test.palette_pattern(40, 30, 50)
        self.write("palette.bmp", bmp_bytes(palette, colours, indices))
        # input, options, output size, the part of the input it shows
        cases = [
            ("wide", ["-s", "20x"], (20, 15), None),
            ("wide", ["-s", "x10"], (13, 10), None),  # 13.33
            ("odd", ["-s", "15x"], (15, 6), None),  # 5.5 rounds up
            ("odd", ["-s", "x1"], (3, 1), None),  # 2.73
            ("odd", ["-s", "1x"], (1, 1), None),  # 0.37, at least 1
            ("wide", ["-s", "50%"], (20, 15), None),
            ("wide", ["-s", "33%"], (13, 10), None),  # 13.2 and 9.9
            ("odd", ["-s", "5%"], (2, 1), None),  # 1.5 and 0.55
            ("wide", ["-s", "250%"], (100, 75), None),
            ("wide", ["-s", "20x20", "--mode", "stretch"], (20, 20), None),
            ("wide", ["-s", "20x20", "--mode", "fit"], (20, 15), None),
            ("tall", ["-s", "20x20", "--mode", "fit"], (15, 20), None),
            ("odd", ["-s", "100x100", "--mode", "fit"], (100, 37), None),
            ("wide", ["-s", "20x20", "--mode", "fill"], (20, 20),
             (5, 0, 30, 30)),
            ("tall", ["-s", "20x20", "--mode=fill"], (20, 20),
             (0, 5, 30, 30)),
            ("odd", ["-s", "10x10", "--mode", "fill"], (10, 10),
             (9, 0, 11, 11)),
            ("wide", ["-s", "40x10", "--mode", "fill"], (40, 10),
             (0, 10, 40, 10)),
            ("palette", ["-s", "20x20", "--mode", "fill"], (20, 20),
             (5, 0, 30, 30)),
            ("palette", ["-s", "20x20", "--mode", "fit"], (20, 15), None),
            # --shrink-only: within the size on the side that decides, the
            # picture keeps its own size.
            ("wide", ["-s", "600x400", "--shrink-only"], (40, 30), None),
            ("wide", ["-s", "20x400", "--shrink-only"], (20, 400), None),
            ("wide", ["-s", "100x10", "--mode", "fit", "--shrink-only"],
             (13, 10), None),
            ("wide", ["-s", "100x35", "--mode", "fit", "--shrink-only"],
             (40, 30), None),
            ("wide", ["-s", "10x100", "--mode", "fill", "--shrink-only"],
             (40, 30), None),
            ("wide", ["-s", "20x20", "--mode", "fill", "--shrink-only"],
             (20, 20), (5, 0, 30, 30)),
            ("wide", ["-s", "x30", "--shrink-only"], (40, 30), None),
            ("wide", ["-s", "100%", "--shrink-only"], (40, 30), None),
            ("wide", ["-s", "150%", "--shrink-only"], (40, 30), None),
            ("wide", ["-s", "50%", "--shrink-only"], (20, 15), None),
        ]
        pictures = {"wide": wide, "tall": tall, "odd": odd,
                    "palette": palette}
        for name, args, size, part in cases:
            with self.subTest(input=name, args=args):
                self.ok("-f", "bmp", "-o", "out.bmp", "--force", *args,
                        name + ".bmp")
                source = pictures[name]
                if part:
                    source = crop(source, *part)
                self.assertEqual(read_bmp24(self.read("out.bmp")),
                                 stretch(source, *size))

    def test_new_size_forms_name_their_outputs_by_the_size_made(self):
        self.write("p.bmp", bmp_bytes(pattern(40, 30)))
        jpeg = cjpeg(pattern(40, 30), 90)
        self.write("p.jpg", jpeg)
        self.ok("-s", "20x", "p.bmp")
        self.ok("-s", "x15", "--mode", "fit", "-f", "bmp", "p.jpg")
        self.ok("-s", "25%", "p.bmp")
        self.assertEqual(self.files(), {"p.bmp", "p.jpg", "p-20x15.jpg",
                                        "p-20x15.bmp", "p-10x8.jpg"})
        # A JPEG output of a sized picture is cjpeg's bytes of its pixels:
        # nothing but the size differs from the plain road.
        self.assertEqual(self.read("p-20x15.jpg"),
                         cjpeg(stretch(pattern(40, 30), 20, 15), 70))
        # Named once decoded, and still never replaced without --force.
        old = self.read("p-10x8.jpg")
        self.write("p-20x15.jpg", b"keep me")
        result = self.run_program("-s", "20x", "-j", "2", "p.bmp", "p.jpg")
        self.assertEqual(result.returncode, 1, "one skipped, one failed")
        self.assertEqual(result.stderr.splitlines(), [
            "vistamorph-convert: p.bmp: output exists (use --force)",
            "vistamorph-convert: p.jpg: same output 'p-{w}x{h}.jpg' as p.bmp"])
        self.assertEqual(self.read("p-20x15.jpg"), b"keep me")
        self.ok("-s", "25%", "--force", "p.bmp")
        self.assertEqual(self.read("p-10x8.jpg"), old)
        # A JPEG's output is named from its header: a rerun that finds it
        # decodes nothing, here a picture too big to hold.
        big = bytearray(jpeg)
        sof = big.index(b"\xff\xc0")
        big[sof + 5:sof + 9] = struct.pack(">HH", 60000, 60000)
        self.write("big.jpg", bytes(big))
        args = ["-s", "100x100", "--mode", "fit", "big.jpg"]
        result = self.run_program(*args)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("exists", result.stderr)
        self.write("big-100x100.jpg", b"done before")
        result = self.run_program(*args)
        self.assertEqual((result.returncode, result.stderr), (
            3, "vistamorph-convert: big.jpg: output exists (use --force)\n"))

    def test_a_derived_side_too_long_fails_that_file_only(self):
        self.write("thin.bmp", bmp_bytes(pattern(100, 1)))
        self.write("p.bmp", bmp_bytes(pattern(4, 3)))
        result = self.run_program("-s", "x1000", "thin.bmp", "p.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "vistamorph-convert: thin.bmp: the "
                         "output would be over 65500 pixels a side\n")
        self.assertEqual(self.files(), {"thin.bmp", "p.bmp",
                                        "p-1333x1000.jpg"})

    def test_usage_errors_of_the_new_options(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        cases = [
            (["-s", "x", "a.bmp"], "invalid size 'x'"),
            (["-s", "0x", "a.bmp"], "invalid size '0x'"),
            (["-s", "x65501", "a.bmp"], "invalid size 'x65501'"),
            (["-s", "0%", "a.bmp"], "invalid size '0%'"),
            (["-s", "1001%", "a.bmp"], "invalid size '1001%'"),
            (["-s", "5%x", "a.bmp"], "invalid size '5%x'"),
            (["-s", "50x50%", "a.bmp"], "invalid size '50x50%'"),
            (["--mode", "crop", "a.bmp"], "invalid mode 'crop'"),
            (["--mode", "fit\n", "a.bmp"], "invalid mode 'fit'$'\\n' ("),
            (["--name", "", "a.bmp"], "invalid name pattern '': empty"),
            (["--name", "{nom}", "a.bmp"],
             "invalid name pattern '{nom}': unknown field '{nom}'"),
            (["--name", "a{b", "a.bmp"], "invalid name pattern 'a{b': a '{'"),
            (["--name", "{\033[2J}", "a.bmp"],
             "invalid name pattern '{'$'\\033''[2J}': unknown field "
             "'{'$'\\033''[2J}'\n"),
            (["--name", "a}b", "a.bmp"], "invalid name pattern 'a}b': a '}'"),
            (["--name", "{dir}/", "a.bmp"],
             "invalid name pattern '{dir}/': it names a folder"),
            (["-0", "a.bmp"], "-0 needs --files-from"),
            (["--files-from", "", "a.bmp"],
             "option '--files-from' needs a file name"),
            (["-o", "x.jpg", "--name", "{name}", "a.bmp"],
             "-o and --name exclude each other"),
            (["--shrink-only=1", "a.bmp"],
             "option '--shrink-only' takes no value"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.usage_error(args, message)
        self.assertEqual(self.files(), {"a.bmp"})

    def test_help_states_rounding_and_what_the_options_change(self):
        text = self.run_program("--help").stdout
        for words in ("rounded to the nearest", "halves up",
                      "500x167", "never copied byte for byte",
                      "smoother", "no longer identical",
                      "{name}-{w}x{h}", "3 when none failed"):
            self.assertIn(words, " ".join(text.split()))

    # ------------------------------------------------------------ names
    def test_name_patterns(self):
        self.write("in.d/p.bmp", bmp_bytes(pattern(40, 30)))
        os.mkdir(self.path("out"))
        cases = [
            (["--name", "{name}_small"], {"in.d/p_small.jpg"}),
            (["--name", "{name}.{ext}", "-f", "bmp", "-d", "out"],
             {"out/p.bmp"}),
            (["--name", "{{{name}}}-{w}-{h}", "-s", "20x"],
             {"in.d/{p}-20-15.jpg"}),
            (["--name", "{dir}/{name}", "-d", "out"], {"out/in.d/p.jpg"}),
            (["--name", "{ext}-{name}.JPEG"], {"in.d/jpg-p.JPEG"}),
            (["--name", "sub/{name}-{w}", "-s", "10x10", "--mode", "fit"],
             {"in.d/sub/p-10.jpg"}),
        ]
        for args, outputs in cases:
            with self.subTest(args=args):
                if any("sub/" in a for a in args):
                    os.makedirs(self.path("in.d/sub"), exist_ok=True)
                before = self.files()
                self.ok(*args, "in.d/p.bmp")
                self.assertEqual(self.files() - before, outputs)
                for name in outputs:
                    os.remove(self.path(name))

    def test_names_never_meet_inputs_or_each_other(self):
        self.write("a/p.bmp", bmp_bytes(pattern(40, 30)))
        self.write("b/p.bmp", bmp_bytes(pattern(40, 30, seed=4)))
        self.write("c/q.bmp", bmp_bytes(pattern(20, 20)))
        os.mkdir(self.path("out"))
        # Known before anything runs.
        result = self.run_program("-d", "out", "--name", "{name}", "a/p.bmp",
                                  "b/p.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "vistamorph-convert: b/p.bmp: same "
                         "output out/p.jpg as a/p.bmp\n")
        # A size in the name: the pattern form already meets.
        result = self.run_program("-d", "out", "--name", "x{w}", "-s", "50%",
                                  "a/p.bmp", "c/q.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "vistamorph-convert: c/q.bmp: same "
                         "output 'out/x{w}.jpg' as a/p.bmp\n")
        # Known only once the size is: the name an input has.
        self.write("a/p20.bmp", bmp_bytes(pattern(3, 3)))
        result = self.run_program("--force", "-f", "bmp", "-s", "50%",
                                  "-d", "out", "--name", "../a/{name}{w}",
                                  "a/p.bmp", "a/p20.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "vistamorph-convert: a/p.bmp: output "
                         "out/../a/p20.bmp would replace the input a/p20.bmp"
                         "\n")
        self.assertEqual(self.read("a/p20.bmp"), bmp_bytes(pattern(3, 3)))
        self.assertTrue(os.path.exists(self.path("a/p202.bmp")))
        # Known only then, in a folder the name makes: the second is refused
        # even with --force, whichever folder existed when each was named.
        self.write("a/p2.bmp", bmp_bytes(pattern(2, 2)))
        self.write("a/p.bmp", bmp_bytes(pattern(42, 30)))
        for force in ([], ["--force"]):
            with self.subTest(force=force):
                shutil.rmtree(self.path("out"))
                os.mkdir(self.path("out"))
                result = self.run_program(*force, "-j", "1", "-s", "50%",
                                          "-d", "out", "--name",
                                          "{name}{w}\n/x", "a/p.bmp",
                                          "a/p2.bmp")
                self.assertEqual((result.returncode, result.stderr), (
                    1, "vistamorph-convert: a/p2.bmp: same output "
                    "'out/p21'$'\\n''/x.jpg' as a/p.bmp\n"))
                self.assertEqual(self.read("out/p21\n/x.jpg"),
                                 cjpeg(stretch(pattern(42, 30), 21, 15), 70))

    # ------------------------------------------------------------ inputs
    def make_tree(self):
        jpeg = cjpeg(pattern(16, 16), 90)
        self.write("photos/a.jpg", jpeg)
        self.write("photos/notes.txt", b"not a picture")
        self.write("photos/2024/b.BMP", bmp_bytes(pattern(8, 8)))
        self.write("photos/2024/deep/c.jpeg", jpeg)
        self.write("photos/2024/deep/scan.xcf", b"gimp xcf v011")
        self.write("elsewhere/d.jpg", jpeg)
        self.write("single/e.jpg", jpeg)
        os.symlink("../elsewhere", self.path("photos/link"))

    def test_recursive_walks_rebuild_the_tree(self):
        self.make_tree()
        os.mkdir(self.path("out"))
        before = self.files()
        self.ok("-r", "-d", "out", "photos")
        self.assertEqual(self.files() - before, {
            "out/photos/a.jpg", "out/photos/2024/b.jpg",
            "out/photos/2024/deep/c.jpg"}, "links to folders not followed")
        # Beside each input without -d; a folder "." gives no name of its
        # own, and files named beside folders are taken as they are.
        self.ok("-r", "-s", "4x4", "photos/2024", "elsewhere/d.jpg")
        self.assertEqual(self.files() - before - {
            "out/photos/a.jpg", "out/photos/2024/b.jpg",
            "out/photos/2024/deep/c.jpg"}, {
            "photos/2024/b-4x4.jpg", "photos/2024/deep/c-4x4.jpg",
            "elsewhere/d-4x4.jpg"})
        os.mkdir(self.path("out2"))
        result = subprocess.run([PROGRAM, "-r", "-d", "../out2", "."],
                                cwd=self.path("photos"), capture_output=True,
                                text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(
            {n for n in self.files() if n.startswith("out2/")},
            {"out2/a.jpg", "out2/2024/b.jpg", "out2/2024/deep/c.jpg",
             "out2/2024/b-4x4.jpg", "out2/2024/deep/c-4x4.jpg"})
        # A rerun skips all of it and says so.
        result = self.run_program("-r", "-d", "out", "photos")
        self.assertEqual(result.returncode, 3)
        self.assertEqual(len(result.stderr.splitlines()), 3)
        self.assertIn("photos/a.jpg: output exists (use --force)",
                      result.stderr)
        self.ok("-r", "-d", "out", "--force", "photos")
        # Without -r a folder stays an error; -o takes no walk of many.
        result = self.run_program("photos")
        self.assertEqual((result.returncode, result.stderr),
                         (1, "vistamorph-convert: photos: is a folder\n"))
        self.usage_error(["-r", "-o", "x.jpg", "photos"],
                         "-o takes exactly one input file")
        self.ok("-r", "-o", "one.jpg", "single")
        self.assertTrue(os.path.exists(self.path("one.jpg")))

    def test_an_unreadable_folder_is_reported_and_the_rest_done(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every folder")
        self.make_tree()
        os.chmod(self.path("photos/2024"), 0)
        try:
            result = self.run_program("-r", "photos")
        finally:
            os.chmod(self.path("photos/2024"), 0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn("photos/2024: cannot read the folder: Permission "
                      "denied", result.stderr)
        self.assertTrue(os.path.exists(self.path("photos/a-600x400.jpg")))

    def test_files_from_a_list_or_standard_input(self):
        jpeg = cjpeg(pattern(16, 16), 90)
        odd = ["new\nline.jpg", "sp ace.jpg", "-dash.jpg", "ü.jpg"]
        for name in odd:
            self.write(name, jpeg)
        os.mkdir(self.path("out"))
        self.write("list", b"sp ace.jpg\n\n-dash.jpg\n")
        self.ok("--files-from", "list", "-d", "out", "ü.jpg")
        self.assertEqual(set(os.listdir(self.path("out"))),
                         {"sp ace.jpg", "-dash.jpg", "ü.jpg"})
        # find -print0 into standard input: any name at all.
        found = subprocess.run(["find", ".", "-maxdepth", "1", "-name", "*.jpg",
                                "-print0"],
                               cwd=self.dir, capture_output=True,
                               check=True).stdout
        result = self.run_program("-0", "--files-from", "-", "-d", "out",
                                  "--force", stdin=found)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(set(os.listdir(self.path("out"))),
                         {n for n in odd})
        # An empty list is nothing to do; a list that cannot be read stops
        # the run before anything is touched.
        result = self.run_program("--files-from", "-", stdin="")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        result = self.run_program("--files-from", "missing", "ü.jpg")
        self.assertEqual((result.returncode, result.stderr), (
            2, "vistamorph-convert: cannot read the file list 'missing': "
            "No such file or directory\n"))
        result = self.run_program("--files-from", "new\nline")
        self.assertEqual(result.stderr, "vistamorph-convert: cannot read the "
                         "file list 'new'$'\\n''line': No such file or "
                         "directory\n")
        self.assertFalse(os.path.exists(self.path("ü-600x400.jpg")))
        self.write("two", b"sp ace.jpg\n-dash.jpg\n")
        self.usage_error(["--files-from", "two", "-o", "x.jpg"],
                         "-o takes exactly one input file")

    def test_keep_date(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        os.utime(self.path("a.bmp"), ns=(1_500_000_000_123_456_789,
                                         1_400_000_000_987_654_321))
        self.ok("--keep-date", "a.bmp", "-f", "bmp")
        self.assertEqual(os.stat(self.path("a-600x400.bmp")).st_mtime_ns,
                         1_400_000_000_987_654_321)
        self.ok("a.bmp")
        self.assertNotEqual(os.stat(self.path("a-600x400.jpg")).st_mtime_ns,
                            1_400_000_000_987_654_321)


    # ------------------------------------------------------------ pictures
    def test_auto_orient_turns_all_eight_orientations_alike(self):
        upright = blocks(5, 3)  # 40x24
        decoded = djpeg(cjpeg444(upright))
        names = []
        for k in range(1, 9):
            stored = stored_for(upright, k)
            plain = cjpeg444(stored)
            # The fixture: flat blocks decode the same however they lie,
            # and Pillow turns the file back into the upright picture.
            self.assertEqual(djpeg(plain), stored_for(decoded, k))
            jpeg = with_segment(plain, 0xE1, exif_segment(k, k % 2 == 0))
            turned = ImageOps.exif_transpose(Image.open(io.BytesIO(jpeg)))
            self.assertEqual(list(turned.convert("RGB").getdata()),
                             [p for row in decoded[2] for p in row])
            names.append(self.write("o%d.jpg" % k, jpeg))
        self.ok("--auto-orient", "-f", "bmp", "-s", "40x24", *names)
        for k in range(1, 9):
            with self.subTest(orientation=k):
                self.assertEqual(read_bmp24(self.read("o%d-40x24.bmp" % k)),
                                 decoded)
        # Sized by the turned picture, and the same bytes every way.
        for args, size in ((["-s", "20x20", "--mode", "fit"], "20x12"),
                           (["-s", "10x10", "--mode", "fill"], "10x10"),
                           (["-s", "x6"], "10x6"),
                           (["-s", "20%", "--shrink-on-load"], "8x5")):
            with self.subTest(args=args):
                self.ok("--auto-orient", *args, *names)
                outputs = {self.read("o%d-%s.jpg" % (k, size))
                           for k in range(1, 9)}
                self.assertEqual(len(outputs), 1)
        # Without the option the stored pixels are taken as they are.
        self.ok("-f", "bmp", "-s", "24x40", "o6.jpg")
        self.assertEqual(read_bmp24(self.read("o6-24x40.bmp")),
                         stored_for(decoded, 6))
        # A gray JPEG decodes to a palette picture: turned all the same.
        gray = subprocess.run(["cjpeg", "-grayscale"],
                              input=ppm_bytes(pattern(24, 40)),
                              capture_output=True, check=True).stdout
        for k in (3, 6, 7):
            self.write("g%d.jpg" % k,
                       with_segment(gray, 0xE1, exif_segment(k)))
            self.ok("-f", "bmp", "-s", "24x40", "-o", "plain.bmp", "--force",
                    "g%d.jpg" % k)
            size = "24x40" if k < 5 else "40x24"
            self.ok("--auto-orient", "-f", "bmp", "-s", size, "g%d.jpg" % k)
            # Turning the stored pixels by the tag is undoing stored_for.
            plain = read_bmp24(self.read("plain.bmp"))
            w, h = (24, 40) if k < 5 else (40, 24)
            upright = [[None] * w for _ in range(h)]
            # Which upright pixel each stored pixel shows.
            _, _, mapping = stored_for(
                (w, h, [[(x, y) for x in range(w)] for y in range(h)]), k)
            for y, row in enumerate(mapping):
                for x, (u, v) in enumerate(row):
                    upright[v][u] = plain[2][y][x]
            with self.subTest(gray_orientation=k):
                self.assertEqual(read_bmp24(self.read("g%d-%s.bmp" %
                                                      (k, size))),
                                 (w, h, upright))

    def test_malformed_exif_is_ignored(self):
        upright = blocks(5, 3)
        stored = stored_for(upright, 6)
        plain = cjpeg444(stored)
        good = exif_segment(6)
        cases = {
            "cut short": good[:14],
            "byte order": b"Exif\0\0XX" + good[8:],
            "magic": good[:8] + b"\x2b\x00" + good[10:],
            "directory past the end": good[:10] + b"\xff\xff\0\0" + good[14:],
            "directory inside the header": good[:10] + b"\x04\0\0\0" +
            good[14:],
            "too many entries": good[:14] + b"\xff\x00" + good[16:],
            "value 0": exif_segment(0),
            "value 9": exif_segment(9),
            "type long": good[:18] + b"\x04\x00" + good[20:],
            "count 2": good[:20] + b"\x02\0\0\0" + good[24:],
            "not EXIF": b"http://ns.adobe.com/xap/1.0/\0" + good[6:],
        }
        names = []
        for i, (case, segment) in enumerate(cases.items()):
            names.append(self.write("m%d.jpg" % i,
                                    with_segment(plain, 0xE1, segment)))
        self.ok("--auto-orient", "-f", "bmp", "-s", "24x40", *names)
        for i, case in enumerate(cases):
            with self.subTest(case=case):
                self.assertEqual(read_bmp24(self.read("m%d-24x40.bmp" % i)),
                                 djpeg(plain))
        # After the JFIF segment, and big-endian, it still counts.
        at = 4 + struct.unpack(">H", plain[4:6])[0]
        late = plain[:at] + b"\xff\xe1" + struct.pack(
            ">H", len(exif_segment(6, True)) + 2) + exif_segment(6, True) + \
            plain[at:]
        self.write("late.jpg", late)
        self.ok("--auto-orient", "-f", "bmp", "-s", "40x24", "late.jpg")
        self.assertEqual(read_bmp24(self.read("late-40x24.bmp")),
                         djpeg(cjpeg444(upright)))

    def test_keep_metadata_copies_the_profile_and_exif(self):
        upright = blocks(5, 3)
        profile = bytes((i * 7 + i // 256) % 256 for i in range(70000))
        plain = cjpeg444(stored_for(upright, 6))
        exif = exif_segment(6, extra=b"camera notes")
        jpeg = with_segment(plain, 0xE1, exif)
        # The chunks stored last first: libjpeg orders them by number.
        for seq, start in enumerate(range(0, len(profile), 65519)):
            chunk = profile[start:start + 65519]
            jpeg = with_segment(jpeg, 0xE2, b"ICC_PROFILE\0" +
                                bytes((seq + 1, 2)) + chunk)
        self.write("p.jpg", jpeg)
        self.write("b.bmp", bmp_bytes(self.picture))
        os.mkdir(self.path("kept"))
        os.mkdir(self.path("turned"))
        os.mkdir(self.path("plain"))
        self.ok("--keep-metadata", "-d", "kept", "p.jpg", "b.bmp")
        self.ok("--keep-metadata", "--auto-orient", "-d", "turned", "p.jpg")
        self.ok("-d", "plain", "p.jpg")
        kept = self.read("kept/p.jpg")
        turned = self.read("turned/p.jpg")
        self.assertEqual(Image.open(io.BytesIO(kept)).info["icc_profile"],
                         profile)
        self.assertEqual(Image.open(io.BytesIO(turned)).info["icc_profile"],
                         profile)
        app1 = [d for m, d in segments(kept) if m == 0xE1]
        self.assertEqual(app1, [exif])
        self.assertEqual(Image.open(io.BytesIO(kept)).getexif()[0x0112], 6)
        app1 = [d for m, d in segments(turned) if m == 0xE1]
        self.assertEqual(len(app1), 1)
        self.assertEqual(Image.open(io.BytesIO(turned)).getexif()[0x0112], 1)
        self.assertTrue(app1[0].endswith(b"camera notes"))
        # The pixels are the plain road's; without the option, and from a
        # BMP, no metadata at all.
        self.assertEqual(djpeg(kept), djpeg(self.read("plain/p.jpg")))
        for name in ("plain/p.jpg", "kept/b.jpg"):
            self.assertEqual([m for m, _ in segments(self.read(name))
                              if m in (0xE1, 0xE2)], [], name)

    def test_shrink_on_load_samples_djpegs_scaled_decode(self):
        source = pattern(201, 121, seed=7)
        jpeg = cjpeg(source, 92)
        self.write("s.jpg", jpeg)
        scaled = {d: read_ppm(subprocess.run(
            ["djpeg", "-scale", "1/%d" % d, "-ppm"], input=jpeg,
            capture_output=True, check=True).stdout) for d in (1, 2, 4, 8)}
        self.assertEqual(scaled[4][:2], (51, 31))
        # options, the scale it must use, the part of the scaled picture
        cases = [
            (["-s", "50x30"], 4, None),
            (["-s", "25x15"], 8, None),
            (["-s", "24x14"], 8, None),
            (["-s", "100x60"], 2, None),
            (["-s", "101x60"], 1, None),
            (["-s", "100x"], 2, None),
            # The whole height: 121 rows decode to 31 at 1/4.
            (["-s", "30x30", "--mode", "fill"], 4, (10, 0, 30, 31)),
            (["-s", "10%"], 8, None),
        ]
        for args, d, part in cases:
            with self.subTest(args=args):
                self.ok("--shrink-on-load", "-f", "bmp", "-o", "out.bmp",
                        "--force", *args, "s.jpg")
                out = read_bmp24(self.read("out.bmp"))
                picture = crop(scaled[d], *part) if part else scaled[d]
                self.assertEqual(out, stretch(picture, out[0], out[1]))
        # Without a scale to take, the bytes are the plain road's.
        self.ok("--shrink-on-load", "-s", "150x90", "-o", "a.jpg", "s.jpg")
        self.ok("-s", "150x90", "-o", "b.jpg", "s.jpg")
        self.assertEqual(self.read("a.jpg"), self.read("b.jpg"))
        # Other pictures go the plain road.
        self.write("b.bmp", bmp_bytes(self.picture))
        self.ok("--shrink-on-load", "-s", "5x4", "-o", "c.jpg", "b.bmp")
        self.ok("-s", "5x4", "-o", "d.jpg", "b.bmp")
        self.assertEqual(self.read("c.jpg"), self.read("d.jpg"))


    # ------------------------------------------------------------ many hosts
    def test_gnu_parallel_over_two_hosts_that_are_folders(self):
        for i in range(6):
            self.write("photos/p%d.jpg" % i, cjpeg(pattern(40, 30, seed=i), 90))
        hosts = self.path("hosts")
        os.mkdir(hosts)
        ssh = self.write("ssh", FAKE_SSH.encode())
        os.chmod(ssh, 0o755)
        env = dict(os.environ, HOME=self.dir, FAKE_HOSTS=hosts)
        names = "".join("photos/p%d.jpg\n" % i for i in range(6))

        def parallel(*args):
            return subprocess.run(
                ["parallel", "--will-cite", *args, PROGRAM, "-s", "20x15",
                 "-j", "1", "{}"], input=names, capture_output=True,
                text=True, cwd=self.dir, env=env, timeout=300)

        # One job at a time on each host: with two, one job's clean-up may
        # remove a folder that the other is just creating (GNU Parallel's
        # own race, rare but seen here on a busy machine).
        remote = ["--ssh", ssh, "--sshlogin", "1/host1,1/host2",
                  "--transferfile", "{}", "--return", "{.}-20x15.jpg",
                  "--cleanup", "--joblog", "jobs.log"]
        result = parallel(*remote)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        for i in range(6):
            self.assertEqual(self.read("photos/p%d-20x15.jpg" % i),
                             cjpeg(stretch(djpeg(self.read(
                                 "photos/p%d.jpg" % i)), 20, 15), 70))
        with open(os.path.join(hosts, "log")) as f:
            log = f.read()
        for host in ("host1", "host2"):
            self.assertIn(host + " cd ././photos; rsync --server --sender",
                          log, "each host converted and returned some")
        left = [os.path.join(r, n) for r, _, ns in os.walk(hosts) for n in ns
                if n != "log"]
        self.assertEqual(left, [], "--cleanup left the hosts empty")
        # A rerun with the joblog starts nothing.
        before = len(log)
        result = parallel("--resume", *remote)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(os.path.join(hosts, "log")) as f:
            self.assertEqual(len(f.read()), before)
        # On this machine the converter itself skips, with its own status.
        os.remove(self.path("photos/p4-20x15.jpg"))
        result = parallel("-S", ":", "--joblog", "local.log")
        self.assertEqual(result.returncode, 5, "jobs that did not exit 0")
        self.assertEqual(sorted(result.stderr.splitlines()), [
            "vistamorph-convert: photos/p%d.jpg: output exists (use --force)"
            % i for i in (0, 1, 2, 3, 5)])
        with open(self.path("local.log")) as f:
            statuses = sorted(line.split("\t")[6] for line in
                              f.read().splitlines()[1:])
        self.assertEqual(statuses, ["0", "3", "3", "3", "3", "3"])
        self.assertTrue(os.path.exists(self.path("photos/p4-20x15.jpg")))


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    convert_test.PROGRAM = PROGRAM
    # Only this file's tests: the converter's own run from their own file.
    suite = unittest.TestSuite()
    for name in unittest.TestLoader().getTestCaseNames(OptionsTest):
        if name in OptionsTest.__dict__:
            suite.addTest(OptionsTest(name))
    sys.exit(not unittest.TextTestRunner(verbosity=2).run(suite)
             .wasSuccessful())
