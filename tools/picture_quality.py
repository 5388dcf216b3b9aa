"""Measures of a resized picture, for the filter tests and the benchmark:
PSNR against a 16-bit reference, and the zone plate's residual. Plain
Python over PPM files (8 or 16 bits a sample), so that no measure shares
code with the program measured.
"""

import math
import os
import subprocess
import tempfile

# ImageMagick itself, whatever stands earlier on the PATH.
MAGICK = "/usr/bin/convert"


def read_pnm(data):
    """(width, height, maxval, samples) of a binary PPM or PGM; samples
    row by row, three a pixel for a PPM."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    magic, width, height, maxval = (fields[0], int(fields[1]),
                                    int(fields[2]), int(fields[3]))
    channels = 3 if magic == b"P6" else 1
    count = width * height * channels
    body = data[at:]
    if maxval < 256:
        samples = list(body[:count])
    else:
        samples = [body[2 * i] << 8 | body[2 * i + 1] for i in range(count)]
    return width, height, maxval, samples


def ppm_of(path):
    """Any picture ImageMagick reads, as 8- or 16-bit PPM samples."""
    return read_pnm(subprocess.run([MAGICK, path, "ppm:-"],
                                   capture_output=True, check=True).stdout)


def to16(picture):
    width, height, maxval, samples = picture
    if maxval == 65535:
        return samples
    return [round(s * 65535 / maxval) for s in samples]


def inner(picture, border):
    """The picture without `border` pixels on each side."""
    width, height, maxval, samples = picture
    channels = len(samples) // (width * height)
    w, h = width - 2 * border, height - 2 * border
    rows = [samples[((y + border) * width + border) * channels:
                    ((y + border) * width + border + w) * channels]
            for y in range(h)]
    return w, h, maxval, [s for row in rows for s in row]


def psnr16(picture, reference, border=0):
    """PSNR in dB of one picture against another of the same size, both
    taken to 16 bits, without `border` pixels on each side; inf when
    equal."""
    assert picture[:2] == reference[:2], (picture[:2], reference[:2])
    if border:
        picture, reference = inner(picture, border), inner(reference, border)
    a, b = to16(picture), to16(reference)
    mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return math.inf if mse == 0 else 10 * math.log10(65535.0 ** 2 / mse)


def magick_reference(source, width, height, filter_name):
    """ImageMagick Q16's resize of `source` to exactly width x height, as 16
    bits: the reference for triangle, catrom and lanczos3."""
    out = subprocess.run(
        [MAGICK, source, "-filter", filter_name, "-resize",
         "%dx%d!" % (width, height), "-depth", "16", "ppm:-"],
        capture_output=True, check=True).stdout
    return read_pnm(out)


# ---------------------------------------------------------------- zone plate
# cos(k r^2) about the centre: the local frequency k r / pi cycles a pixel
# grows from 0 at the centre to the source's Nyquist (0.5) at the corners.

def zone_k(width, height):
    corner = math.hypot(width / 2, height / 2)
    return 0.5 * math.pi / corner


def write_zone_plate(path, width, height):
    """A grey zone plate of width x height as a binary PGM."""
    k = zone_k(width, height)
    cx, cy = width / 2, height / 2
    rows = []
    for y in range(height):
        dy2 = (y + 0.5 - cy) ** 2
        rows.append(bytes(
            round(127.5 + 127 * math.cos(k * ((x + 0.5 - cx) ** 2 + dy2)))
            for x in range(width)))
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(b"".join(rows))


def zone_residual(picture, source_width, source_height, margin=2.0):
    """The standard deviation, in 8-bit levels, of an output of the zone
    plate where the pattern lies above `margin` times the output's Nyquist:
    there a filter that keeps what the output cannot hold leaves an even
    grey; point sampling leaves moire."""
    width, height, maxval, samples = picture
    channels = len(samples) // (width * height)
    k = zone_k(source_width, source_height)
    sx, sy = source_width / width, source_height / height
    # The output's Nyquist, in cycles of a source pixel, on the finer axis.
    nyquist = 0.5 / max(sx, sy)
    r_min = margin * nyquist * math.pi / k
    values = []
    for y in range(height):
        dy = (y + 0.5) * sy - source_height / 2
        for x in range(width):
            dx = (x + 0.5) * sx - source_width / 2
            if math.hypot(dx, dy) >= r_min:
                at = (y * width + x) * channels
                values.append(samples[at] * 255 / maxval)
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))


def temporary_zone_plate(width, height):
    """(folder, path) of a new zone plate; the folder is the caller's."""
    folder = tempfile.TemporaryDirectory()
    path = os.path.join(folder.name, "zone.pgm")
    write_zone_plate(path, width, height)
    return folder, path
