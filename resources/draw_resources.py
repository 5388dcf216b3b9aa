#!/usr/bin/env python3
"""Draws the program's resources and writes them beside this script.

    icon0.ico    the window icon: 48 x 48, 32 bits with alpha
    bitmap0.bmp  the About button's picture: 101 x 28, 32 bits, 4th byte 0
    str1.bin     the About text: Windows-1251 bytes, CR LF, a final zero
    icons/N.png  the same icon drawn at N x N pixels (16 to 256) for the
                 desktop's icon theme, installed, not embedded

Standard library only, and deterministic: running it again gives the same
bytes, which the resource test checks. `--out DIR` writes elsewhere,
`--preview DIR` also writes enlarged PNG copies to look at.
"""

import argparse
import math
import os
import struct
import zlib

SAMPLES = 4  # per pixel side: 16 coverage samples per pixel


# --- shapes: each answers whether a point lies inside ------------------------
# A shape may carry `box` (left, top, right, bottom) holding every point it
# covers, so that painting looks only there.


def boxed(inside, box):
    inside.box = box
    return inside


def box_of(points, margin=0.0):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - margin, min(ys) - margin, max(xs) + margin,
            max(ys) + margin)


def in_circle(cx, cy, r):
    r2 = r * r
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r2


def in_polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            x1, y1 = points[i]
            x2, y2 = points[(i + 1) % n]
            if (y1 > y) != (y2 > y):
                if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                    hit = not hit
        return hit

    return boxed(inside, box_of(points))


def near_polyline(points, width):
    """A stroke of `width` along the points, with round ends and joins."""
    half2 = (width / 2.0) ** 2
    segs = list(zip(points, points[1:])) or [(points[0], points[0])]

    def inside(x, y):
        for (x1, y1), (x2, y2) in segs:
            dx, dy = x2 - x1, y2 - y1
            d2 = dx * dx + dy * dy
            t = 0.0 if d2 == 0 else ((x - x1) * dx + (y - y1) * dy) / d2
            t = min(1.0, max(0.0, t))
            px, py = x1 + t * dx - x, y1 + t * dy - y
            if px * px + py * py <= half2:
                return True
        return False

    return boxed(inside, box_of(points, width / 2.0))


def in_rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if x < left or x > right or y < top or y > bottom:
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return inside


def ring(outer, inner):
    return lambda x, y: outer(x, y) and not inner(x, y)


def arc(cx, cy, rx, ry, a0, a1, steps=10):
    """Points on an ellipse from angle a0 to a1 (degrees, y pointing up)."""
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


# --- the canvas: straight RGBA, painted with coverage ------------------------


class Canvas:
    """Shapes and bounds are given in design units; `scale` pixels each."""

    def __init__(self, width, height, background, scale=1.0, samples=SAMPLES):
        self.width = width
        self.height = height
        self.scale = scale
        self.samples = samples
        self.px = [list(background) for _ in range(width * height)]

    def paint(self, shape, color, bounds=None, alpha=1.0):
        """Paints `color` (r, g, b) where `shape` covers, by coverage."""
        k = self.scale
        x0, y0, x1, y1 = bounds or (0, 0, self.width / k, self.height / k)
        box = getattr(shape, "box", None)
        if box:
            x0, y0 = max(x0, box[0]), max(y0, box[1])
            x1, y1 = min(x1, box[2]), min(y1, box[3])
        x0, y0 = max(0, int(x0 * k)), max(0, int(y0 * k))
        x1 = min(self.width, int(math.ceil(x1 * k)))
        y1 = min(self.height, int(math.ceil(y1 * k)))
        n = self.samples
        step = 1.0 / n
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if shape((x + (sx + 0.5) * step) / k,
                                 (y + (sy + 0.5) * step) / k):
                            hits += 1
                if hits:
                    self.blend(x, y, color, alpha * hits / n**2)

    def blend(self, x, y, color, a):
        p = self.px[y * self.width + x]
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            c = (color[i] * a + p[i] * (p[3] / 255.0) * (1 - a)) / out_a
            p[i] = int(round(c))
        p[3] = int(round(out_a * 255))

    def shade(self, shape, fn, bounds):
        """Recolours covered pixels with fn(x, y) -> (r, g, b), by coverage."""
        k = self.scale
        n = self.samples
        x0, y0 = int(bounds[0] * k), int(bounds[1] * k)
        x1 = int(math.ceil(bounds[2] * k))
        y1 = int(math.ceil(bounds[3] * k))
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        fx = (x + (sx + 0.5) / n) / k
                        fy = (y + (sy + 0.5) / n) / k
                        if shape(fx, fy):
                            hits += 1
                if hits:
                    self.blend(x, y, fn((x + 0.5) / k, (y + 0.5) / k),
                               hits / n**2)


