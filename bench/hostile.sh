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

# Arithmetic decoding runs on past the end of its data, on zeros: the rows
# past it are bounded by the data, not by the declared size. Junk between
# SOI and the next marker is skipped by libjpeg as by every guard of ours.
for name, gray in (("arithmetic-prog", False), ("arithmetic-prog-grey", True)):
    args = ["-arithmetic", "-progressive"] + (["-grayscale"] if gray else [])
    tiny = cjpeg_tiny(args, gray)
    for side in (4000, 13000, 18000):
        cases.append(write(f"{name}-junk-{side}.jpg",
                           b"\xFF\xD8" + b"junk" * 8 +
                           declare(tiny, side, side)[2:]))

# Metadata: tens of thousands of empty APP2 segments (ICC wanted with
# --keep-metadata), and a header of more than 64 MiB of segments before the
# frame.
extra_args = {}
small = cjpeg_tiny([], False)
for count in (65000, 262000):
    path = write(f"app2-{count}.jpg",
                 small[:2] + b"\xFF\xE2\x00\x02" * count + small[2:])
    extra_args[path] = ["--keep-metadata"]
    cases.append(path)
big_header = os.path.join(files, "header-65m.jpg")
with open(big_header, "wb") as f:
    f.write(small[:2])
    comment = segment(0xFE, bytes(65533))
    for _ in range(1040):  # 1040 x 65537 bytes: past 64 MiB
        f.write(comment)
    f.write(small[2:])
cases.append(big_header)
whole = cjpeg_tiny([], False)
cases.append(sparse("sparse-3g-soi.jpg", b"\xFF\xD8", 3 << 30))
cases.append(sparse("sparse-3g-16.jpg", whole, 3 << 30))
cases.append(sparse("sparse-3g-8000.jpg", declare(whole, 8000, 8000), 3 << 30))
cases.append(sparse("sparse-3g-18000.jpg", declare(whole, 18000, 18000),
                    3 << 30))
cases.append(sparse("sparse-3g-60000.jpg", declare(whole, 60000, 60000),
                    3 << 30))

# ----------------------------------------------------------------- PNG files
# Valid 1-bit pictures of 18000 x 18000 in 39 KB (plain, Adam7, tRNS, both,
# a palette), 1,001 text chunks, a 17 MiB colour profile, and the first of
# them made 1 GB long (sparse: the file's length is not what it costs;
# removed when the script ends).
def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

def png_file(width, height, depth, colour, deflated, interlace=0, before=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0,
                       interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + before +
            png_chunk(b"IDAT", deflated) + png_chunk(b"IEND", b""))

def png_zeros(count):
    """`count` zero bytes deflated: rows of filter 0 and black pixels."""
    z = zlib.compressobj(9)
    block = bytes(1 << 20)
    out = []
    while count > 0:
        n = min(count, len(block))
        out.append(z.compress(block[:n]))
        count -= n
    out.append(z.flush())
    return b"".join(out)

