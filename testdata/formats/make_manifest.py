#!/usr/bin/python3
"""Writes MANIFEST.tsv for the PNG, WebP and GIF files below this folder.

Each row's reference is the picture an independent decoder gives, composed
on white here: pngtopnm (netpbm over libpng) checked against Pillow for PNG,
dwebp for WebP, giftopnm checked against Pillow for GIF. The digest is
FNV-1a 64 over the reference's red, green and blue bytes, top row first.
Where the decoders refuse a file, the row takes the outcome the program's
reader gives (run through vistamorph-convert) and accepts either "refused"
or "loads-partial"; its size is then "-" where no decoder tells it.

Usage: make_manifest.py PATH/TO/vistamorph-convert"""

import glob
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

CONVERT = sys.argv[1] if len(sys.argv) > 1 else None


def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def on_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


def read_pnm(data):
    """(width, height, channels, maxval, samples) of a binary PNM."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while data[at:at + 1] not in (b"\n", b""):
                at += 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
        if fields[0] == b"P4" and len(fields) == 3:
            fields.append(b"1")
    at += 1
    kind = fields[0]
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    body = data[at:]
    if kind == b"P4":
        row = (w + 7) // 8
        samples = []
        for y in range(h):
            for x in range(w):
                bit = (body[y * row + x // 8] >> (7 - x % 8)) & 1
                samples.append(0 if bit else 1)  # 1 is black in PBM
        return w, h, 1, 1, samples
    channels = 3 if kind == b"P6" else 1
    n = w * h * channels
    if maxval > 255:
        samples = [body[2 * i] << 8 | body[2 * i + 1] for i in range(n)]
    else:
        samples = list(body[:n])
    return w, h, channels, maxval, samples


def to8(samples, maxval):
    """16-bit samples keep their high byte; fewer bits are widened."""
    if maxval == 65535:
        return [s >> 8 for s in samples]
    if maxval == 255:
        return samples
    return [(s * 255 + maxval // 2) // maxval for s in samples]


def pngtopnm(path):
    colour = subprocess.run(["pngtopnm", path], capture_output=True)
    if colour.returncode != 0 or not colour.stdout:
        return None, colour.stderr.decode(errors="replace").strip()
    alpha = subprocess.run(["pngtopnm", "-alpha", path], capture_output=True)
    w, h, ch, maxval, samples = read_pnm(colour.stdout)
    samples = to8(samples, maxval)
    if ch == 1:
        samples = [s for s in samples for _ in range(3)]
    if alpha.returncode == 0 and alpha.stdout:
        aw, ah, _, amax, a = read_pnm(alpha.stdout)
        a = to8(a, amax)
        samples = [on_white(samples[i], a[i // 3]) for i in range(len(samples))]
    return (w, h, bytes(samples)), ""


def pillow_rgba(im):
    """RGBA bytes of the first frame, 16-bit grey cut to its high byte."""
    if im.mode in ("I;16", "I;16B", "I"):
        key = im.info.get("transparency")
        return b"".join(bytes((v >> 8, v >> 8, v >> 8, 0 if v == key else 255))
                        for v in im.getdata())
    if im.mode == "LA" or im.mode == "PA" or im.mode == "RGBA":
        return im.convert("RGBA").tobytes()
    if "transparency" in im.info or im.mode == "P":
        return im.convert("RGBA").tobytes()
    return im.convert("RGB").convert("RGBA").tobytes()


def compose(rgba):
    out = bytearray()
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3]
        out += bytes(on_white(c, a) for c in rgba[i:i + 3])
    return bytes(out)


def pillow(path):
    try:
        with Image.open(path) as im:
            im.seek(0)
            im.load()
            return (im.width, im.height, compose(pillow_rgba(im))), ""
    except Exception as e:  # every refusal is a result here
        return None, str(e)


def ours(path, w, h):
    """What the program's reader makes of the file: 'loads' with pixels, or
    'refused'."""
    if CONVERT is None:
        return None
    w, h = 1, 1  # only whether it loads
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.bmp")
        result = subprocess.run([CONVERT, "-s", f"{w}x{h}", "-o", out, path],
                                capture_output=True)
        return result.returncode == 0 and os.path.exists(out)


def header_size(path):
    try:
        with Image.open(path) as im:
            return im.width, im.height
    except Exception:
        return None, None


# Files whose every byte of pixel data is there, though the decoders above
# refuse them for a fault elsewhere: Pillow reads them when told to take
# truncated files.
WHOLE_PIXELS = {
    "own/bad-png-idat-crc.png": "only the IDAT's CRC is damaged",
    "png/truncated_end_chunk.png": "only the IEND chunk is cut off",
}


def colour_key_rgb(path):
    with Image.open(path) as im:
        return im.mode == "RGB" and "transparency" in im.info


def png_row(path):
    a, why_a = pngtopnm(path)
    b, why_b = pillow(path)
    if a is not None and b is not None and a == b:
        return "loads", a, "pngtopnm+pil", ""
    if a is not None and b is not None and colour_key_rgb(path):
        return "loads", b, "pil", "pngtopnm -alpha ignores this RGB colour key"
    if a is not None and b is not None:
        return "loads", None, "-", "pngtopnm and Pillow disagree"
    if path in WHOLE_PIXELS:
        from PIL import ImageFile
        ImageFile.LOAD_TRUNCATED_IMAGES = True
        b, _ = pillow(path)
        ImageFile.LOAD_TRUNCATED_IMAGES = False
        return "loads", b, "pil-truncated", WHOLE_PIXELS[path] + \
            "; pngtopnm refuses"
    if a is not None:
        return "loads", a, "pngtopnm", "Pillow refuses: " + why_b
    return None, None, "-", "pngtopnm refuses: " + why_a.splitlines()[-1] \
        if why_a else "pngtopnm refuses"


def read_pam(data):
    head, _, body = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in head.splitlines()[1:]
                  if b" " in line)
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), body


def dwebp(path):
    """The picture dwebp gives, composed on white; for an animation, its
    first frame (webpmux) placed on the transparent canvas."""
    info = subprocess.run(["webpmux", "-info", path], capture_output=True,
                          text=True)
    if info.returncode != 0:
        return None, info.stderr.strip() or "webpmux refuses"
    source, x0, y0 = path, 0, 0
    lines = info.stdout.splitlines()
    canvas = [l for l in lines if l.startswith("Canvas size:")]
    cw, ch = (int(v) for v in canvas[0].split(":")[1].split("x"))
    tmp = tempfile.mkdtemp()
    if "animation" in info.stdout:
        frame1 = [l.split() for l in lines if l.strip().startswith("1:")][0]
        x0, y0 = int(frame1[4]), int(frame1[5])
        source = os.path.join(tmp, "frame1.webp")
        got = subprocess.run(["webpmux", "-get", "frame", "1", path, "-o",
                              source], capture_output=True)
        if got.returncode != 0:
            return None, "webpmux cannot take the first frame"
    pam = os.path.join(tmp, "out.pam")
    result = subprocess.run(["dwebp", "-pam", source, "-o", pam],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None, (result.stderr.strip().splitlines() or ["dwebp refuses"]
                      )[-1]
    fw, fh, body = read_pam(open(pam, "rb").read())
    rgba = bytearray(cw * ch * 4)  # transparent
    for y in range(fh):
        for x in range(fw):
            if x0 + x < cw and y0 + y < ch:
                at = ((y0 + y) * cw + x0 + x) * 4
                rgba[at:at + 4] = body[(y * fw + x) * 4:(y * fw + x) * 4 + 4]
    return (cw, ch, compose(bytes(rgba))), ""


def webp_row(path):
    a, why_a = dwebp(path)
    b, why_b = pillow(path)
    if a is not None and b is not None and a == b:
        return "loads", a, "dwebp+pil", ""
    if a is not None:
        return "loads", a, "dwebp", ("Pillow differs" if b else
                                     "Pillow refuses: " + why_b)
    return None, None, "-", "webpmux or dwebp refuses: " + why_a


# Files the program's reader refuses, though some decoder takes them.
REFUSED = {
    "gif/issue_2811.gif": "LZW code size 11, past the GIF limit of 8: "
                          "giflib refuses it (giftopnm and Pillow take it)",
}


def make_row(path, format, oracle):
    if path in REFUSED:
        return [path, format, "refused", "-", "-", "-", "-", "refused",
                REFUSED[path]]
    expected, ref, source, note = oracle(path)
    w, h = (ref[0], ref[1]) if ref else header_size(path)
    if expected is None:
        loads = ours(path, w, h)
        expected = "loads-partial" if loads else "refused"
        accept = "refused|loads-partial"
    else:
        accept = expected
    digest = fnv(ref[2]) if ref else "-"
    return [path, format, expected,
            str(w) if w and expected != "refused" else "-",
            str(h) if h and expected != "refused" else "-",
            digest, source, accept,
            " ".join(note.split())[:160]]


def gif_layout(data):
    """The screen's size and the first frame's place and size, or None."""
    if len(data) < 13 or data[:6] not in (b"GIF87a", b"GIF89a"):
        return None
    sw, sh = struct.unpack_from("<HH", data, 6)
    at = 13 + ((3 << ((data[10] & 7) + 1)) if data[10] & 0x80 else 0)
    while at < len(data):
        if data[at] == 0x2C and at + 10 <= len(data):
            left, top, w, h = struct.unpack_from("<HHHH", data, at + 1)
            return sw, sh, left, top, w, h
        if data[at] != 0x21:
            return None
        at += 2
        while at < len(data) and data[at] != 0:
            at += data[at] + 1
        at += 1
    return None


def place(layout, frame_rgb):
    """The frame's pixels on a white screen, clipped to it."""
    sw, sh, left, top, w, h = layout
    out = bytearray(b"\xff" * (sw * sh * 3))
    for y in range(h):
        for x in range(w):
            if left + x < sw and top + y < sh:
                at = ((top + y) * sw + left + x) * 3
                out[at:at + 3] = frame_rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]
    return sw, sh, bytes(out)