# --- the lettering: strokes on a baseline, sheared for italics ---------------

# Each letter: (advance, strokes); x from the letter's left, y up from the
# baseline in x-heights (1.0 = the top of "o", 1.5 = a capital or ascender).
LETTERS = {
    "V": (1.05, [[(0.0, 1.5), (0.5, 0.0), (1.0, 1.5)]]),
    "i": (0.35, [[(0.1, 0.0), (0.1, 1.0)], [(0.1, 1.38), (0.1, 1.42)]]),
    "s": (0.75, [[(0.65, 0.85)] + arc(0.35, 0.75, 0.3, 0.25, 60, 270, 8)
                 + arc(0.35, 0.25, 0.3, 0.25, 90, -120, 8)]),
    "t": (0.6, [[(0.2, 1.4), (0.2, 0.2)] + arc(0.45, 0.2, 0.25, 0.2, 180, 300, 5),
                [(0.0, 1.0), (0.55, 1.0)]]),
    "a": (0.85, [arc(0.38, 0.5, 0.34, 0.5, 0, 360, 16),
                 [(0.72, 1.0), (0.72, 0.0)]]),
    "m": (1.25, [[(0.08, 0.0), (0.08, 1.0)],
                 [(0.08, 0.6)] + arc(0.35, 0.65, 0.27, 0.35, 160, 0, 6)
                 + [(0.62, 0.0)],
                 [(0.62, 0.65)] + arc(0.89, 0.65, 0.27, 0.35, 160, 0, 6)
                 + [(1.16, 0.0)]]),
    "o": (0.85, [arc(0.4, 0.5, 0.36, 0.5, 0, 360, 16)]),
    "r": (0.6, [[(0.08, 0.0), (0.08, 1.0)],
                [(0.08, 0.55)] + arc(0.4, 0.6, 0.32, 0.38, 170, 40, 5)]),
    "p": (0.85, [[(0.08, 1.0), (0.08, -0.55)],
                 arc(0.42, 0.5, 0.34, 0.5, 0, 360, 16)]),
    "h": (0.85, [[(0.08, 1.5), (0.08, 0.0)],
                 [(0.08, 0.6)] + arc(0.4, 0.62, 0.32, 0.38, 160, 0, 6)
                 + [(0.72, 0.0)]]),
}


def lettering(text, left, baseline, xheight, shear, width):
    """One stroke shape per letter and the lettering's right edge."""
    shapes = []
    x = left
    gap = 0.18
    for ch in text:
        advance, strokes = LETTERS[ch]
        for stroke in strokes:
            pts = [(x + (px + shear * py) * xheight, baseline - py * xheight)
                   for px, py in stroke]
            shapes.append(near_polyline(pts, width))
        x += (advance + gap) * xheight
    return shapes, x


def union(shapes):
    inside = lambda x, y: any(s(x, y) for s in shapes)  # noqa: E731
    boxes = [getattr(s, "box", None) for s in shapes]
    if shapes and all(boxes):
        return boxed(inside, (min(b[0] for b in boxes), min(b[1] for b in boxes),
                              max(b[2] for b in boxes), max(b[3] for b in boxes)))
    return inside


# --- BITMAP0 -----------------------------------------------------------------

RED = (214, 24, 32)
BLUE = (28, 72, 200)
WHITE = (255, 255, 255)


def ball(canvas, cx, cy, r, bounds):
    """A blue ball lit from the upper left."""

    def colour(x, y):
        d = math.hypot(x - (cx - r * 0.35), y - (cy - r * 0.4)) / (r * 1.6)
        d = min(1.0, d)
        light = (150, 190, 255)
        return tuple(int(light[i] + (BLUE[i] * 0.8 - light[i]) * d)
                     for i in range(3))

    canvas.shade(in_circle(cx, cy, r), colour, bounds)


