#!/usr/bin/env bash
# One picture of every input format the converter reads to a 1024x768 JPEG
# of quality 70, against its same-bytes floor (bench/formats_reference.cc)
# and the peers, in one run. The pictures are made here from one photo-like
# picture (a fractal plasma stretched up, with noise): JPEG, PNG, BMP, PCX,
# WebP, TIFF (LZW in strips), HEIC and AVIF of 24 megapixels, GIF of 12.
# Every tool runs on one pinned core (taskset; the peers' own threads held to
# one too), RUNS rounds (default 5) of every tool on the input in turn, each
# round in another order; wait4 gives CPU time (user and system) and peak
# memory, as /usr/bin/time would, at finer grain; medians, and ratios to the floor taken round by
# round. The floors' outputs are compared with the converter's (cmp): the
# nearest floor with `--filter nearest`, the Lanczos3 floor with the default
# (`--no-shrink-on-load` for JPEG). A second table is the Lanczos3 floor
# against `--no-shrink-on-load` on 2, 12 and 24 megapixel JPEGs.
# Not run by the tests.
# Usage: bench/formats.sh [RUNS [FORMAT...]], FORMAT a file name of the
# table (24MP.jpg ... 24MP.avif) or `lanczos` for the second table.
# VM_BENCH_CORE picks the core (default the last); VM_BENCH_PEERS=sample
# runs the peers with their point sampling instead of their default filters.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
build=build/formats
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF \
  -DVM_BENCH=OFF -DVM_GUI=OFF >/dev/null
cmake --build "$build" -j 4 --target vistamorph-convert formats_reference \
  >/dev/null

# Debian's own tools, whatever stands earlier on the PATH.
exec /usr/bin/python3 - "$build" "$runs" "$@" <<'PYTHON'
import os
import shutil
import statistics
import subprocess
import sys
import time

build, runs = sys.argv[1], int(sys.argv[2])
only = sys.argv[3:]
converter = os.path.abspath(os.path.join(build, "tools", "vistamorph-convert"))
floor = os.path.abspath(os.path.join(build, "bench", "formats_reference"))
inputs = os.path.join(build, "inputs")
work = os.path.join(build, "work")
W, H, Q = 1024, 768, 70
core = os.environ.get("VM_BENCH_CORE",
                      str(max(os.sched_getaffinity(0))))
sample_peers = os.environ.get("VM_BENCH_PEERS") == "sample"
# One thread in every peer, on the pinned core as well.
one_thread = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1",
                  VIPS_CONCURRENCY="1")

def sh(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)

# ---------------------------------------------------------------- inputs
STAMP = "inputs-1"
FILES = ["24MP.jpg", "24MP.png", "12MP.gif", "24MP.bmp", "24MP.pcx",
         "24MP.webp", "24MP.tif", "24MP.heic", "24MP.avif"]

def make_inputs():
    os.makedirs(inputs, exist_ok=True)
    if os.path.exists(os.path.join(inputs, STAMP)):
        return
    def at(name):
        return os.path.join(inputs, name)
    sh("/usr/bin/convert", "-size", "1500x1000", "-seed", "7",
       "plasma:fractal", "-blur", "0x2", at("plasma.miff"))
    for name, size in (("2MP", "1728x1152"), ("12MP", "4240x2832"),
                       ("24MP", "6000x4000")):
        sh("/usr/bin/convert", at("plasma.miff"), "-resize", size + "!",
           "-attenuate", "0.6", "+noise", "Gaussian", "-depth", "8",
           "ppm:" + at(name + ".ppm"))
        with open(at(name + ".jpg"), "wb") as out:
            subprocess.run(["cjpeg", "-quality", "90", at(name + ".ppm")],
                           check=True, stdout=out)
    ppm = at("24MP.ppm")
    sh("/usr/bin/convert", ppm, "PNG24:" + at("24MP.png"))
    sh("/usr/bin/convert", at("12MP.ppm"), "-dither", "None", "-colors",
       "256", at("12MP.gif"))
    sh("/usr/bin/convert", ppm, "-compress", "None", "BMP3:" + at("24MP.bmp"))
    sh("/usr/bin/convert", ppm, "PCX:" + at("24MP.pcx"))
    sh("cwebp", "-quiet", "-q", "90", ppm, "-o", at("24MP.webp"))
    sh("/usr/bin/convert", ppm, "-compress", "None", at("plain.tif"))
    sh("tiffcp", "-c", "lzw:2", at("plain.tif"), at("24MP.tif"))
    sh("/usr/bin/convert", ppm, at("24MP-in.png"))
    sh("heif-enc", "-q", "85", at("24MP-in.png"), "-o", at("24MP.heic"))
    sh("heif-enc", "-A", "-q", "85", "-p", "speed=9", at("24MP-in.png"),
       "-o", at("24MP.avif"))
    for f in ("plasma.miff", "2MP.ppm", "12MP.ppm", "24MP.ppm", "plain.tif",
              "24MP-in.png"):
        os.remove(at(f))
    open(at(STAMP), "w").close()

