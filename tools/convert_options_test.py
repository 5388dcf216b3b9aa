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
                self.ok("--filter", "nearest", "-f", "bmp", "-o", "out.bmp",
                        "--force", *args, name + ".bmp")
                source = pictures[name]
                if part:
                    source = crop(source, *part)
                self.assertEqual(read_bmp24(self.read("out.bmp")),
                                 stretch(source, *size))

    def test_new_size_forms_name_their_outputs_by_the_size_made(self):
        self.write("p.bmp", bmp_bytes(pattern(40, 30)))
        jpeg = cjpeg(pattern(40, 30), 90)
        self.write("p.jpg", jpeg)
        self.ok("--filter", "nearest", "-s", "20x", "p.bmp")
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
        args = ["-s", "100x100", "--mode", "fit", "--no-shrink-on-load",
                "big.jpg"]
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
            (["--filter", "Lanczos3", "a.bmp"],
             "invalid filter 'Lanczos3' (nearest, box, triangle, catrom or "
             "lanczos3)"),
            (["a.bmp", "--filter"], "option '--filter' needs a value"),
            (["--no-shrink-on-load=0", "a.bmp"],
             "option '--no-shrink-on-load' takes no value"),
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
        # Known only once the size is: the name an input has. a/p20.bmp is
        # the name a/p.bmp beside it gives, so it is taken for that output,
        # but only a/p.bmp may replace it.
        self.write("a/p20.bmp", bmp_bytes(pattern(3, 3)))
        note = ("vistamorph-convert: a/p20.bmp: skipped: the output of "
                "a/p.bmp by these options\n")
        result = self.run_program("--force", "-f", "bmp", "-s", "50%",
                                  "-d", "a", "--name", "{name}{w}",
                                  "b/p.bmp", "a/p20.bmp")
        self.assertEqual((result.returncode, result.stderr), (
            1, "vistamorph-convert: b/p.bmp: output a/p20.bmp would replace "
            "the input a/p20.bmp\n" + note))
        self.assertEqual(self.read("a/p20.bmp"), bmp_bytes(pattern(3, 3)))
        self.assertFalse(os.path.exists(self.path("a/p202.bmp")))
        result = self.run_program("--force", "-f", "bmp", "-s", "50%",
                                  "--filter", "nearest", "--name",
                                  "{name}{w}", "a/p.bmp", "a/p20.bmp")
        self.assertEqual((result.returncode, result.stderr), (0, note))
        self.assertEqual(read_bmp24(self.read("a/p20.bmp")),
                         stretch(pattern(40, 30), 20, 15))
        self.assertFalse(os.path.exists(self.path("a/p202.bmp")))
        # Known only then, in a folder the name makes: the second is refused
        # even with --force, whichever folder existed when each was named.
        self.write("a/p2.bmp", bmp_bytes(pattern(2, 2)))
        self.write("a/p.bmp", bmp_bytes(pattern(42, 30)))
        for force in ([], ["--force"]):
            with self.subTest(force=force):
                shutil.rmtree(self.path("out"))
                os.mkdir(self.path("out"))
                result = self.run_program(*force, "--filter", "nearest",
                                          "-j", "1", "-s", "50%",
                                          "-d", "out", "--name",
                                          "{name}{w}\n/x", "a/p.bmp",
                                          "a/p2.bmp")
                self.assertEqual((result.returncode, result.stderr), (
                    1, "vistamorph-convert: a/p2.bmp: same output "
                    "'out/p21'$'\\n''/x.jpg' as a/p.bmp\n"))
                self.assertEqual(self.read("out/p21\n/x.jpg"),
                                 cjpeg(stretch(pattern(42, 30), 21, 15), 70))

    def test_a_rerun_over_a_glob_leaves_its_own_outputs_alone(self):
        for name in ("a.jpg", "b.jpg"):
            self.write("photos/" + name, cjpeg(pattern(40, 30), 90))
        # Named like outputs, but with no original beside them, or of
        # another size: pictures like any other.
        self.write("photos/c-20x15.jpg", cjpeg(pattern(20, 16), 90))
        self.write("photos/a-30x20.jpg", cjpeg(pattern(20, 16), 90))
        glob = lambda: sorted("photos/" + n for n in os.listdir(
            self.path("photos")))
        self.ok("-s", "20x15", *glob())
        made = {"photos/a-20x15.jpg", "photos/b-20x15.jpg",
                "photos/c-20x15-20x15.jpg", "photos/a-30x20-20x15.jpg"}
        self.assertTrue(made <= self.files(), self.files())
        before = {n: self.read(n) for n in self.files()}
        result = self.run_program("-s", "20x15", *glob())
        self.assertEqual(result.returncode, 3)
        notes = [line for line in result.stderr.splitlines() if "skipped" in
                 line]
        self.assertEqual(notes, [
            "vistamorph-convert: photos/%s-20x15.jpg: skipped: the output of "
            "photos/%s.jpg by these options" % (n, n) for n in
            ("a", "a-30x20", "b", "c-20x15")])
        self.assertEqual({n: self.read(n) for n in self.files()}, before)
        # Sizes from the picture: any number stands in; one run at a time,
        # as GNU Parallel runs it, sees the original beside it.
        self.ok("-s", "20x", "--skip-existing", "--quiet", *glob())
        before = {n: self.read(n) for n in self.files()}
        for name in glob():
            result = self.run_program("-s", "20x", "--skip-existing", name)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual({n: self.read(n) for n in self.files()}, before)
        # With -o the rule is off.
        self.ok("-s", "20x15", "-o", "out.jpg", "photos/a-20x15.jpg")

    def test_dry_run_tells_and_writes_nothing(self):
        self.write("in/a.bmp", bmp_bytes(pattern(40, 30)))
        self.write("in/b.bmp", bmp_bytes(pattern(10, 30)))
        before = self.files()
        result = self.run_program("-n", "-s", "50%", "-d", "new/deep",
                                  "--name", "{w}/{name}", "in/a.bmp",
                                  "in/b.bmp")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (
            0, "in/a.bmp -> new/deep/20/a.jpg (20x15)\n"
            "in/b.bmp -> new/deep/5/b.jpg (5x15)\n", ""))
        self.assertEqual(self.files(), before)
        self.assertFalse(os.path.exists(self.path("new")))

    def test_newcomers_mistakes_are_told_plainly(self):
        self.write("a.bmp", bmp_bytes(pattern(4, 4)))
        for args, message in [
                (["--sise", "3x3"], "unknown option '--sise' (did you mean "
                 "--size?)"),
                (["--outptu-dir=x"], "unknown option '--outptu-dir=x' (did "
                 "you mean --output-dir?)"),
                (["--skip"], "unknown option '--skip' (did you mean "
                 "--skip-existing?)"),
                (["--colour"], "unknown option '--colour'\n"),
                (["-f", "gif"], "GIF is read but not written (jpeg, bmp, "
                 "png, webp or avif)"),
                (["--force", "--skip-existing"], "--skip-existing and "
                 "--force exclude each other"),
                ]:
            with self.subTest(args=args):
                self.usage_error([*args, "a.bmp"], message)
        # Extensions are format names too, in any case.
        for value, ext in (("jpg", "jpg"), ("JPEG", "jpg"), (".png", "png"),
                           ("webp", "webp")):
            with self.subTest(value=value):
                self.ok("--force", "-f", value, "-s", "2x2", "a.bmp")
                self.assertTrue(os.path.exists(self.path("a-2x2." + ext)))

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
                         (1, "vistamorph-convert: photos: is a folder: give -r to "
                          "convert the pictures inside\n"))
        self.usage_error(["-r", "-o", "x.jpg", "photos"],
                         "-o takes exactly one input file")
        self.ok("-r", "-o", "one.jpg", "single")
        self.assertTrue(os.path.exists(self.path("one.jpg")))

    def run_unprivileged(self, *args):
        """As a user whom permissions bind: root without the capabilities
        that pass over them."""
        if os.geteuid() != 0:
            return self.run_program(*args)
        if shutil.which("setpriv") is None:
            self.skipTest("no setpriv to run without root's capabilities")
        return subprocess.run(
            ["setpriv", "--bounding-set=-dac_override,-dac_read_search",
             "--inh-caps=-all", PROGRAM, *args], capture_output=True,
            cwd=self.dir, timeout=120, text=True)

    def test_an_unreadable_folder_is_reported_and_the_rest_done(self):
        self.make_tree()
        # Closed altogether, or listing its names but letting none be
        # looked at; walked, or named itself.
        cases = [
            ("photos/2024", 0, ["-r", "photos"],
             "photos/2024: cannot read the folder: Permission denied"),
            ("photos/2024", 0o600, ["-r", "photos"],
             "photos/2024: cannot read the folder: Permission denied"),
            ("photos", 0o600, ["-r", "photos"],
             "photos: cannot read the folder: Permission denied"),
            ("photos", 0, ["photos"], "photos: cannot read: Permission denied"),
        ]
        for folder, mode, args, message in cases:
            with self.subTest(folder=folder, mode=oct(mode), args=args):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                os.mkdir(self.path("out"))
                os.chmod(self.path(folder), mode)
                try:
                    result = self.run_unprivileged("-d", "out", *args,
                                                   "single/e.jpg")
                finally:
                    os.chmod(self.path(folder), 0o755)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 "vistamorph-convert: %s\n" % message)
                self.assertTrue(os.path.exists(self.path("out/e.jpg")))

    def test_a_path_too_long_to_open_is_reported(self):
        # Deeper than PATH_MAX: made one folder at a time from the one above.
        part = "d" * 250
        os.mkdir(self.path("deep"))
        fd = os.open(self.path("deep"), os.O_RDONLY | os.O_DIRECTORY)
        try:
            for _ in range(17):
                os.mkdir(part, dir_fd=fd)
                below = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = below
            with open(os.open("p.bmp", os.O_WRONLY | os.O_CREAT, 0o644,
                              dir_fd=fd), "wb") as f:
                f.write(bmp_bytes(pattern(4, 4)))
        finally:
            os.close(fd)
        self.write("e.bmp", bmp_bytes(pattern(4, 4)))
        result = self.run_program("-r", "deep", "e.bmp")
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("vistamorph-convert: deep/" +
                                            part + "/"), lines[0])
        self.assertTrue(lines[0].endswith(": File name too long"), lines[0])
        self.assertTrue(os.path.exists(self.path("e-600x400.jpg")))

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
        # A NUL in a list of lines would cut its name; a line longer than a
        # path fails, read no further than that (nor /dev/zero, endless).
        self.write("nul", b"sp ace.jpg\n-dash.jpg\0.bak\n")
        self.write("long", b"sp ace.jpg\n" + b"a" * (1 << 24))
        for args, message in [
                (["--files-from", "nul"], "line 2 of the file list 'nul' "
                 "holds a NUL byte (a list of names ended by NUL bytes "
                 "needs -0)"),
                (["--files-from", "long"], "line 2 of the file list 'long' "
                 "is longer than a path may be (4095 bytes)"),
                (["-0", "--files-from", "long"], "name 1 of the file list "
                 "'long' is longer than a path may be (4095 bytes)")]:
            with self.subTest(args=args):
                result = self.run_program(*args, "-d", "out", "--force")
                self.assertEqual((result.returncode, result.stderr),
                                 (2, "vistamorph-convert: %s\n" % message))
        process = subprocess.Popen(
            [PROGRAM, "--files-from", "-"], stdin=subprocess.PIPE,
            stderr=subprocess.PIPE, cwd=self.dir)
        try:
            for _ in range(1024):  # 256 MiB at most
                process.stdin.write(bytes(1 << 18))
            process.stdin.close()
        except BrokenPipeError:
            pass
        self.assertEqual(process.wait(60), 2)
        self.assertEqual(process.stderr.read(), b"vistamorph-convert: line 1 "
                         b"of the file list '-' holds a NUL byte (a list of "
                         b"names ended by NUL bytes needs -0)\n")
        process.stderr.close()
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
            "too many entries, none whole": good[:14] + b"\xff\x00" +
            good[16:27],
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
        # Without the option the colours would be turned, but lcms2 refuses
        # these bytes: a warning, and the picture written all the same.
        plain_run = self.run_program("-d", "plain", "p.jpg")
        self.assertEqual((plain_run.returncode, plain_run.stderr),
                         (0, "vistamorph-convert: p.jpg: its colour profile "
                          "cannot be read; colours left as they are\n"))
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
                self.ok("--filter", "nearest", "--shrink-on-load", "-f",
                        "bmp", "-o", "out.bmp", "--force", *args, "s.jpg")
                out = read_bmp24(self.read("out.bmp"))
                picture = crop(scaled[d], *part) if part else scaled[d]
                self.assertEqual(out, stretch(picture, out[0], out[1]))
        # Without a scale to take, the bytes are the plain road's.
        self.ok("--filter", "nearest", "--shrink-on-load", "-s", "150x90",
                "-o", "a.jpg", "s.jpg")
        self.ok("--filter", "nearest", "-s", "150x90", "-o", "b.jpg",
                "s.jpg")
        self.assertEqual(self.read("a.jpg"), self.read("b.jpg"))
        # Other pictures go the plain road.
        self.write("b.bmp", bmp_bytes(self.picture))
        self.ok("--shrink-on-load", "-s", "5x4", "-o", "c.jpg", "b.bmp")
        self.ok("-s", "5x4", "-o", "d.jpg", "b.bmp")
        self.assertEqual(self.read("c.jpg"), self.read("d.jpg"))


    # ------------------------------------------------------------ many hosts
    # Over real hosts in parallel_ssh_test.py; here, on this machine alone.
    def test_gnu_parallel_reruns_tell_skipped_from_done(self):
        for i in range(6):
            self.write("photos/p%d.jpg" % i, cjpeg(pattern(40, 30, seed=i), 90))
        names = "".join("photos/p%d.jpg\n" % i for i in range(6))

        def parallel(log, *args):
            return subprocess.run(
                ["parallel", "--will-cite", "-S", ":", "--joblog", log,
                 PROGRAM, "--filter", "nearest", "-s", "20x15", "-j", "1",
                 *args, "{}"],
                input=names, capture_output=True, text=True, cwd=self.dir,
                env=dict(os.environ, HOME=self.dir), timeout=300)

        def statuses(log):
            with open(self.path(log)) as f:
                return sorted(line.split("\t")[6] for line in
                              f.read().splitlines()[1:])
        result = parallel("first.log")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        for i in range(6):
            self.assertEqual(self.read("photos/p%d-20x15.jpg" % i),
                             cjpeg(stretch(djpeg(self.read(
                                 "photos/p%d.jpg" % i)), 20, 15), 70))
        # The converter skips what is there, with its own status...
        os.remove(self.path("photos/p4-20x15.jpg"))
        result = parallel("plain.log")
        self.assertEqual(result.returncode, 5, "jobs that did not exit 0")
        self.assertEqual(sorted(result.stderr.splitlines()), [
            "vistamorph-convert: photos/p%d.jpg: output exists (use --force)"
            % i for i in (0, 1, 2, 3, 5)])
        self.assertEqual(statuses("plain.log"), ["0", "3", "3", "3", "3", "3"])
        self.assertTrue(os.path.exists(self.path("photos/p4-20x15.jpg")))
        # ...or, with --skip-existing, as done: one note each on --verbose.
        os.remove(self.path("photos/p2-20x15.jpg"))
        for args, lines in ((["--skip-existing"], []),
                            (["--skip-existing", "--verbose"], [
                                "vistamorph-convert: photos/p%d.jpg: output "
                                "exists: skipped" % i for i in range(6)])):
            result = parallel("skip.log", *args)
            self.assertEqual((result.returncode,
                              sorted(result.stderr.splitlines())),
                             (0, lines))
        self.assertEqual(statuses("skip.log"), ["0"] * 6)
        self.assertTrue(os.path.exists(self.path("photos/p2-20x15.jpg")))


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
