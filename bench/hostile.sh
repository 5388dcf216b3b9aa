#!/usr/bin/env bash
# Hostile JPEG files against a Release vistamorph-convert: many empty scans,
# huge declared sizes with a few bytes of data in each JPEG process (baseline,
# progressive, multi-scan sequential, arithmetic, greyscale, four channels),
# a complete arithmetic-coded file of one grey, and sparse files; HEIC and
# AVIF grids declaring far more than their one tile, and TIFF files of huge
# declared pages in one strip, 1,000 directories and directory loops. The script makes the files itself in build/hostile/files
# and prints, per file, its size, the wall time, the peak resident memory of
# the converter (wait4) and how the conversion ended. Not run by the tests.
# Usage: bench/hostile.sh [CONVERTER]   (default: builds build/hostile)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/hostile
if [ $# -ge 1 ]; then
  converter=$(realpath "$1")
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF \
    -DVM_BENCH=OFF -DVM_GUI=OFF >/dev/null
  cmake --build "$build" -j 4 --target vistamorph-convert >/dev/null
  converter=$PWD/$build/tools/vistamorph-convert
fi

exec /usr/bin/python3 - "$build" "$converter" <<'PYTHON'
import os
import struct
import subprocess
import sys
import time

build, converter = sys.argv[1], sys.argv[2]
files = os.path.join(build, "files")
os.makedirs(files, exist_ok=True)
TIMEOUT = 120  # seconds; a run that takes longer is stopped and shown so

# ------------------------------------------------------------ hand-made files
def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload

def dqt():
    return segment(0xDB, bytes([0]) + bytes([1] * 64))

def dht(table_class, table_id, symbols):
    # Every symbol gets a code of its own length, shortest first: 1 bit for the
    # first, 2 for the second and so on (a valid, if odd, table).
    counts = [0] * 16
    for i in range(len(symbols)):
        counts[i] = 1
    return segment(0xC4, bytes([table_class << 4 | table_id]) + bytes(counts) +
                   bytes(symbols))

def sof(marker, width, height, components):
    payload = struct.pack(">BHHB", 8, height, width, len(components))
    for cid, sampling in components:
        payload += bytes([cid, sampling, 0])
    return segment(marker, payload)

def sos(component_ids, ss, se, ah_al=0):
    payload = bytes([len(component_ids)])
    for cid in component_ids:
        payload += bytes([cid, 0x00])
    return segment(0xDA, payload + bytes([ss, se, ah_al]))

def empty_scans(width, height, scans):
    """Greyscale progressive: a DC scan of a few bytes, then `scans` AC scans
    without any data."""
    out = b"\xFF\xD8" + dqt() + sof(0xC2, width, height, [(1, 0x11)])
    out += dht(0, 0, [0]) + dht(1, 0, [0])
    out += sos([1], 0, 0) + b"\x00" * 16
    one = sos([1], 1, 63)
    out += one * scans
    return out + b"\xFF\xD9"

# ------------------------------------------------------- cjpeg-made headers
def cjpeg_tiny(args, gray, components=3):
    """A 16x16 noisy picture through cjpeg with `args`."""
    import random
    rnd = random.Random(7)
    channels = 1 if gray else 3
    pnm = os.path.join(files, "tiny.pnm")
    with open(pnm, "wb") as f:
        f.write(b"P5\n16 16\n255\n" if gray else b"P6\n16 16\n255\n")
        f.write(bytes(rnd.randrange(256) for _ in range(16 * 16 * channels)))
    return subprocess.run(["cjpeg"] + args + [pnm], check=True,
                          stdout=subprocess.PIPE).stdout

def declare(jpeg, width, height, data_bytes=24):
    """The same file declaring width x height, cut `data_bytes` into its first
    scan's data."""
    out = bytearray(jpeg)
    at = 2
    while True:
        marker = out[at + 1]
        length = struct.unpack(">H", out[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2, 0xC9, 0xCA):
            out[at + 5:at + 9] = struct.pack(">HH", height, width)
        if marker == 0xDA:
            return bytes(out[:at + 2 + length + data_bytes])
        at += 2 + length

def cmyk_tiny():
    import random
    rnd = random.Random(9)
    from PIL import Image
    picture = Image.frombytes("CMYK", (16, 16),
                              bytes(rnd.randrange(256) for _ in range(1024)))
    path = os.path.join(files, "tiny-cmyk.jpg")
    picture.save(path, quality=90)
    with open(path, "rb") as f:
        return f.read()

def write(name, data):
    path = os.path.join(files, name)
    with open(path, "wb") as f:
        f.write(data)
    return path

def sparse(name, jpeg, size):
    path = write(name, jpeg)
    os.truncate(path, size)
    return path

multi_scan = os.path.join(files, "multi-scan.txt")
with open(multi_scan, "w") as f:
    f.write("0;\n1;\n2;\n")  # one sequential scan per component

processes = [
    ("baseline", [], False),
    ("greyscale", ["-grayscale"], False),
    ("progressive", ["-progressive"], False),
    ("progressive-grey", ["-progressive", "-grayscale"], False),
    ("multi-scan", ["-scans", multi_scan], False),
    ("arithmetic", ["-arithmetic"], False),
    ("arithmetic-grey", ["-arithmetic", "-grayscale"], False),
    ("arithmetic-prog", ["-arithmetic", "-progressive"], False),
]

cases = []
cases.append(write("scans-5000-1024.jpg", empty_scans(1024, 1024, 5000)))
cases.append(write("scans-100000-512.jpg", empty_scans(512, 512, 100000)))
cases.append(write("scans-40-18000.jpg", empty_scans(18000, 18000, 40)))
for name, args, _ in processes:
    tiny = cjpeg_tiny(args, "-grayscale" in args)
    # The data of the first scan are cut short; a progressive file's first
    # scan is short itself, so the next marker may come first.
    for side in (13000, 18000, 32000):
        cases.append(write(f"{name}-{side}.jpg", declare(tiny, side, side)))
try:
    cmyk = cmyk_tiny()
    for side in (12000, 16000):
        cases.append(write(f"cmyk-{side}.jpg", declare(cmyk, side, side)))
except ImportError:
    pass

def flat_arithmetic(side):
    # A complete, valid file: arithmetic coding needs next to no bytes for a
    # picture of one grey.
    path = os.path.join(files, f"arithmetic-flat-{side}.jpg")
    if not os.path.exists(path):
        with open(path, "wb") as out:
            cjpeg = subprocess.Popen(["cjpeg", "-arithmetic", "-grayscale"],
                                     stdin=subprocess.PIPE, stdout=out)
            cjpeg.stdin.write(b"P5\n%d %d\n255\n" % (side, side))
            row = bytes([100]) * side
            for _ in range(side):
                cjpeg.stdin.write(row)
            cjpeg.stdin.close()
            cjpeg.wait()
    return path
cases.append(flat_arithmetic(16000))
whole = cjpeg_tiny([], False)
cases.append(sparse("sparse-3g-soi.jpg", b"\xFF\xD8", 3 << 30))
cases.append(sparse("sparse-3g-16.jpg", whole, 3 << 30))
cases.append(sparse("sparse-3g-8000.jpg", declare(whole, 8000, 8000), 3 << 30))
cases.append(sparse("sparse-3g-18000.jpg", declare(whole, 18000, 18000),
                    3 << 30))
cases.append(sparse("sparse-3g-60000.jpg", declare(whole, 60000, 60000),
                    3 << 30))

# ----------------------------------------------- HEIC, AVIF and TIFF bombs
# Grids declaring more than their one tile holds, written box by box around
# a 64 x 64 tile from heif-enc (libheif-examples); TIFF headers by hand.
sys.path.insert(0, os.path.join(os.getcwd(), "testdata", "camera"))
import heif_boxes

def heif_tile(ext, flags):
    path = os.path.join(files, "tile." + ext)
    if not os.path.exists(path):
        import zlib
        png = os.path.join(files, "tile.png")
        rows = (b"\0" + bytes([120, 30, 200]) * 64) * 64
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body)))
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
        subprocess.run(["heif-enc", *flags, "-q", "50", "-o", path, png],
                       check=True, capture_output=True)
    return heif_boxes.tile_parts(path)