def size_of(path):
    w, h = subprocess.run(["/usr/bin/identify", "-format", "%w %h",
                           path + "[0]"], check=True, capture_output=True,
                          text=True).stdout.split()
    return int(w), int(h)

# ---------------------------------------------------------------- tools
# The floors once more with the heap's large blocks advised for huge pages,
# as the converter advises its pixel blocks: no change to their code.
HUGE = ["/usr/bin/env", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"]

def tools_for(path):
    w, h = size_of(path)
    is_jpeg = path.endswith(".jpg")
    resize = "-sample" if sample_peers else "-resize"
    pillow_filter = "NEAREST" if sample_peers else "LANCZOS"
    pillow = ("import sys\nfrom PIL import Image\n"
              "Image.open(sys.argv[1]).convert('RGB').resize((%d, %d), "
              "Image.%s).save(sys.argv[2], quality=%d)" %
              (W, H, pillow_filter, Q))
    ours = [converter, "-j", "1", "-s", f"{W}x{H}", "-q", str(Q)]
    tools = {
        "floor": lambda o: [floor, path, o, str(W), str(H), str(Q)],
        "floor, huge pages": lambda o: HUGE + [floor, path, o, str(W),
                                               str(H), str(Q)],
        "floor lanczos3": lambda o: [floor, path, o, str(W), str(H), str(Q),
                                     "--filter", "lanczos3"],
        "floor lanczos3, huge pages": lambda o: HUGE + [
            floor, path, o, str(W), str(H), str(Q), "--filter", "lanczos3"],
        "vistamorph-convert --filter nearest": lambda o: ours + [
            "--filter", "nearest", "-o", o, path],
        "vistamorph-convert": lambda o: ours + ["-o", o, path],
    }
    if is_jpeg:
        tools["vistamorph-convert --no-shrink-on-load"] = lambda o: ours + [
            "--no-shrink-on-load", "-o", o, path]
    tools.update({
        "ImageMagick": lambda o: ["/usr/bin/convert", path, resize,
                                  f"{W}x{H}!", "-quality", str(Q), o],
        "GraphicsMagick": lambda o: ["/usr/bin/gm", "convert", path, resize,
                                     f"{W}x{H}!", "-quality", str(Q), o],
        "vipsthumbnail": lambda o: ["/usr/bin/vipsthumbnail", path, "-s",
                                    f"{W}x{H}!", "-o",
                                    os.path.abspath(o) + f"[Q={Q},strip]"],
        ("vips reduce --kernel nearest" if sample_peers else "vips resize"):
            lambda o: (
                ["/usr/bin/vips", "reduce", path, o + f"[Q={Q},strip]",
                 repr(w / W), repr(h / H), "--kernel", "nearest"]
                if sample_peers else
                ["/usr/bin/vips", "resize", path, o + f"[Q={Q},strip]",
                 repr(W / w), "--vscale", repr(H / h)]),
        "Pillow": lambda o: ["/usr/bin/python3", "-c", pillow, path, o],
    })
    return tools

def run(argv, output):
    """Wall s, CPU s (user + system), peak MiB of one run on the pinned
    core, or None when the tool fails on the input. The counters are the
    ones /usr/bin/time prints (wait4's), at microseconds where its format
    gives hundredths: a 2 MP job takes 20 ms."""
    if os.path.exists(output):
        os.remove(output)
    argv = ["/usr/bin/taskset", "-c", core] + argv  # taskset execs the tool
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, one_thread, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0 or not os.path.exists(output):
        return None
    return (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024,
            usage.ru_stime)

def psnr(a, b):
    done = subprocess.run(["/usr/bin/compare", "-metric", "PSNR", a, b,
                           "null:"], capture_output=True, text=True)
    return done.stderr.strip()

def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0

def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()

def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows)
              for i in range(len(header))]
    def line(r):
        return "  ".join(str(c).rjust(widths[i]) if i else
                         str(c).ljust(widths[i]) for i, c in enumerate(r))
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))

def rounds(tools, out_of):
    """Every tool once per round, the order turned by one each round; a
    tool that fails its warm-up is left out."""
    names = []
    for name, make in tools.items():  # warm-up: page cache, and who can
        if run(make(out_of(name)), out_of(name)) is not None:
            names.append(name)
    samples = {name: [] for name in names}
    for r in range(runs):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            got = run(tools[name](out_of(name)), out_of(name))
            if got is None:
                sys.exit("failed in a timed run: %s" % name)
            samples[name].append(got)
    return names, samples

def medians(samples, name, base):
    mine = samples[name]
    wall = statistics.median(s[0] for s in mine)
    cpu = statistics.median(s[1] for s in mine)
    mem = statistics.median(s[2] for s in mine)
    system = statistics.median(s[3] for s in mine)
    if base not in samples:
        return wall, cpu, mem, system, None, None, None
    ref = samples[base]
    wall_ratio = statistics.median(m[0] / b[0] for m, b in zip(mine, ref))
    cpu_ratio = statistics.median(m[1] / b[1] for m, b in zip(mine, ref))
    mem_ratio = statistics.median(m[2] / b[2] for m, b in zip(mine, ref))
    return wall, cpu, mem, system, wall_ratio, cpu_ratio, mem_ratio

