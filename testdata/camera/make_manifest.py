#!/usr/bin/python3
"""Writes MANIFEST.tsv and the references in ref/ for the HEIC, AVIF and
TIFF files below this folder, and makes the fixtures in own/ first.

References are 8-bit RGB PNGs composed on white, from:
- HEIC and AVIF: heif-convert (libheif's own decoder, which applies the
  file's rotation, mirror and crop) of the primary picture, checked against
  libvips' heifload;
- TIFF: tiff2rgba (libtiff's RGBA interface, the Orientation tag applied),
  whose samples are premultiplied by alpha, checked against Pillow where
  Pillow reads the file.
A second decoder that differs by more than one level is named in the note.
Where the reference decoder refuses a file, the row expects a refusal.

A reference PNG larger than 256 KB that the program's reader (run through
vistamorph-convert at the picture's own size) matches byte for byte is kept
as its digest only: FNV-1a 64 of its red, green and blue bytes, top row
first, as "fnv:DIGEST" in the ref column.

Usage: make_manifest.py PATH/TO/vistamorph-convert (from this folder)"""

import glob
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

import heif_boxes


CONVERT = sys.argv[1] if len(sys.argv) > 1 else None
BIG = 256 * 1024


def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def ours(path, size, tmp):
    """The program's own picture of the file, or None."""
    out = os.path.join(tmp, "ours.png")
    done = run(CONVERT, "-s", "%dx%d" % size, "-f", "png", "--force", "-o",
               out, path)
    return Image.open(out).convert("RGB") if done.returncode == 0 else None


def run(*args):
    return subprocess.run(args, capture_output=True)