def heif_bomb(name, tile, brand, ispe, grid, rows, cols):
    path = os.path.join(files, name)
    with open(path, "wb") as f:
        f.write(heif_boxes.grid_file([tile], brand, ispe, grid, rows, cols,
                                     order=[0] * (rows * cols)))
    return path

for ext, brand, flags in (("heic", b"heic", []), ("avif", b"avif", ["-A"])):
    tile = heif_tile(ext, flags)
    cases.append(heif_bomb(f"grid-60000-says-64-one-tile.{ext}", tile, brand,
                           (64, 64), (60000, 60000), 1, 1))
    cases.append(heif_bomb(f"grid-60000-one-tile.{ext}", tile, brand,
                           (60000, 60000), (60000, 60000), 1, 1))
    cases.append(heif_bomb(f"grid-8192-16384-places-one-tile.{ext}", tile,
                           brand, (8192, 8192), (8192, 8192), 128, 128))
    # A plain picture whose size property says 60000 x 60000.
    data = open(os.path.join(files, "tile." + ext), "rb").read()
    ispe = b"ispe" + bytes(4) + struct.pack(">II", 64, 64)
    path = os.path.join(files, f"ispe-60000.{ext}")
    with open(path, "wb") as f:
        f.write(data.replace(ispe, b"ispe" + bytes(4) +
                             struct.pack(">II", 60000, 60000), 1))
    cases.append(path)