def png_adam7_bytes(width, height, bits):
    total = 0
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8),
                           (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)):
        w = (width - x0 + dx - 1) // dx
        h = (height - y0 + dy - 1) // dy
        if w and h:
            total += h * ((w * bits + 7) // 8 + 1)
    return total

def png_cases():
    import random
    side = 18000
    plain = png_zeros(side * ((side + 7) // 8 + 1))
    adam7 = png_zeros(png_adam7_bytes(side, side, 1))
    trns = png_chunk(b"tRNS", b"\x00\x01")
    palette = png_chunk(b"PLTE", b"\x10\x20\x30\x40\x50\x60")
    small = png_zeros(64 * (64 * 3 + 1))
    texts = b"".join(png_chunk(b"tEXt", b"k\x00%d" % i) for i in range(1001))
    profile = zlib.compress(random.Random(5).randbytes(17 << 20), 1)
    paths = [
        write("png-1bit-18000.png", png_file(side, side, 1, 0, plain)),
        write("png-1bit-adam7-18000.png",
              png_file(side, side, 1, 0, adam7, interlace=1)),
        write("png-1bit-trns-18000.png",
              png_file(side, side, 1, 0, plain, before=trns)),
        write("png-1bit-adam7-trns-18000.png",
              png_file(side, side, 1, 0, adam7, interlace=1, before=trns)),
        write("png-1bit-palette-18000.png",
              png_file(side, side, 1, 3, plain,
                       before=palette + png_chunk(b"tRNS", b"\x80"))),
        write("png-text-1001.png", png_file(64, 64, 8, 2, small, before=texts)),
        write("png-iccp-17m.png",
              png_file(64, 64, 8, 2, small,
                       before=png_chunk(b"iCCP", b"icc\x00\x00" + profile))),
        sparse("png-sparse-1g.png", png_file(side, side, 1, 0, plain), 1 << 30),
    ]
    return paths

import atexit
import zlib
cases += png_cases()
atexit.register(os.remove, cases[-1])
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

def run_peak(args):
    # wait4 gives the peak resident memory of this one child; the outcome is
    # "written" or the reasons of the failures, each once.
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
            os.execv(converter, [converter, "--force"] + args)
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
        lines = f.read().strip().splitlines()
    if os.WIFSIGNALED(status):
        outcome = f"killed after {TIMEOUT} s" if os.WTERMSIG(status) == 9 \
            else f"signal {os.WTERMSIG(status)}"
    elif os.WEXITSTATUS(status) == 0:
        outcome = "written"
    else:
        outcome = "; ".join(sorted({l.rsplit(": ", 1)[-1] for l in lines}))
        outcome = outcome or f"exit {os.WEXITSTATUS(status)}"
    return wall, usage.ru_maxrss / 1024, outcome

def measure(path):
    return run_peak(["-j", "1"] + extra_args.get(path, []) + ["-o", out, path])

print(f"converter: {converter}")
print("| file | bytes | on disk | wall s | peak MiB | outcome |")
print("|---|---:|---:|---:|---:|---|")
only = os.environ.get("HOSTILE_ONLY", "")  # a part of the names to run
for path in cases:
    if only not in os.path.basename(path):
        continue
    st = os.stat(path)
    wall, peak, outcome = measure(path)
    print(f"| {os.path.basename(path)} | {st.st_size} | {st.st_blocks * 512} "
          f"| {wall:.2f} | {peak:.0f} | {outcome} |", flush=True)
for path in cases:
    if path.endswith(".jpg") and ("sparse" in path or path == big_header):
        os.remove(path)

# ------------------------------------ memory: one budget for the process
# Sparse GIF and WebP files of 1 GB, and eight 35-byte GIFs (a 1x1 frame on
# an 18900x18900 screen) converted at once with -j 8. The peak is the whole
# process's; the target is the picture limit + 64 MiB.
def lzw_codes(codes, width):
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    return bytes(out + (bytes([bits]) if count else b""))

def gif_screen(side):
    # A black and white colour table, one black pixel in the corner.
    data = lzw_codes([4, 0, 5], 3)
    return (b"GIF89a" + struct.pack("<HHBBB", side, side, 0x80, 0, 0) +
            bytes([0, 0, 0, 255, 255, 255]) +
            b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) +
            bytes([2, len(data)]) + data + b"\x00;")

def small_webp():
    pnm = os.path.join(files, "small.ppm")
    with open(pnm, "wb") as f:
        f.write(b"P6\n64 64\n255\n" + bytes(range(256)) * 48)
    webp = os.path.join(files, "small.webp")
    subprocess.run(["cwebp", "-quiet", "-q", "80", pnm, "-o", webp],
                   check=True)
    with open(webp, "rb") as f:
        return f.read()

def riff_claims(webp, size, side=None):
    # The RIFF and VP8 chunk sizes say the file runs to `size`; `side`, the
    # frame's size, where given.
    out = bytearray(webp)
    out[4:8] = struct.pack("<I", size - 8)
    assert out[12:16] == b"VP8 "
    out[16:20] = struct.pack("<I", size - 20)
    if side is not None:
        out[26:30] = struct.pack("<HH", side, side)
    return bytes(out)

def limit_mib():
    half = os.sysconf("SC_PHYS_PAGES") // 2 * os.sysconf("SC_PAGE_SIZE")
    return min(1 << 30, half) / (1 << 20)

gigabyte = 10 ** 9
webp = small_webp()
memory_cases = [
    ("sparse-1g-18000.gif", [sparse("sparse-1g-18000.gif", gif_screen(18000),
                                    gigabyte)]),
    ("sparse-1g-64.webp", [sparse("sparse-1g-64.webp", webp, gigabyte)]),
    ("sparse-1g-riff-64.webp",
     [sparse("sparse-1g-riff-64.webp", riff_claims(webp, gigabyte),
             gigabyte)]),
    ("sparse-1g-riff-8000.webp",
     [sparse("sparse-1g-riff-8000.webp", riff_claims(webp, gigabyte, 8000),
             gigabyte)]),
]
bombs = [write(f"bomb-{i}.gif", gif_screen(18900)) for i in range(8)]
bomb_out = os.path.join(build, "bombs")
os.makedirs(bomb_out, exist_ok=True)

print()
print(f"memory: limit {limit_mib():.0f} MiB, target {limit_mib() + 64:.0f} MiB "
      "for the whole process")
print("| case | bytes | on disk | wall s | peak MiB | outcome |")
print("|---|---:|---:|---:|---:|---|")
for name, paths in memory_cases:
    st = os.stat(paths[0])
    wall, peak, outcome = run_peak(["-j", "1", "-o", out] + paths)
    print(f"| {name} | {st.st_size} | {st.st_blocks * 512} | {wall:.2f} "
          f"| {peak:.0f} | {outcome} |", flush=True)
for jobs in (1, 8):
    wall, peak, outcome = run_peak(["-j", str(jobs), "-d", bomb_out] + bombs)
    print(f"| 8 x bomb-18900.gif, -j {jobs} | {8 * os.path.getsize(bombs[0])} "
          f"| | {wall:.2f} | {peak:.0f} | {outcome} |", flush=True)
for _, paths in memory_cases:
    for path in paths:
        os.remove(path)
PYTHON