def make_own():
    """Fixtures the copied files leave out."""
    os.makedirs("own", exist_ok=True)
    run("tiffcp", "-8", "tiff/hopper.tif", "own/hopper_bigtiff.tif")
    run("tiffcp", "-t", "-w", "32", "-l", "32", "-c", "zip",
        "tiff/hopper.tif", "own/hopper_tiled_deflate.tif")
    run("tiffcp", "-c", "packbits", "tiff/hopper.tif", "own/hopper_packbits.tif")
    run("tiffcp", "-c", "g3", "tiff/hopper_g4.tif", "own/hopper_g3.tif")
    im = Image.open("tiff/hopper.tif").convert("RGB")
    big_endian = im.copy()
    big_endian.save("own/hopper_mm.tif", tiffinfo={}, compression="tiff_lzw")
    # Pillow writes little-endian; tiffcp -B makes the byte order big.
    run("tiffcp", "-B", "own/hopper_mm.tif", "own/hopper_mm2.tif")
    os.replace("own/hopper_mm2.tif", "own/hopper_mm.tif")
    # A TIFF whose directory lies past its end, one with only its header,
    # and an LZW page whose fourth strip is damaged.
    data = open("tiff/hopper.tif", "rb").read()
    open("own/bad-tiff-cut.tif", "wb").write(data[: len(data) // 2])
    open("own/bad-tiff-header-only.tif", "wb").write(data[:8])
    lzw = bytearray(open("tiff/hopper_lzw.tif", "rb").read())
    lzw[20000:20400] = b"\xff" * 400
    open("own/bad-tiff-damaged-strip.tif", "wb").write(bytes(lzw))
    # HEIC and AVIF with alpha and an odd size, as heif-enc writes them.
    rgba = Image.open("tiff/hopper.tif").convert("RGBA").resize((37, 23))
    alpha = Image.linear_gradient("L").resize((37, 23))
    rgba.putalpha(alpha)
    rgba.save("own/alpha.png")
    run("heif-enc", "-q", "90", "-o", "own/heic-alpha-37x23.heic",
        "own/alpha.png")
    run("heif-enc", "-A", "-q", "90", "-o", "own/avif-alpha-37x23.avif",
        "own/alpha.png")
    os.remove("own/alpha.png")
    # Grids of four different 64 x 64 tiles (heif-enc writes no grids), one
    # declaring the whole 128 x 128 and one cropped by its grid to 120 x 100.
    hopper = Image.open("tiff/hopper.tif").convert("RGB")
    for kind, ext, flags in (("heic", "heic", []), ("avif", "avif", ["-A"])):
        tiles = []
        for i, (x, y) in enumerate(((0, 0), (64, 0), (0, 64), (64, 64))):
            hopper.crop((x, y, x + 64, y + 64)).save("own/tile.png")
            run("heif-enc", *flags, "-q", "90", "-o", "own/tile." + ext,
                "own/tile.png")
            tiles.append(heif_boxes.tile_parts("own/tile." + ext))
        os.remove("own/tile.png")
        os.remove("own/tile." + ext)
        brand = kind.encode()
        with open("own/%s-grid-2x2.%s" % (kind, ext), "wb") as f:
            f.write(heif_boxes.grid_file(tiles, brand, (128, 128), (128, 128),
                                         2, 2))
        with open("own/%s-grid-2x2-120x100.%s" % (kind, ext), "wb") as f:
            f.write(heif_boxes.grid_file(tiles, brand, (120, 100), (120, 100),
                                         2, 2))


def on_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


def flat_on_white(im):
    """An 8-bit RGB picture of any Pillow picture, alpha on white."""
    if im.mode in ("I;16", "I;16B", "I;16L", "I"):
        im = im.point(lambda v: v / 256).convert("L")
    if im.mode in ("LA", "PA", "P", "RGBa", "La"):
        im = im.convert("RGBA")
    if im.mode == "RGBA":
        px = im.tobytes()
        out = bytearray()
        for i in range(0, len(px), 4):
            a = px[i + 3]
            out += bytes(on_white(px[i + k], a) for k in range(3))
        return Image.frombytes("RGB", im.size, bytes(out))
    return im.convert("RGB")


def heif_reference(path, tmp):
    """(picture, reason) from heif-convert's primary picture."""
    out = os.path.join(tmp, "ref.png")
    for old in glob.glob(os.path.join(tmp, "ref*.png")):
        os.remove(old)
    done = run("heif-convert", "--quiet", path, out)
    if done.returncode != 0:
        return None, done.stderr.decode(errors="replace").strip()
    if not os.path.exists(out):
        # More than one top-level picture: heif-convert numbers them in the
        # order heif-info lists them.
        info = run("heif-info", path).stdout.decode()
        images = [l for l in info.splitlines() if l.startswith("image:")]
        primary = [i for i, l in enumerate(images) if "primary" in l][0]
        out = os.path.join(tmp, "ref-%d.png" % (primary + 1))
    return flat_on_white(Image.open(out)), ""


def vips_picture(path, tmp):
    out = os.path.join(tmp, "vips.png")
    if run("vips", "copy", path, out).returncode != 0:
        return None
    return flat_on_white(Image.open(out))


def tiff_reference(path, tmp):
    """(picture, reason) from tiff2rgba's premultiplied first page."""
    out = os.path.join(tmp, "ref.tif")
    done = run("tiff2rgba", "-c", "none", "-r", "1000000", path, out)
    if done.returncode != 0 or not os.path.exists(out):
        return None, done.stderr.decode(errors="replace").strip()
    said = done.stderr.decode(errors="replace").strip()
    try:
        im = Image.open(out)
        w, h = im.size
        offsets, counts = im.tag_v2[273], im.tag_v2[279]
        if im.tag_v2.get(266, 1) != 1:
            raise ValueError("bits in the other order")
        with open(out, "rb") as f:
            raw = b""
            for at, n in zip(offsets, counts):
                f.seek(at)
                raw += f.read(n)
    except Exception:
        # Pillow cannot take tiff2rgba's file apart (it keeps a fill order
        # of the input): ImageMagick reads it through libtiff.
        info = run("identify", "-format", "%w %h", out)
        if info.returncode != 0:
            return None, said
        w, h = map(int, info.stdout.split())
        raw = run("convert", out, "-depth", "8", "rgba:-").stdout
        if len(raw) != w * h * 4:
            return None, said
    px = bytearray()
    for i in range(0, w * h * 4, 4):
        rest = 255 - raw[i + 3]
        px += bytes(min(255, raw[i + k] + rest) for k in range(3))
    return Image.frombytes("RGB", (w, h), bytes(px)), said


def pillow_picture(path):
    try:
        im = Image.open(path)
        im.load()
        return flat_on_white(im)
    except Exception:
        return None


def max_difference(a, b):
    if a is None or b is None or a.size != b.size:
        return None
    pa, pb = a.tobytes(), b.tobytes()
    return max((abs(x - y) for x, y in zip(pa, pb)), default=0)


def main():
    make_own()
    os.makedirs("ref", exist_ok=True)
    rows = []
    files = sorted(glob.glob("heif/*.he*") + glob.glob("heif/*.hif") +
                   glob.glob("avif/*.avif") + glob.glob("tiff/*.tif*") +
                   glob.glob("own/*.*"))
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            tiff = path.endswith((".tif", ".tiff"))
            fmt = "tiff" if tiff else ("avif" if path.endswith(".avif") else "heic")
            if tiff:
                ref, said = tiff_reference(path, tmp)
                second, second_name = pillow_picture(path), "pil"
                source = "tiff2rgba"
            else:
                ref, said = heif_reference(path, tmp)
                second, second_name = vips_picture(path, tmp), "vips"
                source = "heif-convert"
            note = re.sub(r"\s+", " ", said)[:160]
            if ref is None:
                rows.append([path, fmt, "refused", "-", "-", "-", "-", "-",
                             "refused", note or "the reference refuses it"])
                continue
            name = "ref/" + path.replace("/", "__") + ".png"
            ref.save(name, optimize=True)
            if CONVERT and os.path.getsize(name) > BIG:
                mine = ours(path, ref.size, tmp)
                if mine is not None and mine.tobytes() == ref.tobytes():
                    os.remove(name)
                    name = "fnv:" + fnv(ref.tobytes())
            diff = max_difference(ref, second)
            if diff is not None and diff <= 1:
                source += "+" + second_name
            elif second is not None:
                extra = "%s differs (%s)" % (
                    second_name, "size %dx%d" % second.size
                    if diff is None else "by up to %d" % diff)
                note = (note + "; " if note else "") + extra
            # libtiff read a damaged page to its end, what it could of it;
            # warnings alone leave the page whole.
            errors = [l for l in said.splitlines() if "Warning" not in l]
            expected = "loads-partial" if tiff and errors else "loads"
            accept = "loads|loads-partial" if expected != "loads" else "loads"
            rows.append([path, fmt, expected, str(ref.size[0]),
                         str(ref.size[1]), name, "1", source, accept, note])
    with open("MANIFEST.tsv", "w") as f:
        f.write("file\tformat\texpected\twidth\theight\tref\ttol\tref_source"
                "\taccept\tnote\n")
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
