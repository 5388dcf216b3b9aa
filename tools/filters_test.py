#!/usr/bin/env python3
"""vistamorph-convert's filters as a user meets them: each filter against an
independent reference (ImageMagick Q16's resize for triangle, catrom and
lanczos3, the exact area average written out here for box), the zone plate
shrunk without moire, and the scale a JPEG is decoded at by default.

Usage: filters_test.py PATH/TO/vistamorph-convert
"""

import math
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import convert_test  # noqa: E402
import picture_quality as quality  # noqa: E402
from convert_options_test import exif_segment, with_segment  # noqa: E402
from convert_test import (bmp_bytes, cjpeg, ppm_bytes, read_bmp24,  # noqa
                          read_ppm)

PROGRAM = None  # set from the command line

MAGICK_FILTERS = {"triangle": "Triangle", "catrom": "Catrom",
                  "lanczos3": "Lanczos"}


def photo(width, height):
    """Broad shading with finer texture on top, as in a photo: detail both
    below and above the Nyquist frequency of the outputs made of it."""
    def level(v):
        return max(0, min(255, round(v)))
    return (width, height, [[(
        level(128 + 90 * math.sin(x * 0.05 + y * 0.02) +
              25 * math.sin(x * 0.9 + y * 0.4)),
        level(120 + 80 * math.cos(y * 0.06 - x * 0.01) +
              20 * math.sin(x * 0.3) * math.cos(y * 1.1)),
        level(100 + 60 * math.sin((x + y) * 0.03) + 30 * math.cos(x * y *
                                                                  0.002)))
        for x in range(width)] for y in range(height)])


def crop(picture, x, y, width, height):
    return (width, height,
            [row[x:x + width] for row in picture[2][y:y + height]])


def area_average(picture, width, height):
    """Each output pixel the mean of the picture under it, every source
    pixel weighed by the area it shares with it."""
    sw, sh, rows = picture
    fx, fy = sw / width, sh / height

    def weights(t, f, size):
        a, b = t * f, (t + 1) * f
        return [(i, min(b, i + 1) - max(a, i))
                for i in range(int(a), min(size, math.ceil(b)))
                if min(b, i + 1) > max(a, i)]
    out = []
    for ty in range(height):
        wy = weights(ty, fy, sh)
        row = []
        for tx in range(width):
            wx = weights(tx, fx, sw)
            row.append(tuple(
                sum(hy * hx * rows[y][x][c] for y, hy in wy for x, hx in wx)
                / (fx * fy) for c in range(3)))
        out.append(row)
    return out


def as_pnm(picture):
    """A picture of convert_test's kind as picture_quality's samples."""
    w, h, rows = picture
    return (w, h, 255, [s for row in rows for p in row for s in p])