def tiff_file(name, width, height, pages=1, loop=False, big=False,
              strip=b"\0" * 64, compression=1):
    """Grey 8-bit pages of one strip each, chained; the last page's next
    directory is none, or itself with `loop`."""
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    if big:
        out = bytearray(b"II+\0" + struct.pack("<HHQ", 8, 0, 16))
    for page in range(pages):
        ifd = len(out)
        tags = [(256, 4, width), (257, 4, height), (258, 3, 8),
                (259, 3, compression), (262, 3, 1), (273, 4, 0), (277, 3, 1),
                (278, 4, height), (279, 4, len(strip))]
        entry, head, tail = (("<HHQQ", "<Q", "<Q") if big else
                             ("<HHII", "<H", "<I"))
        size = (8 + 20 * len(tags) + 8) if big else (2 + 12 * len(tags) + 4)
        data_at = ifd + size
        out += struct.pack(head, len(tags))
        for tag, kind, value in tags:
            if tag == 273:
                value = data_at
            out += struct.pack(entry, tag, kind, 1, value)
        last = page + 1 == pages
        out += struct.pack(tail, (ifd if loop else 0) if last
                           else data_at + len(strip))
        out += strip
    path = os.path.join(files, name)
    with open(path, "wb") as f:
        f.write(out)
    return path

cases.append(tiff_file("tiff-100000x100000-one-strip.tif", 100000, 100000))
cases.append(tiff_file("bigtiff-100000x100000-one-strip.tif", 100000, 100000,
                       big=True))
cases.append(tiff_file("tiff-30000x30000-one-strip.tif", 30000, 30000))
cases.append(tiff_file("tiff-10000x10000-64-bytes.tif", 10000, 10000))
cases.append(tiff_file("tiff-1000-directories.tif", 64, 1, pages=1000))
cases.append(tiff_file("tiff-ifd-loop.tif", 64, 1, loop=True))
cases.append(tiff_file("tiff-ifd-loop-3-pages.tif", 64, 1, pages=3, loop=True))

# ------------------------------------------------------------------- runs
out = os.path.join(build, "out.jpg")

def measure(path):
    # wait4 gives the peak resident memory of this one child.
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        err = os.open(os.path.join(build, "stderr.txt"),
                      os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(err, 2)
        os.setpgid(0, 0)
        try:
            os.execv(converter, [converter, "--force", "-j", "1", "-o", out,
                                 path])
        finally:
            os._exit(127)
    deadline = start + TIMEOUT
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.killpg(pid, 9)
            _, status, usage = os.wait4(pid, 0)
            break
        time.sleep(0.005)
    wall = time.monotonic() - start
    with open(os.path.join(build, "stderr.txt"), errors="replace") as f:
        message = f.read().strip().splitlines()
    if os.WIFSIGNALED(status):
        outcome = f"killed after {TIMEOUT} s" if os.WTERMSIG(status) == 9 \
            else f"signal {os.WTERMSIG(status)}"
    elif os.WEXITSTATUS(status) == 0:
        outcome = "written"
    else:
        outcome = message[-1] if message else f"exit {os.WEXITSTATUS(status)}"
        outcome = outcome.rsplit(": ", 1)[-1]
    return wall, usage.ru_maxrss / 1024, outcome

print(f"converter: {converter}")
print("| file | bytes | on disk | wall s | peak MiB | outcome |")
print("|---|---:|---:|---:|---:|---|")
for path in cases:
    st = os.stat(path)
    wall, peak, outcome = measure(path)
    print(f"| {os.path.basename(path)} | {st.st_size} | {st.st_blocks * 512} "
          f"| {wall:.2f} | {peak:.0f} | {outcome} |", flush=True)
for path in cases:
    if path.endswith(".jpg") and "sparse" in path:
        os.remove(path)
PYTHON
