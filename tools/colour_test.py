#!/usr/bin/env python3
"""vistamorph-convert's colours as a user meets them: a picture with an
embedded ICC profile (Display P3, Adobe RGB, a coated CMYK one) comes out as
untagged sRGB, against lcms2's own jpgicc and Pillow's ImageCms; a profile
that cannot be used gives a warning and the picture as stored;
--keep-metadata keeps the stored pixels and the profile.

Usage: colour_test.py PATH/TO/vistamorph-convert
"""

import ctypes
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image, ImageCms

PROGRAM = None  # set from the command line
ICC = "/usr/share/color/icc"
ADOBE_RGB = os.path.join(ICC, "compatibleWithAdobeRGB1998.icc")
CMYK_SWOP = os.path.join(ICC, "ghostscript", "default_cmyk.icc")


def display_p3():
    """Display P3 made by lcms2 itself: DCI-P3 primaries, D65, sRGB's
    curve."""
    lcms = ctypes.CDLL("liblcms2.so.2")
    xyY = ctypes.c_double * 3
    lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
    lcms.cmsBuildParametricToneCurve.argtypes = [
        ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_void_p]
    lcms.cmsSaveProfileToMem.argtypes = [
        ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    lcms.cmsFreeToneCurve.argtypes = [ctypes.c_void_p]
    srgb_curve = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055,
                                       1 / 12.92, 0.04045)
    curve = lcms.cmsBuildParametricToneCurve(None, 4, srgb_curve)
    white = xyY(0.3127, 0.3290, 1.0)
    primaries = (xyY * 3)(xyY(0.680, 0.320, 1.0), xyY(0.265, 0.690, 1.0),
                          xyY(0.150, 0.060, 1.0))
    curves = (ctypes.c_void_p * 3)(curve, curve, curve)
    profile = lcms.cmsCreateRGBProfile(ctypes.byref(white),
                                       ctypes.byref(primaries), curves)
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    data = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(profile, data, ctypes.byref(size))
    lcms.cmsCloseProfile(profile)
    lcms.cmsFreeToneCurve(curve)
    return data.raw[:size.value]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def smooth(mode, width=48, height=32):
    """Saturated, slowly changing colours: the corners of the gamut, where
    wide-gamut profiles differ most from sRGB, and little for a JPEG's
    quantization to change."""
    picture = Image.new(mode, (width, height))
    channels = len(mode)
    picture.putdata([tuple(
        (x * 255 // (width - 1), y * 255 // (height - 1),
         (width - 1 - x) * 255 // (width - 1), (x + y) * 2)[:channels])
        for y in range(height) for x in range(width)])
    return picture


def to_srgb(picture, profile):
    """Pillow's ImageCms (lcms2), perceptual, into sRGB."""
    source = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    return ImageCms.profileToProfile(
        picture, source, ImageCms.createProfile("sRGB"),
        renderingIntent=ImageCms.Intent.PERCEPTUAL, outputMode="RGB")


def largest_difference(a, b):
    a, b = a.convert("RGB"), b.convert("RGB")
    assert a.size == b.size, (a.size, b.size)
    return max(abs(p - q) for s, t in zip(a.getdata(), b.getdata())
               for p, q in zip(s, t))


def png_with_iccp(picture, chunk_data):
    """A PNG with an iCCP chunk of our own bytes after its IHDR."""
    plain = io.BytesIO()
    picture.save(plain, "PNG")
    data = plain.getvalue()
    chunk = b"iCCP" + chunk_data
    iccp = struct.pack(">I", len(chunk_data)) + chunk + struct.pack(
        ">I", zlib.crc32(chunk))
    at = 8 + 8 + 13 + 4  # the signature and IHDR
    return data[:at] + iccp + data[at:]


def jpeg_segments(jpeg):
    found, at = [], 2
    while at + 4 <= len(jpeg) and jpeg[at] == 0xFF and jpeg[at + 1] != 0xDA:
        length, = struct.unpack(">H", jpeg[at + 2:at + 4])
        found.append(jpeg[at + 1])
        at += 2 + length
    return found


class ColourTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profiles = {"p3": display_p3(), "adobe": read_file(ADOBE_RGB)}

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def run_program(self, *args):
        return subprocess.run([PROGRAM, "--force", *args],
                              capture_output=True, text=True, cwd=self.dir,
                              timeout=120)

    def convert(self, *args, warning=""):
        result = self.run_program(*args)
        self.assertEqual((result.returncode, result.stderr), (0, warning),
                         args)

    def open(self, name):
        picture = Image.open(self.path(name))
        picture.load()
        return picture

    def save(self, picture, name, **options):
        picture.save(self.path(name), **options)
        return self.open(name)

    def test_rgb_profiles_of_every_format_turned_to_srgb(self):
        for profile_name, profile in self.profiles.items():
            for ext, options in (("jpg", {"quality": 95}), ("png", {}),
                                 ("webp", {"lossless": True})):
                with self.subTest(profile=profile_name, format=ext):
                    name = "in." + ext
                    stored = self.save(smooth("RGB"), name,
                                       icc_profile=profile, **options)
                    self.convert("--filter", "nearest", "-s", "48x32",
                                 "-o", "out.png", name)
                    out = self.open("out.png")
                    self.assertNotIn("icc_profile", out.info)
                    self.assertLessEqual(
                        largest_difference(out, to_srgb(stored, profile)), 1)
                    # Wide gamuts: the stored numbers alone are far off.
                    self.assertGreater(largest_difference(out, stored), 20)

    def test_heic_and_avif_profiles_turned_to_srgb(self):
        # libheif's own encoder keeps the PNG's profile, its own decoder
        # gives the stored pixels: those, turned by Pillow, are the oracle.
        profile = self.profiles["p3"]
        self.save(smooth("RGB"), "src.png", icc_profile=profile)
        for ext, options in (("heic", []), ("avif", ["-A"])):
            with self.subTest(format=ext):
                name = "in." + ext
                for command in (["heif-enc", "-q", "90", *options, "-o",
                                 name, "src.png"],
                                ["heif-convert", name, "decoded.png"]):
                    subprocess.run(command, cwd=self.dir, check=True,
                                   capture_output=True, timeout=120)
                stored = self.open("decoded.png").convert("RGB")
                self.convert("--filter", "nearest", "-s", "48x32",
                             "-o", "out.png", name)
                out = self.open("out.png")
                self.assertLessEqual(
                    largest_difference(out, to_srgb(stored, profile)), 1)
                self.assertGreater(largest_difference(out, stored), 20)

    def test_jpegs_against_jpgicc(self):
        # A CMYK file as Pillow writes it, with an Adobe segment: its
        # samples stored inverted.
        cmyk = read_file(CMYK_SWOP)
        self.save(smooth("RGB"), "p3.jpg", quality=100, subsampling=0,
                  icc_profile=self.profiles["p3"])
        self.save(smooth("CMYK"), "cmyk.jpg", quality=100, icc_profile=cmyk)
        for name in ("p3.jpg", "cmyk.jpg"):
            with self.subTest(input=name):
                subprocess.run(["jpgicc", "-q100", name, "oracle.jpg"],
                               check=True, cwd=self.dir, capture_output=True)
                self.convert("--filter", "nearest", "-s", "48x32", "-o",
                             "out.png", name)
                # jpgicc writes a JPEG again: its own rounding on top.
                self.assertLessEqual(largest_difference(
                    self.open("out.png"), self.open("oracle.jpg")), 2)
                self.convert("--filter", "nearest", "-s", "48x32", "-o",
                             "out.jpg", name)
                self.assertNotIn(0xE2, jpeg_segments(
                    read_file(self.path("out.jpg"))))

    def test_turned_before_resizing(self):
        # The same output as from the picture turned first and stored
        # untagged, through a filter and through the sampled JPEG decode.
        p3 = self.profiles["p3"]
        picture = smooth("RGB", 96, 64)
        for ext, filter_name in (("png", "lanczos3"), ("jpg", "nearest"),
                                 ("jpg", "box")):
            with self.subTest(format=ext, filter=filter_name):
                stored = self.save(picture, "tagged." + ext, icc_profile=p3,
                                   quality=90)
                self.save(to_srgb(stored, p3), "turned.png")
                args = ("--filter", filter_name, "-s", "40x30", "-f", "bmp")
                self.convert(*args, "-o", "a.bmp", "tagged." + ext)
                self.convert(*args, "-o", "b.bmp", "turned.png")
                self.assertEqual(read_file(self.path("a.bmp")),
                                 read_file(self.path("b.bmp")))

    def test_unusable_profiles_warn_and_leave_the_pixels(self):
        picture = smooth("RGB")
        p3 = self.profiles["p3"]
        cmyk = read_file(CMYK_SWOP)
        self.save(picture, "plain.png")
        cases = (
            # Its header is whole, but lcms2 finds its tags cut off.
            ("cut.png", png_with_iccp(picture, b"cut\0\0" +
                                      zlib.compress(p3[:len(p3) // 2])),
             "its colour profile cannot be used"),
            # Not a profile at all.
            ("junk.png", png_with_iccp(picture, b"junk\0\0" +
                                       zlib.compress(b"\7" * 300)),
             "its colour profile cannot be read"),
            # A CMYK profile on RGB pixels.
            ("cmyk.png", png_with_iccp(picture, b"ink\0\0" +
                                       zlib.compress(cmyk)),
             "its colour profile does not fit its pixels"),
            # Packed bytes that do not inflate: no profile at all.
            ("damaged.png", png_with_iccp(picture, b"bad\0\0" + b"\1" * 40),
             None),
        )
        for name, data, why in cases:
            with self.subTest(input=name):
                self.write(name, data)
                self.convert("--filter", "nearest", "-s", "48x32", "-o",
                             "out.png", name,
                             warning="" if why is None else
                             "vistamorph-convert: %s: %s; colours left as "
                             "they are\n" % (name, why))
                self.assertEqual(largest_difference(self.open("out.png"),
                                                    picture), 0)

    def test_keep_metadata_keeps_the_stored_pixels_and_profile(self):
        p3 = self.profiles["p3"]
        self.save(smooth("RGB"), "p3.jpg", quality=90, icc_profile=p3)
        self.save(smooth("RGB"), "plain.jpg", quality=90)
        args = ("--filter", "nearest", "-s", "48x32")
        self.convert(*args, "--keep-metadata", "-o", "kept.jpg", "p3.jpg")
        self.convert(*args, "-o", "plain-out.jpg", "plain.jpg")
        kept = self.open("kept.jpg")
        self.assertEqual(kept.info["icc_profile"], p3)
        self.assertEqual(kept.tobytes(), self.open("plain-out.jpg").tobytes())


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
