#!/usr/bin/env bash
# Hostile JPEG files against a Release vistamorph-convert: many empty scans,
# huge declared sizes with a few bytes of data in each JPEG process (baseline,
# progressive, multi-scan sequential, arithmetic, greyscale, four channels),
# a complete arithmetic-coded file of one grey, and sparse files. The script makes the files itself in build/hostile/files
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
            os.execv(converter, [converter, "--force", "-j", "1"] +
                     extra_args.get(path, []) + ["-o", out, path])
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
PYTHON