def giftopnm(path, layout):
    tmp = tempfile.mkdtemp()
    alpha = os.path.join(tmp, "alpha.pgm")
    colour = subprocess.run(["giftopnm", "-alphaout=" + alpha, path],
                            capture_output=True)
    if colour.returncode != 0 or not colour.stdout:
        return None, colour.stderr.decode(errors="replace").strip()
    w, h, ch, maxval, samples = read_pnm(colour.stdout)
    samples = to8(samples, maxval)
    if ch == 1:
        samples = [v for v in samples for _ in range(3)]
    if os.path.exists(alpha) and os.path.getsize(alpha) > 0:
        _, _, _, amax, a = read_pnm(open(alpha, "rb").read())
        a = to8(a, amax)
        samples = [on_white(samples[i], a[i // 3]) for i in range(len(samples))]
    if (w, h) != layout[4:6]:
        return None, "giftopnm gives %dx%d for a %dx%d frame" % (
            w, h, layout[4], layout[5])
    return place(layout, bytes(samples)), ""


def pillow_gif(path, layout):
    sw, sh, left, top, w, h = layout
    try:
        with Image.open(path) as im:
            im.load()
            rgba = im.convert("RGBA")
            frame = compose(rgba.crop((left, top, left + w, top + h)).tobytes())
            return place(layout, frame), ""
    except Exception as e:
        return None, str(e)


def gif_row(path):
    layout = gif_layout(open(path, "rb").read())
    if layout is None:
        return None, None, "-", "no frame found"
    if layout[0] * layout[1] > 4000000 or layout[4] * layout[5] > 4000000:
        return None, None, "-", "a %d x %d screen, %d x %d frame: too big " \
            "to check" % (layout[:2] + layout[4:])
    a, why_a = giftopnm(path, layout)
    b, why_b = pillow_gif(path, layout)
    if a is not None and b is not None and a == b:
        return "loads", a, "giftopnm+pil", ""
    if a is not None and b is not None:
        return "loads", None, "-", "giftopnm and Pillow disagree"
    if a is not None:
        return "loads", a, "giftopnm", "Pillow refuses: " + why_b
    if b is not None:
        return "loads", b, "pil", "giftopnm refuses: " + why_a
    return None, None, "-", "giftopnm refuses: " + why_a


def main():
    rows = []
    for path in sorted(glob.glob("gif/*.gif") + glob.glob("own/*gif*")):
        rows.append(make_row(path, "gif", gif_row))
    for path in sorted(glob.glob("webp/*.webp") + glob.glob("own/*webp*")):
        rows.append(make_row(path, "webp", webp_row))
    files = sorted(glob.glob("png/*.png") + glob.glob("own/*png*.png"))
    for path in files:
        rows.append(make_row(path, "png", png_row))
    rows.sort()
    with open("MANIFEST.tsv", "w") as f:
        f.write("file\tformat\texpected\twidth\theight\tdigest\tref_source"
                "\taccept\tnote\n")
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