def ratio(r):
    return "-" if r is None else "%.2fx" % r

# ---------------------------------------------------------------- the table
def formats_table(files):
    rows = []
    notes = []
    for f in files:
        path = os.path.join(inputs, f)
        tools = tools_for(path)
        def out_of(name):
            return os.path.join(work, name.replace(" ", "_") + ".jpg")
        names, samples = rounds(tools, out_of)
        ours_lanczos = ("vistamorph-convert --no-shrink-on-load"
                        if f.endswith(".jpg") else "vistamorph-convert")
        checks = {
            "vistamorph-convert --filter nearest": "floor",
            ours_lanczos: "floor lanczos3",
        }
        for name in tools:
            if name not in samples:
                rows.append([f, name, "cannot read"] + [""] * 8)
                continue
            # Filtering peers against the filtering floor; point sampling
            # (and the nearest floor's own variant) against the nearest one.
            base = checks.get(name, "floor" if sample_peers or
                              name.startswith("floor") else "floor lanczos3")
            if name.startswith("floor lanczos3"):
                base = "floor lanczos3"
            wall, cpu, mem, system, wall_ratio, cpu_ratio, mem_ratio = (
                medians(samples, name, base))
            note = ""
            if name in checks:
                a, b = out_of(name), out_of(checks[name])
                note = ("bytes = " + checks[name] if same(a, b) else
                        "bytes differ, %s dB" % psnr(a, b))
            rows.append([f, name, "%.4f" % wall, "%.4f" % cpu,
                         "%.4f" % system, "%.1f" % mem, "vs " + base if name != base else "",
                         ratio(wall_ratio) if name != base else "",
                         ratio(cpu_ratio) if name != base else "",
                         ratio(mem_ratio) if name != base else "", note])
        print("  %s done (%s)" % (f, load()), file=sys.stderr)
    print("\nOne picture to %dx%d JPEG q%d on core %s (peers: %s), medians "
          "of %d rounds; ratios to the floor named, round by round" %
          (W, H, Q, core, "point sampling" if sample_peers else
           "their default filters", runs))
    table(["input", "tool", "wall s", "CPU s", "of it sys", "peak MiB",
           "against", "wall/floor", "CPU/floor", "mem/floor", ""], rows)

def lanczos_table():
    """The 1.15x row: libjpeg decode of the whole picture, libzimg's
    Lanczos3 and libjpeg's encoding, against --no-shrink-on-load."""
    rows = []
    for f in ("2MP.jpg", "12MP.jpg", "24MP.jpg"):
        path = os.path.join(inputs, f)
        ours = [converter, "-j", "1", "-s", f"{W}x{H}", "-q", str(Q),
                "--no-shrink-on-load"]
        tools = {
            "floor lanczos3": lambda o: [floor, path, o, str(W), str(H),
                                         str(Q), "--filter", "lanczos3"],
            "floor lanczos3, huge pages": lambda o: HUGE + [
                floor, path, o, str(W), str(H), str(Q), "--filter",
                "lanczos3"],
            "vistamorph-convert --no-shrink-on-load": lambda o: ours + [
                "-o", o, path],
        }
        def out_of(name):
            return os.path.join(work, "lanczos-" + name.replace(" ", "_") +
                                ".jpg")
        _, samples = rounds(tools, out_of)
        for name in tools:
            wall, cpu, mem, system, wall_ratio, cpu_ratio, mem_ratio = (
                medians(samples, name, "floor lanczos3"))
            base = name == "floor lanczos3"
            note = ""
            if name.startswith("vistamorph"):
                a, b = out_of(name), out_of("floor lanczos3")
                note = ("bytes = floor" if same(a, b) else
                        "bytes differ, %s dB" % psnr(a, b))
            rows.append([f, name, "%.4f" % wall, "%.4f" % cpu,
                         "%.4f" % system, "%.1f" % mem, "" if base else ratio(wall_ratio),
                         "" if base else ratio(cpu_ratio),
                         "" if base else ratio(mem_ratio), note])
        print("  %s lanczos done (%s)" % (f, load()), file=sys.stderr)
    print("\nLanczos3 of the whole decoded JPEG to %dx%d q%d on core %s, "
          "medians of %d rounds (target: at most 1.15x the floor)" %
          (W, H, Q, core, runs))
    table(["input", "tool", "wall s", "CPU s", "of it sys", "peak MiB",
           "wall/floor", "CPU/floor", "mem/floor", ""], rows)

os.makedirs(work, exist_ok=True)
make_inputs()
print("core %s of %d, %s at start" % (core, os.cpu_count(), load()))
files = [f for f in FILES if not only or f in only]
if files:
    formats_table(files)
if not only or "lanczos" in only:
    lanczos_table()
print("\n%s at end" % load())
PYTHON
