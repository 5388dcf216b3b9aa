#!/usr/bin/env python3
"""vistamorph-convert run as a user runs it: its command line, its errors and
exit codes, its output names, and its bytes against cjpeg's.

Usage: convert_test.py PATH/TO/vistamorph-convert

The pictures are written here byte by byte, so their pixels are known without
any decoder; JPEG inputs come from cjpeg and their pixels from djpeg.
"""

import fcntl
import os
import pty
import random
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None  # set from the command line


# ---------------------------------------------------------------- pictures
# A picture is (width, height, rows): rows top to bottom of (r, g, b).

def pattern(width, height, seed=0):
    return (width, height,
            [[((x * 37 + y * 11 + seed) % 256, (x * 5 + y * 29 + seed) % 256,
               (x * y + 3 * seed) % 256) for x in range(width)]
             for y in range(height)])


def palette_pattern(width, height, colors):
    """A picture of `colors` colours, its palette and its index rows."""
    palette = [((i * 53 + 7) % 256, (i * 101 + 3) % 256, (i * 17 + 200) % 256)
               for i in range(colors)]
    indices = [[(x * 3 + y * 7 + x * y) % colors for x in range(width)]
               for y in range(height)]
    picture = (width, height, [[palette[i] for i in row] for row in indices])
    return picture, palette, indices


def bmp_bytes(picture, palette=None, indices=None):
    """An uncompressed bottom-up BMP: 24-bit, or 8-bit with a palette."""
    width, height, rows = picture
    bits = 8 if palette else 24
    stride = (width * bits + 31) // 32 * 4
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette or [])
    data = bytearray()
    for y in reversed(range(height)):
        if palette:
            row = bytes(indices[y])
        else:
            row = b"".join(bytes((b, g, r)) for r, g, b in rows[y])
        data += row + b"\0" * (stride - len(row))
    offset = 54 + len(table)
    return (b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0,
                        len(data), 2835, 2835, len(palette or []), 0) +
            table + data)


def pcx_bytes(palette, indices, width, height):
    """A run-length PCX of one 8-bit plane with its 256-colour palette."""
    stride = width + (width & 1)
    out = bytearray(struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1,
                                height - 1, 72, 72))
    out += bytes(48) + bytes((0, 1)) + struct.pack("<HH", stride, 1)
    out += bytes(128 - len(out))
    for row in indices:
        line = list(row) + [0] * (stride - width)
        i = 0
        while i < len(line):
            run = 1
            while i + run < len(line) and line[i + run] == line[i] and run < 63:
                run += 1
            if run > 1 or line[i] >= 0xC0:
                out += bytes((0xC0 | run, line[i]))
            else:
                out.append(line[i])
            i += run
    out.append(12)
    for r, g, b in palette + [(0, 0, 0)] * (256 - len(palette)):
        out += bytes((r, g, b))
    return bytes(out)


def icon_bytes(picture, masked):
    """A one-image icon: a 24-bit colour picture and a 1-bit mask. Masked
    pixels are black, so that over a white background they come out white."""
    width, height, rows = picture
    colour = bytearray()
    mask = bytearray()
    mask_stride = (width + 31) // 32 * 4
    for y in reversed(range(height)):
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b = (0, 0, 0) if masked(x, y) else rows[y][x]
            colour += bytes((b, g, r))
            if masked(x, y):
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += bytes((-len(colour)) % 4)
        mask += bits
    image = (struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 24, 0,
                         len(colour) + len(mask), 0, 0, 0, 0) + colour + mask)
    return (struct.pack("<HHH", 0, 1, 1) +
            struct.pack("<BBBBHHII", width, height, 0, 0, 1, 24, len(image),
                        22) + image)


def ppm_bytes(picture):
    width, height, rows = picture
    return (b"P6\n%d %d\n255\n" % (width, height) +
            b"".join(bytes(p) for row in rows for p in row))


def read_ppm(data):
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6" and parts[3] == b"255"
    width, height, pixels = int(parts[1]), int(parts[2]), parts[4]
    return (width, height,
            [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])
              for x in range(width)] for y in range(height)])


