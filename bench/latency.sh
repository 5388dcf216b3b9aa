#!/usr/bin/env bash
# One big picture on more processors: a 24-megapixel JPEG (quality 90, the
# photo-like picture of bench/pipeline.sh) to 1024x768 at quality 70, with
# vistamorph-convert pinned by taskset to 1, 2, 4 and every processor, for
# four jobs: plain sampling (--filter nearest), plain with --shrink-on-load,
# the default Lanczos3 (shrink-on-load to twice the size) and Lanczos3 with
# --shrink-on-load. Given an older build's binary, runs it beside the new
# one, rounds alternated, and checks that both wrote the same bytes. Prints
# medians of wall time, CPU time and peak memory, and each wall time's ratio
# to the older binary on one processor (or the new one's, without it). The
# processors taken are the idlest when it starts.
# Not run by the tests.
# Usage: bench/latency.sh [RUNS [OLD_BINARY]]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
old=${2:-}
build=build/pipeline
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF \
  -DVM_BENCH=OFF -DVM_GUI=OFF >/dev/null
cmake --build "$build" -j 4 --target vistamorph-convert >/dev/null

exec /usr/bin/python3 - "$build" "$runs" "$old" <<'PYTHON'
import filecmp
import os
import statistics
import subprocess
import sys
import time

build, runs, old = sys.argv[1], int(sys.argv[2]), sys.argv[3]
new = os.path.join(build, "tools", "vistamorph-convert")
inputs = os.path.join(build, "latency")
os.makedirs(inputs, exist_ok=True)
photo = os.path.join(inputs, "24MP.jpg")
if not os.path.exists(photo):
    plasma = os.path.join(inputs, "plasma.miff")
    ppm = os.path.join(inputs, "24MP.ppm")
    subprocess.run(["/usr/bin/convert", "-size", "1500x1000", "-seed", "7",
                    "plasma:fractal", "-blur", "0x2", plasma], check=True)
    subprocess.run(["/usr/bin/convert", plasma, "-resize", "6000x4000!",
                    "-attenuate", "0.6", "+noise", "Gaussian", "-depth", "8",
                    "ppm:" + ppm], check=True)
    with open(photo, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90", ppm], check=True,
                       stdout=out)
    os.remove(ppm)
    os.remove(plasma)

# The idlest processors first, by /proc/stat over half a second: on a
# shared machine a thread on a busy processor holds the picture up.
def idle_ticks():
    ticks = {}
    with open("/proc/stat") as stat:
        for line in stat:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                ticks[int(name[3:])] = int(fields[3])
    return ticks

allowed = os.sched_getaffinity(0)
first = idle_ticks()
time.sleep(0.5)
last = idle_ticks()
processors = sorted(allowed, key=lambda c: first.get(c, 0) - last.get(c, 0))
counts = [n for n in (1, 2, 4) if n < len(processors)] + [len(processors)]
jobs = {
    "plain": ["--filter", "nearest"],
    "plain, shrink-on-load": ["--filter", "nearest", "--shrink-on-load"],
    "lanczos3": [],
    "lanczos3, shrink-on-load": ["--shrink-on-load"],
}

def measure(binary, options, cores, output):
    if os.path.exists(output):
        os.remove(output)
    cpus = ",".join(str(c) for c in processors[:cores])
    argv = ["/usr/bin/taskset", "-c", cpus, binary] + options + [
        "-s", "1024x768", "-q", "70", "-o", output, photo]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

sides = [("before", old)] if old else []
sides.append(("after", new))
rows = []
for job, options in jobs.items():
    results = {}
    for _ in range(runs):
        # Every cell once a round, so a busier moment touches them all.
        for cores in counts:
            for side, binary in sides:
                out = os.path.join(inputs, side + ".jpg")
                results.setdefault((side, cores), []).append(
                    measure(binary, options, cores, out))
            if old and not filecmp.cmp(os.path.join(inputs, "before.jpg"),
                                       os.path.join(inputs, "after.jpg"),
                                       shallow=False):
                sys.exit(f"{job}, {cores} processors: the outputs differ")
    base = statistics.median(w for w, _, _ in results[(sides[0][0], 1)])
    for cores in counts:
        for side, _ in sides:
            cells = results[(side, cores)]
            wall = statistics.median(w for w, _, _ in cells)
            cpu = statistics.median(c for _, c, _ in cells)
            mem = statistics.median(m for _, _, m in cells)
            rows.append([job, str(cores), side, "%.3f" % wall, "%.3f" % cpu,
                         "%.1f" % mem, "%.2fx" % (wall / base)])

header = ["job", "processors", "build", "wall s", "CPU s", "peak MiB",
          "wall / 1 before"]
print("load average %.1f %.1f %.1f, medians of %d" % (os.getloadavg() + (runs,)))
print("| " + " | ".join(header) + " |")
print("|" + "|".join("---" if i < 3 else "---:" for i in range(len(header))) + "|")
for row in rows:
    print("| " + " | ".join(row) + " |")
PYTHON
