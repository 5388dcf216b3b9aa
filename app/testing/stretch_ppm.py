#!/usr/bin/env python3
"""Stretches a binary PPM (maxval 255) to WIDTH x HEIGHT by point sampling:
target pixel t of n takes source pixel floor((t + 1/2) * size / n), the one
under its centre. An oracle apart from the program's own resizer.

Usage: stretch_ppm.py IN.ppm WIDTH HEIGHT OUT.ppm
"""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace() or data[pos:pos + 1] == b"#":
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not a P6 picture with maxval 255")
    width, height = int(fields[1]), int(fields[2])
    pos += 1  # the one blank before the samples
    return width, height, data[pos:pos + 3 * width * height]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, width, height, target = sys.argv[1:]
    width, height = int(width), int(height)
    sw, sh, rgb = read_ppm(source)
    columns = [3 * ((2 * x + 1) * sw // (2 * width)) for x in range(width)]
    rows = []
    for y in range(height):
        line = rgb[3 * sw * ((2 * y + 1) * sh // (2 * height)):]
        rows.append(b"".join(line[c:c + 3] for c in columns))
    with open(target, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        out.write(b"".join(rows))


if __name__ == "__main__":
    main()