def read_bmp24(data):
    """Our own reading of a 24-bit bottom-up BMP."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and height > 0
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        at = offset + (height - 1 - y) * stride
        rows.append([(data[at + 3 * x + 2], data[at + 3 * x + 1],
                      data[at + 3 * x]) for x in range(width)])
    return width, height, rows


def stretch(picture, width, height):
    """Point sampling at pixel centres: target x takes source
    floor((2x + 1) * sw / (2 * dw)), rows likewise."""
    sw, sh, rows = picture
    return (width, height,
            [[rows[(2 * y + 1) * sh // (2 * height)][(2 * x + 1) * sw //
                                                      (2 * width)]
              for x in range(width)] for y in range(height)])


def cjpeg(picture, quality):
    return subprocess.run(["cjpeg", "-baseline", "-quality", str(quality)],
                          input=ppm_bytes(picture), capture_output=True,
                          check=True).stdout


def pnmtopng(picture):
    return subprocess.run(["pnmtopng"], input=ppm_bytes(picture),
                          capture_output=True, check=True).stdout


def pngtopnm(data):
    return read_ppm(subprocess.run(["pngtopnm"], input=data,
                                   capture_output=True, check=True).stdout)


def cwebp(picture, *options):
    with tempfile.TemporaryDirectory() as tmp:
        ppm, out = os.path.join(tmp, "in.ppm"), os.path.join(tmp, "out.webp")
        with open(ppm, "wb") as f:
            f.write(ppm_bytes(picture))
        subprocess.run(["cwebp", "-quiet", *options, ppm, "-o", out],
                       check=True)
        with open(out, "rb") as f:
            return f.read()


def pamtogif(picture):
    return subprocess.run(["pamtogif"], input=ppm_bytes(picture),
                          capture_output=True, check=True).stdout


def djpeg(data):
    return read_ppm(subprocess.run(["djpeg", "-ppm"], input=data,
                                   capture_output=True, check=True).stdout)


# ---------------------------------------------------------------- tests
class ConvertTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.picture = pattern(23, 17)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_program(self, *args):
        return subprocess.run([PROGRAM, *args], capture_output=True,
                              text=True, cwd=self.dir, timeout=120)

    def files(self):
        found = set()
        for root, _, names in os.walk(self.dir):
            for name in names:
                found.add(os.path.relpath(os.path.join(root, name), self.dir))
        return found

    def test_usage_errors_exit_2_with_a_hint_and_touch_nothing(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        self.write("b.bmp", bmp_bytes(self.picture))
        cases = [
            ([], "no input files"),
            (["-x", "a.bmp"], "unknown option '-x'"),
            (["--sizes=1x1", "a.bmp"], "unknown option '--sizes=1x1'"),
            (["-s", "0x400", "a.bmp"], "invalid size '0x400'"),
            (["-s", "65501x1", "a.bmp"], "invalid size '65501x1'"),
            (["--size=600", "a.bmp"], "invalid size '600'"),
            (["-s", "+6x4", "a.bmp"], "invalid size '+6x4'"),
            (["-q", "0", "a.bmp"], "invalid quality '0'"),
            (["-q101", "a.bmp"], "invalid quality '101'"),
            (["-j", "0", "a.bmp"], "invalid number of jobs '0'"),
            (["-f", "gif", "a.bmp"], "GIF is read but not written"),
            (["-f", "tif", "a.bmp"], "TIFF is read but not written"),
            (["-f", "xcf", "a.bmp"], "invalid format 'xcf'"),
            (["-f", "webm", "a.bmp"],
             "invalid format 'webm' (jpeg, bmp, png, webp or avif)"),
            (["a.bmp", "-s"], "option '-s' needs a value"),
            (["-o", "x.jpg", "a.bmp", "b.bmp"],
             "-o takes exactly one input file"),
            (["-o", "x.gif", "a.bmp"],
             "cannot tell the output format of 'x.gif'"),
            (["-o", "x.d/out", "a.bmp"],
             "cannot tell the output format of 'x.d/out'"),
            (["-o", "x.jpg", "-d", "out", "a.bmp"],
             "-o and -d exclude each other"),
            (["-f", "bmp", "-o", "x.jpg", "a.bmp"],
             "-f bmp contradicts the name 'x.jpg'"),
            (["--force=yes", "a.bmp"], "option '--force' takes no value"),
            (["--effort", "best", "a.bmp"],
             "invalid effort 'best' (fast, default or small)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, 2)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 2, result.stderr)
                self.assertTrue(lines[0].startswith(
                    "vistamorph-convert: " + message), lines[0])
                self.assertEqual(lines[1], "Try 'vistamorph-convert --help' "
                                 "for more information.")
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.files(), {"a.bmp", "b.bmp"})

    def test_help_and_version(self):
        result = self.run_program("-x", "--help")
        self.assertEqual(result.returncode, 2, "options are read in order")
        for flag in ("-h", "--help"):
            result = self.run_program(flag, "-q", "0")
            self.assertEqual(result.returncode, 0)
            self.assertTrue(result.stdout.startswith(
                "Usage: vistamorph-convert [options] FILE..."))
            self.assertIn("--output-dir", result.stdout)
        result = self.run_program("--version")
        self.assertEqual((result.returncode, result.stdout),
                         (0, "vistamorph-convert 1.0\n"))
        # Text that cannot be written is a failure.
        for flag in ("--help", "--version"):
            with open("/dev/full", "w") as full:
                result = subprocess.run([PROGRAM, flag], stdout=full,
                                        stderr=subprocess.PIPE, text=True)
            self.assertEqual((result.returncode, result.stderr), (
                1, "vistamorph-convert: cannot write to standard output: "
                "No space left on device\n"))

    def test_each_failure_has_its_line_in_input_order_and_the_rest_go_on(self):
        self.write("good.bmp", bmp_bytes(self.picture))
        self.write("anim.GIF", b"GIF89a")
        self.write("noext", b"")
        self.write("in.dir/picture", b"")
        os.mkdir(self.path("folder.jpg"))
        self.write("text.jpg", b"this is no picture")
        self.write("short.bmp", b"BM\x10\0\0\0")
        self.write("empty.pcx", b"")
        args = ["anim.GIF", "noext", "in.dir/picture", "missing.bmp",
                "folder.jpg", "text.jpg", "short.bmp", "empty.pcx",
                "good.bmp"]
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                result = self.run_program("-j", jobs, *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.splitlines(), [
                    "vistamorph-convert: anim.GIF: cut off",
                    "vistamorph-convert: noext: unsupported picture type "
                    "(no extension)",
                    "vistamorph-convert: in.dir/picture: unsupported picture "
                    "type '.dir/picture'",
                    "vistamorph-convert: missing.bmp: cannot read: No such "
                    "file or directory",
                    "vistamorph-convert: folder.jpg: is a folder: give -r to "
                    "convert the pictures inside",
                    "vistamorph-convert: text.jpg: not a readable JPEG file",
                    "vistamorph-convert: short.bmp: BMP file header cut off "
                    "after 6 of 14 bytes",
                    "vistamorph-convert: empty.pcx: PCX header cut off after 0 "
                    "of 128 bytes",
                ])
                self.assertTrue(os.path.exists(self.path("good-600x400.jpg")))
                os.remove(self.path("good-600x400.jpg"))
        self.assertNotIn("text-600x400.jpg", self.files())

    def test_an_existing_output_is_left_alone_without_force(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        self.write("b.bmp", bmp_bytes(self.picture))
        old = self.write("a-600x400.jpg", b"keep me")
        os.chmod(old, 0o640)
        result = self.run_program("a.bmp", "b.bmp")
        self.assertEqual(result.returncode, 3, "skipped, none failed")
        self.assertEqual(result.stderr, "vistamorph-convert: a.bmp: output "
                         "exists (use --force)\n")
        self.assertEqual(self.read("a-600x400.jpg"), b"keep me")
        self.assertTrue(os.path.exists(self.path("b-600x400.jpg")))
        # A dangling link takes the name too: nothing is written through it.
        os.symlink("elsewhere.jpg", self.path("l.jpg"))
        result = self.run_program("-o", "l.jpg", "b.bmp")
        self.assertEqual(result.returncode, 3)
        self.assertFalse(os.path.exists(self.path("elsewhere.jpg")))

        result = self.run_program("--force", "a.bmp")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.read("a-600x400.jpg")[:2], b"\xff\xd8")
        self.assertEqual(os.stat(old).st_mode & 0o777, 0o640)
        self.assertEqual(self.files(), {"a.bmp", "b.bmp", "a-600x400.jpg",
                                        "b-600x400.jpg", "l.jpg"},
                         "no temporary file is left")

    def test_outputs_that_cannot_be_written(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        self.write("plain", b"a file, not a folder")
        os.mkdir(self.path("taken.jpg"))
        # A folder that cannot be made is one error before any file is read.
        for args in (["-o", "plain/x.jpg"], ["--force", "-o", "plain/x/y.jpg"],
                     ["-d", "plain"], ["--force", "-d", "plain/sub"]):
            with self.subTest(args=args):
                result = self.run_program(*args, "a.bmp")
                folder = os.path.dirname(args[-1]) if "-o" in args \
                    else args[-1]
                self.assertEqual((result.returncode, result.stderr), (
                    2, "vistamorph-convert: cannot make the output folder "
                    "%s: plain is not a folder\n" % folder))
                self.assertEqual(self.files(), {"a.bmp", "plain"})
        cases = [
            (["-o", "taken.jpg"], "cannot write taken.jpg: Is a directory"),
            (["--force", "-o", "taken.jpg"],
             "cannot write taken.jpg: Is a directory"),
            (["-s", "65500x65500", "-o", "big.jpg"],
             "65500 x 65500 is larger than the memory limit"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                result = self.run_program(*args, "a.bmp")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 "vistamorph-convert: a.bmp: %s\n" % reason)
                self.assertEqual(self.files(), {"a.bmp", "plain"})

    def test_output_names(self):
        bmp = bmp_bytes(self.picture)
        self.write("my.pics/photo.JPG",
                   cjpeg(self.picture, 90))
        self.write("my.pics/icon.ico", icon_bytes(pattern(32, 32),
                                                  lambda x, y: False))
        self.write("b.Bmp", bmp)
        # Known by its first bytes alone, its folder's dot no extension.
        self.write("my.pics/noname", bmp)
        cases = [
            ([], ["my.pics/photo.JPG", "b.Bmp"],
             {"my.pics/photo-600x400.jpg", "b-600x400.jpg"}),
            (["-s", "31x7", "-f", "bmp"], ["b.Bmp"], {"b-31x7.bmp"}),
            ([], ["my.pics/noname"], {"my.pics/noname-600x400.jpg"}),
            (["-d", "out"], ["my.pics/noname"], {"out/noname.jpg"}),
            (["-d", "out"], ["my.pics/photo.JPG", "my.pics/icon.ico"],
             {"out/photo.jpg", "out/icon.jpg"}),
            (["--output-dir=out/", "-f", "bmp"], ["b.Bmp"], {"out/b.bmp"}),
            (["-o", "out/X.JPEG"], ["b.Bmp"], {"out/X.JPEG"}),
            (["--output", "out/y.BMP"], ["b.Bmp"], {"out/y.BMP"}),
        ]
        for args, inputs, outputs in cases:
            with self.subTest(args=args):
                os.makedirs(self.path("out"), exist_ok=True)
                before = self.files()
                result = self.run_program(*args, *inputs)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(self.files() - before, outputs)
                for name in outputs:
                    data = self.read(name)
                    jpeg = name.lower().endswith(("jpg", "jpeg"))
                    self.assertEqual(data[:2], b"\xff\xd8" if jpeg else b"BM")
                    os.remove(self.path(name))

    def test_two_inputs_never_race_for_one_output(self):
        self.write("a/p.bmp", bmp_bytes(self.picture))
        self.write("b/p.bmp", bmp_bytes(pattern(23, 17, seed=5)))
        self.write("p.bmp", bmp_bytes(self.picture))
        os.mkdir(self.path("out"))
        result = self.run_program("--force", "-j", "3", "-d", "out",
                                  "a/p.bmp", "b/p.bmp", "./a/p.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [
            "vistamorph-convert: b/p.bmp: same output out/p.jpg as a/p.bmp",
            "vistamorph-convert: ./a/p.bmp: same output out/p.jpg as a/p.bmp",
        ])
        # No output replaces an input, not even with --force.
        result = self.run_program("--force", "-f", "bmp", "-d", ".",
                                  "a/p.bmp", "p.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [
            "vistamorph-convert: a/p.bmp: output ./p.bmp would replace the "
            "input p.bmp",
            "vistamorph-convert: p.bmp: output ./p.bmp would replace the "
            "input p.bmp"])
        self.assertEqual(self.read("p.bmp"), bmp_bytes(self.picture))
        # Nor the name of an input given through a link; a link named as
        # the output is replaced itself, and the input it points to stays.
        os.symlink("p.bmp", self.path("link.bmp"))
        result = self.run_program("--force", "-o", "link.bmp", "link.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [
            "vistamorph-convert: link.bmp: output link.bmp would replace the "
            "input link.bmp"])
        result = self.run_program("--force", "-o", "link.bmp", "p.bmp")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertFalse(os.path.islink(self.path("link.bmp")))
        self.assertEqual(self.read("link.bmp")[:2], b"BM")
        self.assertEqual(self.read("p.bmp"), bmp_bytes(self.picture))

    def test_outputs_never_leave_their_folder(self):
        self.write("p.bmp", bmp_bytes(self.picture))
        self.write("victim/data.txt", b"precious")
        self.write("tree/sub/q.bmp", bmp_bytes(self.picture))
        os.mkdir(self.path("out"))
        # A link planted under an output's name is replaced, not followed,
        # wherever it leads; one planted as a folder below -d is refused.
        os.symlink("../victim/data.txt", self.path("out/p.jpg"))
        os.symlink("../victim", self.path("out/tree"))
        result = self.run_program("--force", "-d", "out", "p.bmp")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertFalse(os.path.islink(self.path("out/p.jpg")))
        self.assertEqual(self.read("out/p.jpg")[:2], b"\xff\xd8")
        result = self.run_program("--force", "-r", "-d", "out", "tree")
        self.assertEqual((result.returncode, result.stderr), (
            1, "vistamorph-convert: tree/sub/q.bmp: cannot write "
            "out/tree/sub/q.jpg: out/tree is a link, and outputs stay in the "
            "output folder\n"))
        self.assertEqual(self.read("victim/data.txt"), b"precious")
        self.assertEqual(os.listdir(self.path("victim")), ["data.txt"])
        # Names that would climb out of -d, or lie elsewhere, are command-
        # line errors before anything is touched: in the pattern itself, or
        # through the folder {dir} gives an input.
        here = os.path.basename(self.dir)
        cases = [
            (["--name", "../x"], "p.bmp",
             "invalid name pattern '../x': '..' leaves the output folder"),
            (["--name", "a/../../{name}"], "p.bmp",
             "invalid name pattern 'a/../../{name}': '..' leaves"),
            (["--name", self.path("x")], "p.bmp",
             "invalid name pattern '%s': an absolute name leaves"
             % self.path("x")),
            (["--name", "{dir}/{name}"], "../%s/p.bmp" % here,
             "../%s/p.bmp: the name pattern would put its output "
             "out/../%s/p.jpg outside the output folder out" % (here, here)),
            (["--name", "{dir}/{name}"], self.path("p.bmp"),
             "%s: the name pattern would put its output %s outside the "
             "output folder out" % (self.path("p.bmp"), self.path("p.jpg"))),
        ]
        before = self.files()
        for args, given, message in cases:
            with self.subTest(args=args, given=given):
                result = self.run_program("--force", "-d", "out", *args,
                                          given)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(
                    "vistamorph-convert: " + message), result.stderr)
                self.assertEqual(self.files(), before)
        self.assertIn("Outputs stay in their folder",
                      self.run_program("--help").stdout)

    def test_bytes_equal_cjpeg_of_the_stretched_pixels_for_every_format(self):
        picture, palette, indices = palette_pattern(41, 29, 200)
        jpeg = cjpeg(pattern(40, 30, seed=9), 95)
        png = pnmtopng(pattern(27, 22, seed=5))
        webp = cwebp(pattern(31, 18, seed=2), "-lossless")
        masked = lambda x, y: (x + y) % 5 == 0
        icon = pattern(32, 32, seed=3)
        white_over_mask = (32, 32, [[(255, 255, 255) if masked(x, y) else
                                     icon[2][y][x] for x in range(32)]
                                    for y in range(32)])
        inputs = {
            "bmp24.bmp": (bmp_bytes(self.picture), self.picture),
            "bmp8.bmp": (bmp_bytes(picture, palette, indices), picture),
            "pcx.pcx": (pcx_bytes(palette, indices, 41, 29), picture),
            "ico.ico": (icon_bytes(icon, masked), white_over_mask),
            "jpeg.jpg": (jpeg, djpeg(jpeg)),
            "png.png": (png, pattern(27, 22, seed=5)),
            # Taken by its first bytes, whatever its name says.
            "png-named.jpg": (png, pattern(27, 22, seed=5)),
            "webp.webp": (webp, pattern(31, 18, seed=2)),
            "gif.gif": (pamtogif(picture), picture),
        }
        for name, (data, _) in inputs.items():
            self.write(name, data)
        for size, quality in (((61, 13), 83), ((7, 45), 100), ((1, 1), 1)):
            w, h = size
            result = self.run_program("--filter", "nearest", "-s",
                                      "%dx%d" % size, "-q", str(quality),
                                      *inputs)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            for name, (_, pixels) in inputs.items():
                with self.subTest(input=name, size=size, quality=quality):
                    out = name[:name.rindex(".")] + "-%dx%d.jpg" % size
                    self.assertEqual(self.read(out),
                                     cjpeg(stretch(pixels, w, h), quality))
        # The BMP output holds the stretched pixels themselves.
        result = self.run_program("--filter", "nearest", "-s", "19x31", "-f",
                                  "bmp", "pcx.pcx", "jpeg.jpg")
        self.assertEqual(result.returncode, 0)
        for name in ("pcx.pcx", "jpeg.jpg"):
            data = self.read(name[:-4] + "-19x31.bmp")
            self.assertEqual(len(data), 54 + 60 * 31)
            self.assertEqual(read_bmp24(data),
                             stretch(inputs[name][1], 19, 31))
        # So does the PNG output, as libpng reads it.
        result = self.run_program("--filter", "nearest", "-s", "19x31", "-f",
                                  "png", "pcx.pcx", "png-named.jpg")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        result = self.run_program("--filter", "nearest", "-s", "5x3", "-o",
                                  "one.PNG", "bmp24.bmp")
        self.assertEqual(result.returncode, 0)
        for out, name, w, h in (("pcx-19x31.png", "pcx.pcx", 19, 31),
                                ("png-named-19x31.png", "png-named.jpg", 19,
                                 31), ("one.PNG", "bmp24.bmp", 5, 3)):
            self.assertEqual(pngtopnm(self.read(out)),
                             stretch(inputs[name][1], w, h))
        # The WebP output is cwebp's at the quality asked for.
        for quality in (1, 70, 100):
            result = self.run_program("--filter", "nearest", "--force",
                                      "-s", "21x14", "-q",
                                      str(quality), "-f", "webp", "webp.webp",
                                      "ico.ico")
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            for name in ("webp.webp", "ico.ico"):
                out = name[:name.rindex(".")] + "-21x14.webp"
                self.assertEqual(self.read(out),
                                 cwebp(stretch(inputs[name][1], 21, 14), "-q",
                                       str(quality)), (name, quality))

    def test_effort_keeps_the_pixels_and_trades_time_for_size(self):
        # Photo-like, big enough for zlib's levels and the row filters to
        # differ: smooth tones, fine detail that repeats down the picture,
        # and a little noise.
        noise = random.Random(4)
        picture = (211, 157, [[((x + 2 * y + (x * x) % 23) % 256,
                                (3 * y + noise.randrange(4)) % 256,
                                (x * 7 + noise.randrange(3)) % 256)
                               for x in range(211)] for y in range(157)])
        self.write("in.bmp", bmp_bytes(picture))
        sizes = {}
        for effort, method in (("fast", "2"), ("default", "4"),
                               ("small", "5")):
            with self.subTest(effort=effort):
                result = self.run_program("--filter", "nearest", "-s", "100%",
                                          "--effort", effort, "-q", "60",
                                          "-f", "png", "--name",
                                          effort + ".{ext}", "in.bmp")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                result = self.run_program("--filter", "nearest", "-s", "100%",
                                          "--effort", effort, "-q", "60",
                                          "-f", "webp", "--name",
                                          effort + ".{ext}", "in.bmp")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                png = self.read(effort + ".png")
                self.assertEqual(pngtopnm(png), picture)
                sizes[effort] = len(png)
                self.assertEqual(self.read(effort + ".webp"),
                                 cwebp(picture, "-q", "60", "-m", method))
        self.assertGreater(sizes["fast"], sizes["default"])
        self.assertLessEqual(sizes["small"], sizes["default"])
        # A JPEG is the same whatever the effort.
        for effort in ("fast", "small"):
            result = self.run_program("--filter", "nearest", "-s", "100%",
                                      "--effort", effort, "--name",
                                      effort + ".{ext}", "in.bmp")
            self.assertEqual(result.returncode, 0)
            self.assertEqual(self.read(effort + ".jpg"), cjpeg(picture, 70))

    def test_each_input_is_opened_once_and_asked_of_by_name_never(self):
        # Whatever the format, and whether its size names the output or not:
        # one open, and every question after it asked of the open file.
        jpeg = cjpeg(pattern(40, 30, seed=9), 90)
        inputs = {
            "a.jpg": jpeg,
            "b.bmp": bmp_bytes(self.picture),
            "c.png": pnmtopng(pattern(27, 22, seed=5)),
            "d.pcx": pcx_bytes(*palette_pattern(9, 7, 20)[1:], 9, 7),
        }
        for name, data in inputs.items():
            self.write(name, data)
        for options in (["-s", "30x20"], ["-s", "30x", "--auto-orient",
                                          "--keep-date", "--keep-metadata"]):
            trace = self.path("trace.txt")
            # LeakSanitizer cannot look at a process that strace follows.
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + \
                ":detect_leaks=0"
            result = subprocess.run(
                ["strace", "-f", "-qq", "-o", trace, "-e",
                 "trace=open,openat,stat,lstat,newfstatat,statx,access",
                 PROGRAM, *options, "--force", *inputs],
                capture_output=True, text=True, cwd=self.dir, timeout=120,
                env=env)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            with open(trace) as f:
                calls = f.read().splitlines()
            for name in inputs:
                with self.subTest(input=name, options=options):
                    quoted = '"%s"' % name
                    named = [c for c in calls if quoted in c]
                    self.assertEqual(len(named), 1, named)
                    self.assertIn("openat(", named[0])

    def test_parallel_outputs_are_byte_identical_to_one_job(self):
        names = []
        for i in range(12):
            picture = pattern(30 + i * 7, 20 + i * 3, seed=i)
            if i % 3 == 0:
                names.append(self.write("in/p%d.jpg" % i, cjpeg(picture, 90)))
            elif i % 3 == 1:
                names.append(self.write("in/p%d.bmp" % i, bmp_bytes(picture)))
            else:
                p, palette, indices = palette_pattern(30 + i, 20, 77)
                names.append(self.write("in/p%d.pcx" % i,
                                        pcx_bytes(palette, indices, 30 + i,
                                                  20)))
        outputs = {}
        for jobs in ("1", "8"):
            os.mkdir(self.path("out" + jobs))
            result = self.run_program("-j", jobs, "-s", "123x77", "-q", "77",
                                      "-d", "out" + jobs, *names)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            outputs[jobs] = {n: self.read(os.path.join("out" + jobs, n))
                             for n in sorted(os.listdir(self.path("out" +
                                                                  jobs)))}
        self.assertEqual(len(outputs["1"]), 12)
        self.assertEqual(outputs["1"], outputs["8"])

    def test_workers_share_one_memory_budget(self):
        # Four GIFs of 35 bytes, each a 1x1 frame on a 12000x12000 screen
        # of 432 MB. At -j 4 the files whose screens the budget cannot hold
        # beside the others' go again alone, so all are written as at -j 1,
        # and the whole process stays within the picture limit + 64 MiB.
        data = bytes([0x44, 0x01])  # LZW codes clear, 0, end at 3 bits
        screen = (b"GIF89a" + struct.pack("<HHBBB", 12000, 12000, 0x80, 0, 0)
                  + bytes([0, 0, 0, 255, 255, 255]) + b"," +
                  struct.pack("<HHHHB", 0, 0, 1, 1, 0) +
                  bytes([2, len(data)]) + data + b"\0;")
        names = [self.write("in/b%d.gif" % i, screen) for i in range(4)]
        half = os.sysconf("SC_PHYS_PAGES") // 2 * os.sysconf("SC_PAGE_SIZE")
        limit = min(1 << 30, half)
        outputs = {}
        for jobs in ("1", "4"):
            out = self.path("out" + jobs)
            os.mkdir(out)
            err = self.path("err" + jobs)
            pid = os.posix_spawn(PROGRAM, [PROGRAM, "-j", jobs, "-d", out,
                                           *names], os.environ,
                                 file_actions=[(os.POSIX_SPAWN_OPEN, 2, err,
                                                os.O_WRONLY | os.O_CREAT,
                                                0o644)])
            _, status, usage = os.wait4(pid, 0)
            with open(err) as f:
                self.assertEqual((os.waitstatus_to_exitcode(status), f.read()),
                                 (0, ""))
            self.assertLess(usage.ru_maxrss * 1024, limit + (64 << 20), jobs)
            outputs[jobs] = {n: self.read(os.path.join(out, n))
                             for n in sorted(os.listdir(out))}
        self.assertEqual(len(outputs["1"]), 4)
        self.assertEqual(outputs["1"], outputs["4"])

    def test_progress_only_on_a_terminal(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        self.write("b.bmp", bmp_bytes(self.picture))
        # Standard error a pipe: nothing but failures (none here).
        result = self.run_program("-j", "1", "a.bmp", "b.bmp")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        # Standard error a terminal.
        main, side = pty.openpty()
        process = subprocess.Popen(
            [PROGRAM, "--force", "-j", "1", "a.bmp", "nothing.bmp", "b.bmp"],
            cwd=self.dir, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=side)
        os.close(side)
        shown = b""
        while True:
            ready, _, _ = select.select([main], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the terminal closed with the program
                break
            if not chunk:
                break
            shown += chunk
        os.close(main)
        self.assertEqual(process.wait(60), 1)
        text = shown.decode()
        self.assertIn("\r[0/3] a.bmp\x1b[K", text)
        self.assertIn("[2/3] b.bmp", text)
        # The failure stands on a line of its own, the progress line cleared
        # before it and at the end.
        self.assertIn("\r\x1b[Kvistamorph-convert: nothing.bmp: cannot read: "
                      "No such file or directory\r\n", text)
        # Cleared at the end, and the count said.
        self.assertRegex(text, r"\r\x1b\[Kvistamorph-convert: 2 written, 0 "
                         r"skipped, 1 failed in \d+\.\d s\r\n$")


class SurroundingsTest(unittest.TestCase):
    """Pipes, kills, a file-size limit, closed descriptors and names that
    would forge lines or reach the terminal."""
    setUp = ConvertTest.setUp
    tearDown = ConvertTest.tearDown
    path = ConvertTest.path
    write = ConvertTest.write
    read = ConvertTest.read
    files = ConvertTest.files

    def run_program(self, *args, **kwargs):
        # Short: a program that waits on a pipe fails here, not at the
        # suite's timeout.
        return subprocess.run([PROGRAM, *args], capture_output=True,
                              text=True, cwd=self.dir, timeout=30, **kwargs)

    def test_no_open_waits_for_a_pipe(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        os.mkfifo(self.path("pipe.bmp"))
        os.mkfifo(self.path("out.jpg"))
        cases = [
            (["pipe.bmp"], 1, "pipe.bmp: not a regular file"),
            (["-o", "out.jpg", "a.bmp"], 3,
             "a.bmp: output exists (use --force)"),
            (["--force", "-o", "out.jpg", "a.bmp"], 1,
             "a.bmp: cannot write out.jpg: a pipe that no process reads"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr,
                                 "vistamorph-convert: %s\n" % message)
        # A pipe with a reader takes the whole file, more than it buffers.
        os.mkfifo(self.path("big.bmp"))
        reader = os.open(self.path("big.bmp"), os.O_RDONLY | os.O_NONBLOCK)
        process = subprocess.Popen(
            [PROGRAM, "--filter", "nearest", "--force", "-s", "200x200",
             "-o", "big.bmp", "a.bmp"],
            cwd=self.dir)
        self.addCleanup(process.kill)
        data, deadline = b"", time.time() + 30
        while len(data) < 54 + 600 * 200 and time.time() < deadline:
            select.select([reader], [], [], 0.1)
            try:
                data += os.read(reader, 1 << 16)
            except BlockingIOError:
                pass
        os.close(reader)
        self.assertEqual(process.wait(30), 0)
        self.assertEqual(read_bmp24(data), stretch(self.picture, 200, 200))

    def test_devices_and_pipes_with_a_reader_take_the_file_as_it_comes(self):
        self.write("a.bmp", bmp_bytes(self.picture))
        # Named as a device, -o takes its format from -f.
        for code in ("jpeg", "bmp", "png", "webp"):
            with self.subTest(code=code):
                result = self.run_program("--force", "-f", code, "-o",
                                          "/dev/null", "a.bmp")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.files(), {"a.bmp"})
        # A pipe gets the very bytes a file would, more than it buffers.
        os.mkfifo(self.path("pipe.jpg"))
        reader = os.open(self.path("pipe.jpg"), os.O_RDONLY | os.O_NONBLOCK)
        # Held open until the program is done, so that reading waits for
        # its bytes instead of finding no writer.
        keeper = os.open(self.path("pipe.jpg"), os.O_WRONLY)
        os.set_blocking(reader, True)
        chunks = []
        thread = threading.Thread(target=lambda: chunks.extend(
            iter(lambda: os.read(reader, 1 << 16), b"")))
        thread.start()
        result = self.run_program("--force", "-q", "100", "-s", "900x900",
                                  "--keep-date", "-o", "pipe.jpg", "a.bmp")
        os.close(keeper)
        thread.join(30)
        os.close(reader)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.run_program("-q", "100", "-s", "900x900", "-o", "file.jpg",
                         "a.bmp")
        self.assertGreater(len(self.read("file.jpg")), 1 << 16)
        self.assertEqual(b"".join(chunks), self.read("file.jpg"))

    def test_standard_error_into_a_pipe_nobody_reads(self):
        self.write("bad.bmp", b"BM nothing")
        names = [self.write("p%d.bmp" % i, bmp_bytes(pattern(8, 8, seed=i)))
                 for i in range(3)]
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run([PROGRAM, "-j", "1", "bad.bmp", *names],
                                    cwd=self.dir, stderr=write_end,
                                    timeout=60)
        finally:
            os.close(write_end)
        # The message is lost; the files after it are done all the same,
        # and the status still tells of the one that failed.
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.files(), {"bad.bmp", "p0.bmp", "p1.bmp",
                                        "p2.bmp", "p0-600x400.jpg",
                                        "p1-600x400.jpg", "p2-600x400.jpg"})

    def test_a_killed_batch_leaves_whole_outputs_or_none(self):
        names = [self.write("in/p%d.bmp" % i,
                            bmp_bytes(pattern(40, 30, seed=i)))
                 for i in range(8)]
        args = ["-j", "2", "-s", "1600x1200"]
        os.mkdir(self.path("ref"))
        start = time.time()
        result = self.run_program(*args, "-d", "ref", *names)
        full = time.time() - start
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        expected = {name: self.read(os.path.join("ref", name))
                    for name in os.listdir(self.path("ref"))}
        out = self.path("out")
        os.mkdir(out)
        trials = 8
        for trial in range(trials):
            for name in os.listdir(out):
                os.remove(os.path.join(out, name))
            process = subprocess.Popen([PROGRAM, *args, "-d", "out", *names],
                                       cwd=self.dir)
            time.sleep(full * (trial + 0.5) / trials)
            process.send_signal(signal.SIGKILL)
            process.wait(30)
            with self.subTest(trial=trial):
                for name in os.listdir(out):
                    self.assertIn(name, expected)
                    self.assertEqual(self.read(os.path.join("out", name)),
                                     expected[name], name)
        # What is missing, a later run makes; what is there, it leaves. A
        # temporary that a run killed in the middle of a replacement left,
        # held by no one, it removes.
        stale = os.path.join(out, ".p0.jpg.vistamorph-0123abcd.part")
        with open(stale, "wb") as f:
            f.write(b"half")
        missing = len(expected) - len(os.listdir(out)) + 1
        result = self.run_program(*args, "-d", "out", *names)
        self.assertEqual(result.stderr.count("output exists"),
                         len(expected) - missing)
        self.assertEqual(
            {name: self.read(os.path.join("out", name))
             for name in os.listdir(out)}, expected)

    def test_a_file_size_limit_fails_that_file_and_the_rest_go_on(self):
        flat = (64, 64, [[(200, 100, 50)] * 64 for _ in range(64)])
        self.write("busy.bmp", bmp_bytes(pattern(64, 64)))
        self.write("flat.bmp", bmp_bytes(flat))
        limit = 4096
        self.assertLess(len(cjpeg(flat, 100)), limit)
        self.assertGreater(len(cjpeg(pattern(64, 64), 100)), limit)
        result = self.run_program(
            "-j", "1", "-s", "64x64", "-q", "100", "busy.bmp", "flat.bmp",
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                  (limit, limit)))
        self.assertEqual((result.returncode, result.stderr), (
            1, "vistamorph-convert: busy.bmp: cannot write busy-64x64.jpg: "
            "File too large\n"))
        self.assertEqual(self.files(), {"busy.bmp", "flat.bmp",
                                        "flat-64x64.jpg"})
        self.assertEqual(self.read("flat-64x64.jpg"), cjpeg(flat, 100))

    def test_closed_standard_descriptors_take_no_output(self):
        names = []
        for i in range(16):
            if i % 2:
                names.append(self.write("bad%d.bmp" % i, b"BM nothing"))
            else:
                names.append(self.write("p%d.bmp" % i,
                                        bmp_bytes(pattern(40, 30, seed=i))))
        args = ["-j", "4", "-f", "bmp", "-s", "1200x1200"]
        os.mkdir(self.path("ref"))
        self.run_program(*args, "-d", "ref", *names)
        expected = {name: self.read(os.path.join("ref", name))
                    for name in os.listdir(self.path("ref"))}
        self.assertEqual(len(expected), 8)

        def close_all():
            for fd in (0, 1, 2):
                os.close(fd)
        for trial in range(3):
            out = "out%d" % trial
            os.mkdir(self.path(out))
            result = subprocess.run([PROGRAM, *args, "-d", out, *names],
                                    cwd=self.dir, timeout=60,
                                    preexec_fn=close_all)
            self.assertEqual(result.returncode, 1)
            self.assertEqual({name: self.read(os.path.join(out, name))
                              for name in os.listdir(self.path(out))},
                             expected)

    def test_each_failure_is_one_line_whatever_the_names(self):
        names = {
            "a\nb.bmp": "'a'$'\\n''b.bmp'",
            "\x1b[31mred.jpg": "''$'\\033''[31mred.jpg'",
            "it's.pcx": "'it'\\''s.pcx'",
            "x\udcff.ico": "'x'$'\\377''.ico'",  # no UTF-8
            "\u0444\u043e\u0442\u043e.bmp": "\u0444\u043e\u0442\u043e.bmp",
            # Shown turned around, this would read as a JPEG.
            "x\u202egpj.exe": "'x'$'\\342\\200\\256''gpj.exe'",
        }
        result = self.run_program("-j", "2", *names)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(lines, [
            "vistamorph-convert: %s: cannot read: No such file or directory"
            % shown for shown in names.values()])
        # Each reads back as the name it shows.
        for name, shown in names.items():
            with self.subTest(name=name):
                back = subprocess.run(["bash", "-c", "printf %s " + shown],
                                      capture_output=True, check=True).stdout
                self.assertEqual(back, os.fsencode(name))
        # Names inside a reason, and the names of usage errors, likewise.
        self.write("in\n1.bmp", bmp_bytes(self.picture))
        result = self.run_program("-o", "in\n1.bmp", "in\n1.bmp")
        self.assertEqual(result.stderr.splitlines(), [
            "vistamorph-convert: 'in'$'\\n''1.bmp': output 'in'$'\\n''1.bmp' "
            "would replace the input 'in'$'\\n''1.bmp'"])
        result = self.run_program("-o", "x\ny", "in\n1.bmp")
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stderr.startswith(
            "vistamorph-convert: cannot tell the output format of "
            "'x'$'\\n''y' "), result.stderr)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
