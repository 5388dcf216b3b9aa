#!/usr/bin/env python3
"""The benchmark's floors write the converter's very bytes.

formats.sh times vistamorph-convert against bench/formats_reference.cc and
reads the ratios as "how far above the floor": that holds only while both
make the same file. Small photo-like pictures of every input format (made
here with ImageMagick, cjpeg, cwebp, tiffcp and heif-enc), shrunk, enlarged
and taken to an odd size, with --filter nearest against the nearest floor and
--no-shrink-on-load (Lanczos3) against the Lanczos3 floor, and the JPEG to
PNG and WebP outputs of pipeline.sh's jobs.
Usage: floors_test.py CONVERTER FLOOR
"""
import os
import subprocess
import sys
import tempfile

converter, floor = sys.argv[1], sys.argv[2]


def sh(*args, stdout=subprocess.DEVNULL):
    subprocess.run(args, check=True, stdout=stdout)


def make_pictures(folder):
    def at(name):
        return os.path.join(folder, name)
    sh("/usr/bin/convert", "-size", "300x200", "-seed", "3", "plasma:fractal",
       "-attenuate", "0.6", "+noise", "Gaussian", "-depth", "8",
       "ppm:" + at("p.ppm"))
    with open(at("p.jpg"), "wb") as out:
        sh("cjpeg", "-quality", "90", at("p.ppm"), stdout=out)
    made = [
        ("p.png", ["PNG24:"]),
        ("interlaced.png", ["-interlace", "PNG", "PNG24:"]),
        ("p.gif", ["-colors", "256", ""]),
        ("interlaced.gif", ["-colors", "256", "-interlace", "GIF", ""]),
        ("p.bmp", ["-compress", "None", "BMP3:"]),
        ("palette.bmp", ["-colors", "256", "-type", "Palette", "-compress",
                         "None", "BMP3:"]),
        ("p.pcx", ["PCX:"]),
        ("palette.pcx", ["-colors", "256", "-type", "Palette", "PCX:"]),
        ("plain.tif", ["-compress", "None", ""]),
        ("source.png", [""]),
    ]
    for name, options in made:
        sh("/usr/bin/convert", at("p.ppm"), *options[:-1],
           options[-1] + at(name))
    sh("cwebp", "-quiet", "-q", "90", at("p.ppm"), "-o", at("p.webp"))
    sh("tiffcp", "-c", "lzw:2", "-r", "7", at("plain.tif"), at("p.tif"))
    sh("heif-enc", "-q", "85", at("source.png"), "-o", at("p.heic"))
    sh("heif-enc", "-A", "-q", "85", at("source.png"), "-o", at("p.avif"))
    return ["p.jpg", "p.png", "interlaced.png", "p.gif", "interlaced.gif",
            "p.bmp", "palette.bmp", "p.pcx", "palette.pcx", "p.webp", "p.tif",
            "p.heic", "p.avif"]


def same_bytes(folder, picture, size, ours, theirs, ext=".jpg"):
    w, h = size.split("x")
    a, b = os.path.join(folder, "ours" + ext), os.path.join(folder,
                                                            "floor" + ext)
    for f in (a, b):
        if os.path.exists(f):
            os.remove(f)
    sh(converter, "-j", "1", "-s", size, "-q", "70", *ours, "-o", a, picture)
    sh(floor, picture, b, w, h, "70", *theirs)
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def main():
    failures = []
    checks = 0
    with tempfile.TemporaryDirectory() as folder:
        pictures = make_pictures(folder)
        filters = (
            (["--filter", "nearest"], ["--filter", "nearest"]),
            (["--no-shrink-on-load"], ["--filter", "lanczos3"]),
        )
        for name in pictures:
            path = os.path.join(folder, name)
            # shrunk, enlarged, and one row of an odd width
            for size in ("128x96", "640x480", "299x1"):
                for ours, theirs in filters:
                    checks += 1
                    if not same_bytes(folder, path, size, ours, theirs):
                        failures.append("%s %s %s" % (name, size,
                                                      " ".join(ours)))
        for ext in (".png", ".webp"):
            checks += 1
            if not same_bytes(folder, os.path.join(folder, "p.jpg"), "128x96",
                              ["--filter", "nearest"], [], ext):
                failures.append("p.jpg to " + ext)
    for f in failures:
        print("bytes differ: " + f)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