def draw_bitmap0():
    w, h = 101, 28
    c = Canvas(w, h, WHITE + (255,))
    # The frame: a red rounded outline just inside the edge.
    c.paint(ring(in_rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, 6),
                 in_rounded_rect(2.1, 2.1, w - 2.1, h - 2.1, 4.4)), RED)
    ball(c, 12.5, 14.0, 7.5, (3, 4, 22, 24))
    # Two blue bars at the top right, the lower one shorter.
    c.paint(in_rounded_rect(79, 4, 97, 6, 0.8), BLUE)
    c.paint(in_rounded_rect(87, 7, 97, 9, 0.8), BLUE)
    shapes, _ = lettering("Vistamorph", 23.0, 20.5, 6.2, 0.28, 1.6)
    c.paint(union(shapes), RED, (20, 6, 98, 26))
    # The key colour must survive as pure white wherever nothing was drawn;
    # faint fringes go to white too, so no pale halo shows on a button face.
    for p in c.px:
        if min(p[:3]) >= 236:
            p[0] = p[1] = p[2] = 255
    return w, h, c.px


def bmp_bytes(w, h, px):
    """A 32-bit uncompressed BMP, rows bottom first, the 4th byte 0."""
    rows = []
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, _ = px[y * w + x]
            rows.append(struct.pack("<4B", b, g, r, 0))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(bits), 0, 0,
                       0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0,
                       14 + len(info))
    return head + info + bits


# --- ICON0 -------------------------------------------------------------------


def rotated_rect(cx, cy, w, h, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    pts = []
    for dx, dy in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2),
                   (-w / 2, h / 2)):
        pts.append((cx + dx * ca - dy * sa, cy + dx * sa + dy * ca))
    return pts


def along(p, q, t):
    return (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)


# The sizes of the desktop's icon theme; the design is drawn on 48 x 48.
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def draw_icon0(size=48):
    s = 48
    k = size / s
    # Big icons need fewer samples per pixel for the same smoothness.
    c = Canvas(size, size, (0, 0, 0, 0), k, max(2, math.ceil(SAMPLES / k)))
    full = (0, 0, s, s)
    # The picture sheet, tilted, with a soft shadow and a grey edge.
    c.paint(in_polygon(rotated_rect(23.5, 27.5, 34, 27, -12)), (0, 0, 0),
            full, alpha=0.25)
    sheet = rotated_rect(22, 25.5, 34, 27, -12)
    c.paint(in_polygon(sheet), (120, 120, 130), full)
    c.paint(in_polygon(rotated_rect(22, 25.5, 32, 25, -12)), WHITE, full)
    # On the sheet: the blue ball and red lettering ("Vm" and two lines).
    ball(c, 12.5, 21.5, 5.0, (6, 15, 19, 28))
    shapes, _ = lettering("Vm", 19.5, 22.0, 4.4, 0.25, 1.5)
    c.paint(union(shapes), RED, full)
    a = math.radians(-12)
    for i, (x0, length) in enumerate(((10.5, 15.0), (11.0, 10.0))):
        y0 = 31.0 + i * 3.5
        p = (x0, y0)
        q = (x0 + length * math.cos(a), y0 + length * math.sin(a))
        c.paint(near_polyline([p, q], 1.3), RED, full)
    # The pencil, lying over the sheet from the top right down to the left.
    tip = (27.0, 40.5)
    end = (46.0, 13.0)
    ux, uy = (end[0] - tip[0]), (end[1] - tip[1])
    n = math.hypot(ux, uy)
    ux, uy = ux / n, uy / n
    nx, ny = -uy, ux
    half = 3.2

    def band(t0, t1, w0=half, w1=half):
        p0 = (tip[0] + ux * t0, tip[1] + uy * t0)
        p1 = (tip[0] + ux * t1, tip[1] + uy * t1)
        return in_polygon([(p0[0] + nx * w0, p0[1] + ny * w0),
                           (p1[0] + nx * w1, p1[1] + ny * w1),
                           (p1[0] - nx * w1, p1[1] - ny * w1),
                           (p0[0] - nx * w0, p0[1] - ny * w0)])

    c.paint(band(0, n, 0.4, half + 0.9), (0, 0, 0), full, alpha=0.2)
    c.paint(band(7.0, n - 5.0), (250, 196, 40), full)  # the yellow body
    c.paint(band(7.0, n - 5.0, 1.1, 1.1), (255, 226, 120), full)
    c.paint(band(0.0, 7.0, 0.0, half), (236, 196, 150), full)  # bare wood
    c.paint(band(0.0, 2.6, 0.0, half * 2.6 / 7.0), (60, 60, 70), full)
    c.paint(band(n - 5.0, n - 3.6), (170, 170, 180), full)  # the ferrule
    c.paint(band(n - 3.6, n), (236, 110, 120), full)  # the eraser
    return size, size, c.px


