#!/usr/bin/python3
"""Writes the fixtures of own/: PNG files of every colour type, depth and
interlace (written by ImageMagick), WebP files (cwebp, img2webp), GIF files
(Pillow), and cut-off and malformed copies of each. Run from this folder;
needs imagemagick, webp and python3-pil."""

import os
import struct
import subprocess
import zlib

from PIL import Image

OUT = "own"
W, H = 35, 19  # odd sizes: partial bytes at low depths, every Adam7 pass


def pattern():
    """RGBA: a colour ramp, grey bars, and alpha from clear to opaque."""
    im = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            a = 255 if y < 4 else (x * 255) // (W - 1)
            im.putpixel((x, y), ((x * 7) % 256, (y * 13) % 256,
                                 (x * y * 5) % 256, a))
    return im


def magick(src, dst, *options):
    subprocess.run(["convert", src, *options, dst], check=True)


def png_chunks(data):
    at, out = 8, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append((at, length, kind))
        at += 12 + length
    return out


def chunk(kind, payload):
    return (struct.pack(">I", len(payload)) + kind + payload +
            struct.pack(">I", zlib.crc32(kind + payload)))


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def read(name):
    with open(os.path.join(OUT, name), "rb") as f:
        return f.read()


def make_png():
    os.makedirs(OUT, exist_ok=True)
    src = "/tmp/vm_fixture_rgba.png"
    pattern().save(src)
    # colour type, depths, extra options
    layouts = [
        ("gray", 0, [1, 2, 4, 8, 16], ["-alpha", "off", "-colorspace", "Gray"]),
        ("rgb", 2, [8, 16], ["-alpha", "off"]),
        ("gray-alpha", 4, [8, 16], ["-colorspace", "Gray"]),
        ("rgba", 6, [8, 16], []),
    ]
    for name, color_type, depths, options in layouts:
        for depth in depths:
            for interlace in ("None", "PNG"):
                extra = list(options)
                if color_type == 0 and depth < 8:
                    extra += ["-depth", str(depth)]
                suffix = "-adam7" if interlace == "PNG" else ""
                magick(src, f"png:{OUT}/png-{name}-{depth}{suffix}.png",
                       *extra, "-interlace", interlace,
                       "-define", f"png:color-type={color_type}",
                       "-define", f"png:bit-depth={depth}",
                       "-define", "png:exclude-chunks=date,time")
    # Palettes of 1 to 8 bits: Pillow writes them plain, pnmtopng interlaced.
    for depth in (1, 2, 4, 8):
        quantized = Image.open(src).convert("RGB").quantize(2 ** depth)
        quantized.save(f"{OUT}/png-palette-{depth}.png", bits=depth)
        ppm = "/tmp/vm_fixture_palette.ppm"
        quantized.convert("RGB").save(ppm)
        with open(f"{OUT}/png-palette-{depth}-adam7.png", "wb") as f:
            subprocess.run(["pnmtopng", "-interlace", ppm],
                           stdout=f, stderr=subprocess.DEVNULL, check=True)
    # Transparency chunks: a palette with graded alpha, a grey and an RGB
    # colour key.
    magick(src, f"png8:{OUT}/png-palette-trns.png", "-colors", "200",
           "-define", "png:exclude-chunks=date,time")
    magick(src, f"png:{OUT}/png-gray-trns.png", "-alpha", "off",
           "-colorspace", "Gray", "-transparent", "gray(0)",
           "-define", "png:color-type=0", "-define", "png:bit-depth=8",
           "-define", "png:exclude-chunks=date,time")
    rgb = read("png-rgb-8.png")
    at, length, kind = png_chunks(rgb)[1]  # right after IHDR
    first = Image.open(src).convert("RGB").getpixel((0, 0))
    trns = chunk(b"tRNS", struct.pack(">HHH", *first))
    write("png-rgb-trns.png", rgb[:at] + trns + rgb[at:])

    # Cut off and malformed copies of one plain picture.
    good = read("png-rgb-8.png")
    chunks = png_chunks(good)
    idat = [c for c in chunks if c[2] == b"IDAT"][0]
    write("bad-png-cut-in-idat.png", good[:idat[0] + 8 + idat[1] // 2])
    write("bad-png-cut-after-ihdr.png", good[:33])
    write("bad-png-signature-only.png", good[:8])
    crc = bytearray(good)
    crc[idat[0] + 8 + idat[1]] ^= 0xFF  # the IDAT's CRC
    write("bad-png-idat-crc.png", bytes(crc))
    data = bytearray(good)
    data[idat[0] + 8 + idat[1] // 2] ^= 0x55  # inside the deflate stream
    fixed = chunk(b"IDAT", bytes(data[idat[0] + 8:idat[0] + 8 + idat[1]]))
    write("bad-png-idat-data.png",
          good[:idat[0]] + fixed + good[idat[0] + 12 + idat[1]:])
    ihdr = good[8:33]
    write("bad-png-no-idat.png", good[:33] + chunk(b"IEND", b""))
    # A tiny file that declares 50000 x 50000 pixels.
    big = struct.pack(">IIBBBBB", 50000, 50000, 8, 2, 0, 0, 0)
    write("bad-png-huge.png", good[:8] + chunk(b"IHDR", big) +
          good[idat[0]:])
    zero = struct.pack(">IIBBBBB", 0, 19, 8, 2, 0, 0, 0)
    write("bad-png-zero-width.png", good[:8] + chunk(b"IHDR", zero) +
          good[33:])
    depth = struct.pack(">IIBBBBB", W, H, 3, 2, 0, 0, 0)
    write("bad-png-depth-3.png", good[:8] + chunk(b"IHDR", depth) +
          good[33:])
    del ihdr


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_webp():
    src = "/tmp/vm_fixture_rgba.png"
    ppm = "/tmp/vm_fixture_rgb.ppm"
    im = pattern()
    im.save(src)
    im.convert("RGB").save(ppm)
    run("cwebp", "-q", "75", ppm, "-o", f"{OUT}/webp-lossy.webp")
    run("cwebp", "-lossless", ppm, "-o", f"{OUT}/webp-lossless.webp")
    run("cwebp", "-q", "75", src, "-o", f"{OUT}/webp-alpha-lossy.webp")
    run("cwebp", "-lossless", src, "-o", f"{OUT}/webp-alpha-lossless.webp")
    # Three frames; the first lies at an offset on a larger canvas, so the
    # canvas around it shows white.
    frames = []
    for i, size in enumerate([(20, 12), (W, H), (10, 10)]):
        frame = f"/tmp/vm_fixture_frame{i}.png"
        pattern().crop((0, 0) + size).transpose(
            Image.Transpose.ROTATE_180 if i else Image.Transpose.FLIP_TOP_BOTTOM
        ).save(frame)
        frames.append(frame.replace(".png", ".webp"))
        run("cwebp", "-lossless", frame, "-o", frames[-1])
    run("webpmux", "-frame", frames[0], "+100+10+4", "-frame", frames[1],
        "+100+0+0", "-frame", frames[2], "+100+2+2", "-loop", "0",
        "-o", f"{OUT}/webp-animated.webp")
    run("img2webp", "-lossy", "-q", "60", "/tmp/vm_fixture_frame1.png",
        "/tmp/vm_fixture_frame1.png", "-o", f"{OUT}/webp-animated-lossy.webp")

    big = subprocess.run(["convert", "-size", "300x200", "plasma:fractal",
                          "-seed", "1", "ppm:-"], capture_output=True,
                         check=True).stdout
    with open("/tmp/vm_fixture_big.ppm", "wb") as f:
        f.write(big)
    run("cwebp", "-q", "80", "/tmp/vm_fixture_big.ppm",
        "-o", "/tmp/vm_fixture_big.webp")
    good = open("/tmp/vm_fixture_big.webp", "rb").read()
    write("bad-webp-cut-half.webp", good[:len(good) // 2])
    write("bad-webp-cut-header.webp", good[:20])
    damaged = bytearray(good)
    for i in range(len(good) // 3, len(good) // 3 + 40):
        damaged[i] ^= 0xA5
    write("bad-webp-damaged.webp", bytes(damaged))
    lossless = read("webp-lossless.webp")
    # A lossless header that declares 16384 x 16384 pixels over a few bytes.
    huge = bytearray(lossless[:40])
    bits = (16383) | (16383 << 14)
    huge[21:25] = struct.pack("<I", bits | (huge[24] & 0xF0) << 24)
    huge[4:8] = struct.pack("<I", len(huge) - 8)
    huge[16:20] = struct.pack("<I", len(huge) - 20)
    write("bad-webp-huge.webp", bytes(huge))
    anim = read("webp-animated.webp")
    write("bad-webp-animated-cut.webp", anim[:len(anim) // 2])


def gif_blocks(data):
    """(start, end) of the header with its colour table, and of each block
    after it, up to the trailer."""
    at = 13
    if data[10] & 0x80:
        at += 3 << ((data[10] & 7) + 1)
    blocks = [(0, at)]
    while at < len(data) and data[at] != 0x3B:
        start = at
        if data[at] == 0x21:
            at += 2
        else:  # an image: descriptor, local table, LZW minimum code size
            flags = data[at + 9]
            at += 10 + ((3 << ((flags & 7) + 1)) if flags & 0x80 else 0) + 1
        while data[at] != 0:
            at += data[at] + 1
        at += 1
        blocks.append((start, at))
    return blocks


def make_gif():
    base = pattern().convert("RGB")
    indexed = base.quantize(64)
    indexed.save(f"{OUT}/gif-plain.gif", interlace=False)
    indexed.save(f"{OUT}/gif-interlaced.gif", interlace=True)
    indexed.save(f"{OUT}/gif-transparent.gif", transparency=5)
    # A first frame of 20 x 12 at (9, 5) with a local colour table, on a
    # 35 x 19 screen.
    small = base.crop((0, 0, 20, 12)).quantize(16)
    small.save("/tmp/vm_fixture_small.gif", interlace=True)
    data = bytearray(open("/tmp/vm_fixture_small.gif", "rb").read())
    header_end = gif_blocks(bytes(data))[0][1]
    table = data[13:header_end]
    image = [b for b in gif_blocks(bytes(data)) if data[b[0]] == 0x2C][0]
    desc = bytearray(data[image[0]:image[1]])
    desc[1:5] = struct.pack("<HH", 9, 5)
    local = desc[:9] + bytes([0x80 | 0x40 | (data[10] & 7)]) + table + \
        desc[10:]
    screen = b"GIF89a" + struct.pack("<HH", W, H) + bytes([0, 0, 0])
    write("gif-offset-local-map.gif", screen + bytes(local) + b";")
    # The same frame reaching past a 14 x 8 screen: clipped.
    write("gif-past-screen.gif",
          b"GIF89a" + struct.pack("<HH", 14, 8) + bytes([0, 0, 0]) +
          bytes(local) + b";")
    # Animated: only the first frame counts.
    frames = [base.rotate(90 * i).quantize(32) for i in range(3)]
    frames[0].save(f"{OUT}/gif-animated.gif", save_all=True,
                   append_images=frames[1:], duration=100, loop=0)
    good = read("gif-plain.gif")
    image = [b for b in gif_blocks(good) if good[b[0]] == 0x2C][0]
    write("bad-gif-cut-in-frame.gif", good[:(image[0] + image[1]) // 2])
    write("bad-gif-cut-before-frame.gif", good[:image[0]])
    write("bad-gif-no-frame.gif", good[:image[0]] + b";")
    write("bad-gif-header-only.gif", good[:6])
    write("bad-gif-huge-screen.gif", good[:6] + struct.pack("<HH", 65535,
                                                             65535) +
          good[10:])


if __name__ == "__main__":
    make_png()
    make_webp()
    make_gif()
