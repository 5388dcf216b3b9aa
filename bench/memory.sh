#!/usr/bin/env bash
# Where the converter's memory goes on a small picture: the 2-megapixel JPEG
# to 1024x768 JPEG q70, peak resident memory (/usr/bin/time's maximum RSS,
# median of RUNS runs, default 7) of
#   - an empty program, alone and linked against every library the converter
#     needs (what loading them costs before any work), and less libheif and
#     libtiff (what loading those two only when asked would save),
#   - the plain libjpeg floor (bench/reference.cc) and the same-bytes floors
#     of bench/formats_reference.cc (nearest, Lanczos3),
#   - vistamorph-convert -j 1 with --filter nearest, --no-shrink-on-load and
#     by default,
# each with transparent huge pages allowed and turned off for the process
# (bench/memory_probe.cc, preloaded), and with every symbol bound at start
# (LD_BIND_NOW) where that moves it; then the resident KiB at exit of each
# mapped file, the converter against the plain floor, and heaptrack's peak
# heap where heaptrack is installed.
# Not run by the tests.
# Usage: bench/memory.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=build/formats
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF \
  -DVM_BENCH=OFF -DVM_GUI=OFF >/dev/null
cmake --build "$build" -j 4 --target vistamorph-convert formats_reference \
  pipeline_reference >/dev/null
work=$build/memory
mkdir -p "$work"
c++ -O2 -shared -fPIC -o "$work/memory_probe.so" bench/memory_probe.cc
# The empty program, bare and with the converter's libraries.
echo 'int main() { return 0; }' >"$work/empty.cc"
c++ -O2 -o "$work/empty" "$work/empty.cc"
libraries=$(readelf -d "$build/tools/vistamorph-convert" |
  sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
  while read -r soname; do
    ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }'
  done)
# shellcheck disable=SC2086 # one path a word
c++ -O2 -o "$work/empty-linked" "$work/empty.cc" -Wl,--no-as-needed $libraries
# The same less libheif (which brings its codecs), and less libtiff too: what
# loading them only for a HEIF or TIFF would save.
no_heif=$(echo "$libraries" | grep -v libheif)
no_tiff=$(echo "$no_heif" | grep -v libtiff)
# shellcheck disable=SC2086
c++ -O2 -o "$work/empty-no-heif" "$work/empty.cc" -Wl,--no-as-needed $no_heif
# shellcheck disable=SC2086
c++ -O2 -o "$work/empty-no-heif-tiff" "$work/empty.cc" -Wl,--no-as-needed \
  $no_tiff
input=$build/inputs/2MP.jpg
if [ ! -f "$input" ]; then  # formats.sh's picture, made alike
  mkdir -p "$build/inputs"
  /usr/bin/convert -size 1500x1000 -seed 7 plasma:fractal -blur 0x2 \
    -resize '1728x1152!' -attenuate 0.6 +noise Gaussian -depth 8 \
    "ppm:$work/2MP.ppm"
  cjpeg -quality 90 "$work/2MP.ppm" >"$input"
  rm "$work/2MP.ppm"
fi

exec /usr/bin/python3 - "$build" "$work" "$input" "$runs" <<'PYTHON'
import os
import shutil
import statistics
import subprocess
import sys

build, work, path, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
probe = os.path.abspath(os.path.join(work, "memory_probe.so"))
converter = os.path.join(build, "tools", "vistamorph-convert")
floor = os.path.join(build, "bench", "formats_reference")
plain = os.path.join(build, "bench", "pipeline_reference")
out = os.path.join(work, "out.jpg")
job = ["-j", "1", "-s", "1024x768", "-q", "70", "-o", out, path]
programs = {
    "empty program": [os.path.join(work, "empty")],
    "empty program + the converter's libraries": [
        os.path.join(work, "empty-linked")],
    "  the same less libheif": [os.path.join(work, "empty-no-heif")],
    "  the same less libheif and libtiff": [
        os.path.join(work, "empty-no-heif-tiff")],
    "plain libjpeg floor (reference.cc)": [plain, path, out, "1024", "768",
                                           "70"],
    "floor, nearest": [floor, path, out, "1024", "768", "70"],
    "floor, lanczos3": [floor, path, out, "1024", "768", "70", "--filter",
                        "lanczos3"],
    "vistamorph-convert --filter nearest": [converter, "--filter", "nearest"]
    + job,
    "vistamorph-convert --no-shrink-on-load": [converter,
                                               "--no-shrink-on-load"] + job,
    "vistamorph-convert (shrink-on-load)": [converter] + job,
}