def ico_bytes(w, h, px):
    """One 32-bit image with its AND mask (set where fully transparent)."""
    rows = []
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = px[y * w + x]
            rows.append(struct.pack("<4B", b, g, r, a))
    xor = b"".join(rows)
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mask_stride)
        for x in range(w):
            if px[y * w + x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + bytes(mask)
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32,
                        len(image), 6 + 16)
    return head + entry + image


# --- Str1 --------------------------------------------------------------------

# (leading blanks, text, trailing blanks): blanks centre each line in the
# message box's proportional font.
ABOUT_LINES = [
    (31, "Vistamorph v 1.0", 0),
    (0, "", 0),
    (8, "Программа для быстрого изменения размера", 1),
    (8, "и конвертирования изображений JPEG, BMP,", 0),
    (9, "PNG, WebP, GIF, AVIF, HEIC, TIFF, ICO и PCX", 0),
    (19, "в JPEG, BMP, PNG, WebP и AVIF", 0),
    (12, "", 0),
    (14, "ИСПОЛЬЗОВАНИЕ ПРОГРАММЫ", 0),
    (8, "1. Выберите нужный вам размер и", 1),
    (13, "качество выходного рисунка", 0),
    (8, "2. Перетащите изображение на форму", 1),
    (12, "программы и сохраните файл рисунка", 0),
    (0, "", 0),
    (3, "Программа распространяется по лицензии MIT:", 0),
    (4, "её можно свободно использовать, копировать,", 0),
    (5, "изменять, распространять и продавать копии,", 0),
    (4, "сохраняя уведомление об авторах и лицензию.", 0),
    (10, "Поставляется «как есть», без гарантий.", 0),
    (0, "", 0),
    (19, "© 2026 команда Vistamorph", 0),
    (0, "", 0),
    (3, "Описание и лицензия: /usr/share/doc/vistamorph,", 0),
    (7, "там же сказано, как сообщить о проблеме.", 0),
]


def str1_bytes():
    lines = [" " * b + t + " " * e for b, t, e in ABOUT_LINES]
    return "\r\n".join(lines).encode("cp1251") + b"\0"


# --- PNG previews --------------------------------------------------------------


def png_bytes(w, h, px, scale, backdrop):
    """Composed over `backdrop`, or with its alpha kept when that is None."""
    raw = bytearray()
    for y in range(h * scale):
        raw.append(0)
        for x in range(w * scale):
            r, g, b, a = px[(y // scale) * w + x // scale]
            if backdrop is None:
                raw += bytes((r, g, b, a))
                continue
            k = a / 255.0
            raw += bytes(int(round(v * k + backdrop[i] * (1 - k)))
                         for i, v in enumerate((r, g, b)))

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    colour_type = 6 if backdrop is None else 2
    ihdr = struct.pack(">IIBBBBB", w * scale, h * scale, 8, colour_type, 0, 0,
                       0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=here)
    parser.add_argument("--preview")
    args = parser.parse_args()
    bitmap = draw_bitmap0()
    icon = draw_icon0()
    files = {
        "bitmap0.bmp": bmp_bytes(*bitmap),
        "icon0.ico": ico_bytes(*icon),
        "str1.bin": str1_bytes(),
    }
    for size in ICON_SIZES:
        files["icons/%d.png" % size] = png_bytes(*draw_icon0(size), 1, None)
    os.makedirs(os.path.join(args.out, "icons"), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        face = (239, 239, 239)
        for name, (w, h, px), scale in (("bitmap0", bitmap, 8),
                                        ("icon0", icon, 8)):
            with open(os.path.join(args.preview, name + ".png"), "wb") as f:
                f.write(png_bytes(w, h, px, scale, face))


if __name__ == "__main__":
    main()