class FiltersTest(convert_test.ConvertTest):
    """Shares the fixture of the converter's own tests, not their tests."""

    def ok(self, *args):
        result = self.run_program(*args)
        self.assertEqual((result.returncode, result.stderr), (0, ""), args)

    def test_each_filter_against_its_reference(self):
        source = photo(400, 300)
        self.write("photo.bmp", bmp_bytes(source))
        self.write("photo.ppm", ppm_bytes(source))
        small = photo(40, 30)
        self.write("small.bmp", bmp_bytes(small))
        self.write("small.ppm", ppm_bytes(small))
        # input, options, output size, the part of the input drawn
        cases = [
            ("photo", ["-s", "123x97"], (123, 97), None),  # shrunk unevenly
            ("photo", ["-s", "97x"], (97, 73), None),
            ("photo", ["-s", "100x50", "--mode", "fill"], (100, 50),
             (0, 50, 400, 200)),
            ("small", ["-s", "97x61"], (97, 61), None),  # enlarged
        ]
        # Measured: 58.9-59.2 dB inside, where only rounding to 8 bits
        # differs; 52-59 dB whole, as the two weigh the pixels past an edge
        # otherwise, and a cut part reads the pixels beyond the cut, where
        # ImageMagick is given the part alone.
        for name, args, (w, h), part in cases:
            reference_input = self.path(name + ".ppm")
            if part:
                reference_input = self.write(
                    "part.ppm", ppm_bytes(crop(source, *part)))
            for filter_name, magick in MAGICK_FILTERS.items():
                with self.subTest(input=name, args=args, filter=filter_name):
                    self.ok("--filter", filter_name, "-f", "bmp", "-o",
                            "out.bmp", "--force", *args, name + ".bmp")
                    out = read_bmp24(self.read("out.bmp"))
                    self.assertEqual(out[:2], (w, h))
                    reference = quality.magick_reference(
                        reference_input, w, h, magick)
                    self.assertGreater(
                        quality.psnr16(as_pnm(out), reference), 50)
                    self.assertGreater(
                        quality.psnr16(as_pnm(out), reference, border=4), 58)
            with self.subTest(input=name, args=args, filter="box"):
                self.ok("--filter", "box", "-f", "bmp", "-o", "out.bmp",
                        "--force", *args, name + ".bmp")
                out = read_bmp24(self.read("out.bmp"))
                expected = area_average(crop(source, *part) if part else
                                        {"photo": source,
                                         "small": small}[name], w, h)
                worst = max(abs(o - e) for out_row, row in zip(out[2],
                                                                expected)
                            for p, q in zip(out_row, row)
                            for o, e in zip(p, q))
                self.assertLessEqual(worst, 0.5 + 1e-3)

    def test_zone_plate_turns_grey_where_the_output_cannot_hold_it(self):
        sw, sh = 2000, 1500
        quality.write_zone_plate(self.path("zone.pgm"), sw, sh)
        subprocess.run([quality.MAGICK, self.path("zone.pgm"),
                        self.path("zone.png")], check=True)
        # The standard deviation above twice the output's Nyquist, in
        # levels. Measured at 2000x1500 to 512x384: nearest 90, box 7,
        # triangle 1.7, catrom 1.1, lanczos3 1.3.
        limits = {"triangle": (0, 2), "catrom": (0, 2), "lanczos3": (0, 2),
                  "box": (3, 10), "nearest": (50, 128)}
        for filter_name, (low, high) in limits.items():
            with self.subTest(filter=filter_name):
                self.ok("--filter", filter_name, "-s", "512x384", "-f",
                        "png", "-o", "zone-out.png", "--force", "zone.png")
                residual = quality.zone_residual(
                    quality.ppm_of(self.path("zone-out.png")), sw, sh)
                self.assertGreaterEqual(residual, low)
                self.assertLessEqual(residual, high)

    def test_the_scale_a_jpeg_is_decoded_at(self):
        # 640x480 stored; with orientation 6 the upright picture is 480x640.
        jpeg = cjpeg(photo(640, 480), 90)
        self.write("p.jpg", jpeg)
        self.write("r.jpg", with_segment(jpeg, 0xE1, exif_segment(6)))
        for d in (1, 2, 4, 8):
            scaled = subprocess.run(
                ["djpeg", "-scale", "1/%d" % d, "-bmp"], input=jpeg,
                capture_output=True, check=True).stdout
            self.write("s%d.bmp" % d, scaled)
            # Turned as orientation 6 turns it: a quarter turn clockwise.
            subprocess.run([quality.MAGICK, "s%d.bmp" % d, "-rotate", "90",
                            "BMP3:t%d.bmp" % d], cwd=self.dir, check=True)
        # input, options, the scale: by default the smallest decode still
        # twice the size on both sides; --shrink-on-load down to the size
        # itself; nearest and --no-shrink-on-load decode whole.
        cases = [
            ("p.jpg", ["-s", "160x120"], 2),
            ("p.jpg", ["-s", "161x120"], 1),
            ("p.jpg", ["-s", "80x60"], 4),
            ("p.jpg", ["-s", "40x30"], 8),
            ("p.jpg", ["-s", "10x10"], 8),
            ("p.jpg", ["-s", "160x30"], 2),  # the wider side decides
            ("p.jpg", ["-s", "50%"], 1),
            ("p.jpg", ["-s", "40x", "--filter", "box"], 8),
            ("r.jpg", ["-s", "80x60", "--auto-orient"], 2),
            ("r.jpg", ["-s", "60x80", "--auto-orient"], 4),
            ("r.jpg", ["-s", "80x60"], 4),  # stored as it lies
            ("p.jpg", ["-s", "161x120", "--shrink-on-load"], 2),
            ("p.jpg", ["-s", "80x60", "--shrink-on-load"], 8),
            ("p.jpg", ["-s", "40x30", "--no-shrink-on-load"], 1),
            ("p.jpg", ["-s", "40x30", "--filter", "nearest"], 1),
            ("p.jpg", ["-s", "40x30", "--filter", "nearest",
                       "--shrink-on-load"], 8),
        ]
        for name, args, expected in cases:
            with self.subTest(input=name, args=args):
                self.ok("-f", "bmp", "-o", "out.bmp", "--force", *args, name)
                out = self.read("out.bmp")
                turned = name == "r.jpg" and "--auto-orient" in args
                plain = [a for a in args if a not in ("--auto-orient",
                                                      "--shrink-on-load")]
                found = []
                for d in (1, 2, 4, 8):
                    self.ok("-f", "bmp", "-o", "ref.bmp", "--force",
                            "--no-shrink-on-load", *plain,
                            ("t%d.bmp" if turned else "s%d.bmp") % d)
                    if self.read("ref.bmp") == out:
                        found.append(d)
                self.assertEqual(found, [expected])


if __name__ == "__main__":
    PROGRAM = convert_test.PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