def peak(argv, **env):
    """Median maximum RSS in KiB of `runs` runs."""
    got = []
    for _ in range(runs):
        if os.path.exists(out):
            os.remove(out)
        times = os.path.join(work, "time.txt")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", times] + argv,
                       check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, LD_PRELOAD=probe, **env))
        with open(times) as f:
            got.append(int(f.read().split()[-1]))
    return statistics.median(got)

rows = []
base = None
for name, argv in programs.items():
    thp = peak(argv)
    no_thp = peak(argv, VM_NO_THP="1")
    bound = peak(argv, LD_BIND_NOW="1")
    if base is None and name.startswith("plain"):
        base = thp
    rows.append((name, thp, no_thp, bound))
print("2-megapixel JPEG (%s) to 1024x768 q70: peak resident KiB, medians "
      "of %d runs" % (os.path.basename(path), runs))
print("%-44s %9s %9s %9s %8s" % ("program", "peak", "no THP", "BIND_NOW",
                                 "/plain"))
for name, thp, no_thp, bound in rows:
    print("%-44s %9d %9d %9d %8s" % (name, thp, no_thp, bound,
                                     "%.2fx" % (thp / base) if base else ""))

def smaps(argv):
    dump = os.path.join(work, "smaps.txt")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, LD_PRELOAD=probe, VM_SMAPS_OUT=dump))
    mapped = {}
    with open(dump) as f:
        for line in f:
            fields = line.split()
            if fields[0].startswith("Vm"):
                continue
            mapped[fields[3]] = (int(fields[0]), int(fields[1]))
    return mapped

ours = smaps(programs["vistamorph-convert --no-shrink-on-load"])
plain_map = smaps(programs["plain libjpeg floor (reference.cc)"])
print("\nResident KiB at exit by mapping (private dirty in brackets): "
      "vistamorph-convert --no-shrink-on-load against the plain floor")
names = sorted(set(ours) | set(plain_map),
               key=lambda n: -(ours.get(n, (0, 0))[0] -
                               plain_map.get(n, (0, 0))[0]))
for n in names:
    a, b = ours.get(n, (0, 0)), plain_map.get(n, (0, 0))
    if a[0] == b[0]:
        continue
    print("%-28s %6d (%5d) %6d (%5d) %+7d" % (n, a[0], a[1], b[0], b[1],
                                             a[0] - b[0]))
print("%-28s %6d         %6d         %+7d" % (
    "all", sum(v[0] for v in ours.values()),
    sum(v[0] for v in plain_map.values()),
    sum(v[0] for v in ours.values()) - sum(v[0] for v in plain_map.values())))

if shutil.which("heaptrack") and shutil.which("heaptrack_print"):
    print("\nPeak heap (heaptrack)")
    for name in ("plain libjpeg floor (reference.cc)", "floor, lanczos3",
                 "vistamorph-convert --no-shrink-on-load"):
        if os.path.exists(out):
            os.remove(out)
        trace = os.path.join(work, "heaptrack")
        for f in os.listdir(work):
            if f.startswith("heaptrack."):
                os.remove(os.path.join(work, f))
        subprocess.run(["heaptrack", "-o", trace] + programs[name],
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        done = [f for f in os.listdir(work) if f.startswith("heaptrack.")]
        printed = subprocess.run(["heaptrack_print",
                                  os.path.join(work, done[0])],
                                 capture_output=True, text=True).stdout
        heap = [l for l in printed.splitlines()
                if l.startswith("peak heap memory consumption")]
        print("%-44s %s" % (name, heap[0].split(":")[1].strip()
                            if heap else "?"))
PYTHON
