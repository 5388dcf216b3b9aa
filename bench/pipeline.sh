#!/usr/bin/env bash
# The picture road against the tools a user would pick instead. One job: stretch
# to 1024x768 and save a JPEG of quality 70, on photo-like JPEGs of 2, 12 and 24
# megapixels (quality 90) and 24-megapixel BMPs of 24 and 8 bits, which the
# script makes itself. Times vistamorph-convert (a Release build), the libjpeg
# reference in bench/reference.cc, ImageMagick, GraphicsMagick, libvips and
# Pillow (a palette picture made RGB after stretching) side by side, RUNS times each (default 5), and prints medians of wall
# time, CPU time and peak memory, each tool's ratio to the reference measured
# pair by pair (every run of a tool right after a run of the reference), and
# each tool's start-up cost (the same job on a flat 1024x768 picture). A second table
# converts a batch of 64 files: vistamorph-convert with -j 1 and -j (one job
# per processor), the files split over one -j 1 process per processor at once
# (the machine's own ceiling for the job; peak memory is that of the largest
# process), each peer through its own batch mode, a shell loop where it has
# none. A third table times --shrink-on-load against the full decode,
# vipsthumbnail and djpeg's own scaled decode. A fourth does the one-file job
# on the newer formats: a 24-megapixel PNG and a 12-megapixel WebP in (JPEG
# out), and the 12-megapixel JPEG to PNG and to WebP, against
# bench/formats_reference.cc (libspng, libwebp and libjpeg called directly).
# The tables above run vistamorph-convert with --filter nearest, the window's
# sampling. A fifth puts its filters (-j 1) beside the peers that filter
# (vipsthumbnail with VIPS_CONCURRENCY=1 and by default, vips resize,
# ImageMagick -resize, Pillow's resize(LANCZOS) and thumbnail()) on the JPEGs,
# the 24-bit BMP, the PNG and the WebP, with time, peak memory and the PSNR of
# the pixels before encoding against ImageMagick Q16's Lanczos3 of the whole
# decoded picture, and the residual of a 4000x3000 zone plate.
# Not run by the tests.
# Usage: bench/pipeline.sh [RUNS [TABLE...]], TABLE one of single, shrink,
# batch, formats, quality (default all five).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
build=build/pipeline
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF \
  -DVM_BENCH=OFF -DVM_GUI=OFF >/dev/null
cmake --build "$build" -j 4 --target vistamorph-convert pipeline_reference \
  formats_reference >/dev/null

# Debian's own tools, whatever stands earlier on the PATH.
exec /usr/bin/python3 - "$build" "$runs" "$@" <<'PYTHON'
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

build, runs = sys.argv[1], int(sys.argv[2])
parts = sys.argv[3:] or ["single", "shrink", "batch", "formats", "quality"]
convert_tool = os.path.join(build, "tools", "vistamorph-convert")
reference = os.path.join(build, "bench", "pipeline_reference")
inputs = os.path.join(build, "inputs")
work = os.path.join(build, "work")
W, H, Q = 1024, 768, 70
nproc = len(os.sched_getaffinity(0))

def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)

# ---------------------------------------------------------------- inputs
# Photo-like: a fractal landscape of light and colour, blurred and stretched
# up, with sensor-like noise, so that the JPEGs carry detail at every scale.
SIZES = {"2MP": (1728, 1152), "12MP": (4240, 2832), "24MP": (6000, 4000)}
STAMP = "inputs-2"

def make_inputs():
    os.makedirs(inputs, exist_ok=True)
    stamp = os.path.join(inputs, STAMP)
    if os.path.exists(stamp):
        return
    plasma = os.path.join(inputs, "plasma.miff")
    sh("/usr/bin/convert", "-size", "1500x1000", "-seed", "7",
       "plasma:fractal", "-blur", "0x2", plasma)
    for name, (w, h) in SIZES.items():
        ppm = os.path.join(inputs, name + ".ppm")
        sh("/usr/bin/convert", plasma, "-resize", f"{w}x{h}!",
           "-attenuate", "0.6", "+noise", "Gaussian", "-depth", "8",
           "ppm:" + ppm)
        with open(os.path.join(inputs, name + ".jpg"), "wb") as out:
            subprocess.run(["cjpeg", "-quality", "90", ppm], check=True,
                           stdout=out)
        if name == "24MP":
            sh("/usr/bin/convert", ppm, "-compress", "None",
               "BMP3:" + os.path.join(inputs, "24MP-24bit.bmp"))
            sh("/usr/bin/convert", ppm, "-dither", "None", "-colors", "256",
               "-compress", "None", "-type", "Palette",
               "BMP3:" + os.path.join(inputs, "24MP-8bit.bmp"))
        os.remove(ppm)
    # For the start-up cost: the job's own size, one flat colour, so that
    # decoding and encoding cost next to nothing (libvips cannot enlarge).
    sh("/usr/bin/convert", "-size", f"{W}x{H}", "xc:#808080", "-depth", "8",
       "ppm:" + os.path.join(inputs, "flat.ppm"))
    with open(os.path.join(inputs, "flat.jpg"), "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90",
                        os.path.join(inputs, "flat.ppm")], check=True,
                       stdout=out)
    os.remove(os.path.join(inputs, "flat.ppm"))
    os.remove(plasma)
    open(stamp, "w").close()

def size_of(path):
    out = subprocess.run(["vipsheader", "-f", "width", path], check=True,
                         capture_output=True, text=True).stdout
    w = int(out)
    out = subprocess.run(["vipsheader", "-f", "height", path], check=True,
                         capture_output=True, text=True).stdout
    return w, int(out)

# ---------------------------------------------------------------- tools
PILLOW = ("import sys\nfrom PIL import Image\n"
          "Image.open(sys.argv[1]).resize((%d, %d), Image.NEAREST)"
          ".convert('RGB').save(sys.argv[2], quality=%d)" % (W, H, Q))

def tools_for(path):
    w, h = size_of(path)
    hs, vs = repr(w / W), repr(h / H)
    return {
        "reference": lambda i, o: [reference, i, o, str(W), str(H), str(Q)],
        "vistamorph-convert": lambda i, o: [
            convert_tool, "--filter", "nearest", "-s", f"{W}x{H}", "-q", str(Q), "-o", o, i],
        "ImageMagick": lambda i, o: [
            "/usr/bin/convert", i, "-sample", f"{W}x{H}!", "-quality", str(Q),
            o],
        "GraphicsMagick": lambda i, o: [
            "/usr/bin/gm", "convert", i, "-sample", f"{W}x{H}!", "-quality",
            str(Q), o],
        "libvips": lambda i, o: [
            "/usr/bin/vips", "reduce", i, f"{o}[Q={Q},strip]", hs, vs,
            "--kernel", "nearest"],
        "Pillow": lambda i, o: ["/usr/bin/python3", "-c", PILLOW, i, o],
    }

def measure(argv, shell=False, output=None):
    """Wall seconds, CPU seconds and peak memory (MiB) of one run, the
    process and everything it waited for included. Every tool writes a new
    file: `output` is removed first."""
    if output is not None and os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    if shell:
        argv = ["/bin/sh", "-c", argv[0]] + argv[1:]
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 0, os.devnull,
                                        os.O_RDONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 1, os.devnull,
                                        os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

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

# ---------------------------------------------------------------- single files
def single_files():
    files = ["2MP.jpg", "12MP.jpg", "24MP.jpg", "24MP-24bit.bmp",
             "24MP-8bit.bmp"]
    rows = []
    startup = {}
    flat = os.path.join(inputs, "flat.jpg")
    for name, make in tools_for(flat).items():
        out = os.path.join(work, "flat.jpg")
        measure(make(flat, out), output=out)
        startup[name] = statistics.median(
            measure(make(flat, out), output=out)[0]
            for _ in range(max(runs, 5)))
    for f in files:
        path = os.path.join(inputs, f)
        tools = tools_for(path)
        ref_out = os.path.join(work, "reference.jpg")
        for name, make in tools.items():  # a warm-up each, page cache too
            out = os.path.join(work, name + ".jpg")
            measure(make(path, out), output=out)
        with open(ref_out, "rb") as a, \
                open(os.path.join(work, "vistamorph-convert.jpg"), "rb") as b:
            same = a.read() == b.read()
        for name, make in tools.items():
            out = os.path.join(work, name + ".jpg")
            pairs = []
            for _ in range(runs):
                ref = measure(tools["reference"](path, ref_out),
                              output=ref_out)
                got = measure(make(path, out), output=out)
                pairs.append((ref, got))
            wall = statistics.median(g[0] for _, g in pairs)
            cpu = statistics.median(g[1] for _, g in pairs)
            mem = statistics.median(g[2] for _, g in pairs)
            ratio = statistics.median(g[0] / r[0] for r, g in pairs)
            mem_ratio = statistics.median(g[2] / r[2] for r, g in pairs)
            note = ""
            if name == "vistamorph-convert":
                note = "bytes = reference" if same else "BYTES DIFFER"
            rows.append([f, name, "%.3f" % wall, "%.3f" % cpu, "%.1f" % mem,
                         "%.2fx" % ratio, "%.2fx" % mem_ratio,
                         "%.3f" % startup[name], note])
        print("  %s done (%s)" % (f, load()), file=sys.stderr)
    print("\nOne file to %dx%d, JPEG quality %d: medians of %d runs" %
          (W, H, Q, runs))
    table(["input", "tool", "wall s", "CPU s", "peak MiB", "wall/ref",
           "mem/ref", "start-up s", ""], rows)

# ---------------------------------------------------------------- shrink on load
def shrink_on_load():
    """The same job where the decoder may scale down by 1/2, 1/4 or 1/8:
    vistamorph-convert --shrink-on-load against its own full decode, the
    reference, vipsthumbnail (which shrinks on load too) and djpeg's scaled
    decode alone, the floor of the road."""
    rows = []
    summary = []
    for f, scale in (("24MP.jpg", "1/4"), ("12MP.jpg", "1/2")):
        path = os.path.join(inputs, f)
        out = os.path.join(work, "shrink.jpg")
        tools = {
            "reference (full decode)": lambda o: [
                reference, path, o, str(W), str(H), str(Q)],
            "vistamorph-convert": lambda o: [
                convert_tool, "--filter", "nearest", "-s", f"{W}x{H}", "-q", str(Q), "-o", o, path],
            "vistamorph-convert --shrink-on-load": lambda o: [
                convert_tool, "--filter", "nearest", "--shrink-on-load", "-s", f"{W}x{H}", "-q",
                str(Q), "-o", o, path],
            "vipsthumbnail": lambda o: [
                "/usr/bin/vipsthumbnail", path, "-s", f"{W}x{H}!", "-o",
                os.path.abspath(o) + f"[Q={Q},strip]"],
            "djpeg -scale %s alone" % scale: lambda o: [
                "/usr/bin/djpeg", "-scale", scale, "-outfile", o, path],
        }
        ours = "vistamorph-convert --shrink-on-load"
        samples = {name: [] for name in tools}
        for name, make in tools.items():  # a warm-up each
            measure(make(out), output=out)
        for _ in range(runs):  # each run of a tool right after ours
            for name, make in tools.items():
                mine = measure(tools[ours](out), output=out)
                got = measure(make(out), output=out)
                samples[name].append((mine, got))
        for name, pairs in samples.items():
            wall = statistics.median(g[0] for _, g in pairs)
            rows.append([f, name, "%.3f" % wall,
                         "%.3f" % statistics.median(g[1] for _, g in pairs),
                         "%.1f" % statistics.median(g[2] for _, g in pairs),
                         "%.2fx" % statistics.median(g[0] / m[0]
                                                     for m, g in pairs)])
        ratio = {name: statistics.median(g[0] / m[0] for m, g in pairs)
                 for name, pairs in samples.items()}
        summary.append(
            "%s: --shrink-on-load %.2fx as fast as the full-decode reference "
            "(target 1.5x), %.2fx as fast as vipsthumbnail (target 2x)" %
            (f, ratio["reference (full decode)"], ratio["vipsthumbnail"]))
        print("  %s shrink-on-load done (%s)" % (f, load()), file=sys.stderr)
    print("\nShrink-on-load to %dx%d, JPEG quality %d: medians of %d runs" %
          (W, H, Q, runs))
    table(["input", "tool", "wall s", "CPU s", "peak MiB",
           "wall/shrink-on-load"], rows)
    for line in summary:
        print(line)

# ---------------------------------------------------------------- batch
def batch():
    count = 64
    source = os.path.join(inputs, "2MP.jpg")
    folder = os.path.join(work, "batch-in")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    files = []
    for i in range(count):
        files.append(os.path.join(folder, "photo%02d.jpg" % i))
        shutil.copyfile(source, files[-1])
    out = os.path.join(work, "batch-out")
    w, h = size_of(source)
    hs, vs = repr(w / W), repr(h / H)
    ours = [convert_tool, "--filter", "nearest", "-s", f"{W}x{H}", "-q", str(Q), "-d", out]
    pillow_loop = ("import os, sys\nfrom PIL import Image\n"
                   "for f in sys.argv[2:]:\n"
                   "    Image.open(f).resize((%d, %d), Image.NEAREST)"
                   ".convert('RGB').save("
                   "os.path.join(sys.argv[1], os.path.basename(f)), "
                   "quality=%d)" % (W, H, Q))
    loop = 'o=$1; shift; for f; do %s; done'
    commands = {
        "vistamorph-convert -j 1": (ours + ["-j", "1"] + files, False),
        "vistamorph-convert -j %d" % nproc:
            (ours + ["-j", str(nproc)] + files, False),
        # The machine's own ceiling for the job: the files split over as many
        # independent processes, which share nothing but the machine.
        "%d processes of -j 1 at once" % nproc: ([" ".join(
            '"$0" %s &' % " ".join(shlex.quote(a) for a in
                                   ours[1:] + ["-j", "1"] + files[k::nproc])
            for k in range(nproc)) + " wait", convert_tool], True),
        "reference, shell loop": ([loop % (
            '"%s" "$f" "$o/${f##*/}" %d %d %d' % (reference, W, H, Q)),
            "sh", out] + files, True),
        "ImageMagick mogrify": (["/usr/bin/mogrify", "-path", out, "-sample",
                                 f"{W}x{H}!", "-quality", str(Q)] + files,
                                False),
        # Its output names keep the inputs' folders: run it among them.
        "GraphicsMagick mogrify": ([
            'cd "$1" && shift && exec /usr/bin/gm mogrify -output-directory '
            '"$0" -sample %dx%d! -quality %d "$@"' % (W, H, Q),
            os.path.abspath(out), folder] +
            [os.path.basename(f) for f in files], True),
        "libvips, shell loop": ([loop % (
            '/usr/bin/vips reduce "$f" "$o/${f##*/}[Q=%d,strip]" %s %s '
            '--kernel nearest' % (Q, hs, vs)), "sh", out] + files, True),
        "Pillow, one process": (["/usr/bin/python3", "-c", pillow_loop, out]
                                + files, False),
    }
    results = {}
    for name, (argv, shell) in commands.items():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        measure(argv, shell)
        results[name] = []
    for _ in range(runs):  # interleaved, so that a change in load hits all
        for name, (argv, shell) in commands.items():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            results[name].append(measure(argv, shell))
    one = statistics.median(r[0] for r in results["vistamorph-convert -j 1"])
    rows = []
    for name, samples in results.items():
        wall = statistics.median(s[0] for s in samples)
        rows.append([name, "%.3f" % wall, "%.3f" % min(s[0] for s in samples),
                     "%.3f" % statistics.median(s[1] for s in samples),
                     "%.1f" % statistics.median(s[2] for s in samples),
                     "%.2fx" % (one / wall)])
    print("\nBatch of %d files of %s (%dx%d) to %dx%d: medians of %d runs, "
          "%d processors" % (count, "2MP", w, h, W, H, runs, nproc))
    table(["command", "wall s", "best s", "CPU s", "peak MiB",
           "speed vs -j 1"], rows)
    many = [r[0] for r in results["vistamorph-convert -j %d" % nproc]]
    print("-j %d speed-up over -j 1: %.2fx of the medians, %.2fx of the best "
          "runs (target at least %.1fx; %d equal files on %d workers allow at "
          "most %.1fx)" %
          (nproc, one / statistics.median(many),
           min(r[0] for r in results["vistamorph-convert -j 1"]) / min(many),
           0.8 * nproc, count, nproc, count / -(-count // nproc)))
    apart = [r[0] for r in results["%d processes of -j 1 at once" % nproc]]
    print("-j %d against %d independent processes of -j 1: %.2fx of the "
          "medians (1.00x: the workers cost nothing the machine does not)" %
          (nproc, nproc, statistics.median(apart) / statistics.median(many)))

# ---------------------------------------------------------------- formats
formats_reference = os.path.join(build, "bench", "formats_reference")
FORMATS_STAMP = "formats-inputs-1"

def make_format_inputs():
    stamp = os.path.join(inputs, FORMATS_STAMP)
    if os.path.exists(stamp):
        return
    for name, tool in (("24MP", "png"), ("12MP", "webp")):
        ppm = os.path.join(inputs, name + "-for-formats.ppm")
        with open(ppm, "wb") as out:
            subprocess.run(["djpeg", "-ppm", os.path.join(inputs, name + ".jpg")],
                           check=True, stdout=out)
        if tool == "png":
            # libpng's default compression, as most programs write PNGs.
            sh("/usr/bin/convert", ppm, "PNG24:" +
               os.path.join(inputs, "24MP.png"))
        else:
            sh("cwebp", "-quiet", "-q", "90", ppm, "-o",
               os.path.join(inputs, "12MP.webp"))
        os.remove(ppm)
    open(stamp, "w").close()

def format_tools(path, out_ext):
    w, h = size_of(path)
    hs, vs = repr(w / W), repr(h / H)
    lossy = out_ext in (".jpg", ".webp")
    quality = ["-quality", str(Q)] if lossy else []
    vips_options = "[Q=%d,strip]" % Q if lossy else "[strip]"
    pillow = ("import sys\nfrom PIL import Image\n"
              "Image.open(sys.argv[1]).resize((%d, %d), Image.NEAREST)"
              ".convert('RGB').save(sys.argv[2]%s)" %
              (W, H, ", quality=%d" % Q if lossy else ""))
    return {
        "reference": lambda i, o: [formats_reference, i, o, str(W), str(H),
                                   str(Q)],
        "vistamorph-convert": lambda i, o: [
            convert_tool, "--filter", "nearest", "-s", f"{W}x{H}", "-q", str(Q), "-o", o, i],
        "ImageMagick": lambda i, o: [
            "/usr/bin/convert", i, "-sample", f"{W}x{H}!", *quality, o],
        "GraphicsMagick": lambda i, o: [
            "/usr/bin/gm", "convert", i, "-sample", f"{W}x{H}!", *quality, o],
        "libvips": lambda i, o: [
            "/usr/bin/vips", "reduce", i, o + vips_options, hs, vs,
            "--kernel", "nearest"],
        "Pillow": lambda i, o: ["/usr/bin/python3", "-c", pillow, i, o],
    }

def format_files():
    jobs = [("24MP.png", ".jpg"), ("12MP.webp", ".jpg"), ("12MP.jpg", ".png"),
            ("12MP.jpg", ".webp")]
    rows = []
    for f, ext in jobs:
        path = os.path.join(inputs, f)
        tools = format_tools(path, ext)
        ref_out = os.path.join(work, "reference" + ext)
        for name, make in tools.items():
            out = os.path.join(work, name + ext)
            measure(make(path, out), output=out)
        with open(ref_out, "rb") as a, \
                open(os.path.join(work, "vistamorph-convert" + ext), "rb") as b:
            same = a.read() == b.read()
        for name, make in tools.items():
            out = os.path.join(work, name + ext)
            pairs = []
            for _ in range(runs):
                ref = measure(tools["reference"](path, ref_out),
                              output=ref_out)
                got = measure(make(path, out), output=out)
                pairs.append((ref, got))
            wall = statistics.median(g[0] for _, g in pairs)
            cpu = statistics.median(g[1] for _, g in pairs)
            mem = statistics.median(g[2] for _, g in pairs)
            ratio = statistics.median(g[0] / r[0] for r, g in pairs)
            note = ""
            if name == "vistamorph-convert":
                note = "bytes = reference" if same else "BYTES DIFFER"
            rows.append(["%s to %s" % (f, ext[1:].upper()), name,
                         "%.3f" % wall, "%.3f" % cpu, "%.1f" % mem,
                         "%.2fx" % ratio, note])
        print("  %s to %s done (%s)" % (f, ext, load()), file=sys.stderr)
    print("\nPNG and WebP, one file to %dx%d (JPEG and WebP quality %d): "
          "medians of %d runs" % (W, H, Q, runs))
    table(["job", "tool", "wall s", "CPU s", "peak MiB", "wall/ref", ""], rows)

# ---------------------------------------------------------------- quality
def quality_tools(path, w, h):
    """Each filtering tool: the command for the timed job (JPEG q70 out) and
    for the same pixels saved losslessly, whose PSNR is measured."""
    def ours(*extra):
        return lambda i, o: [convert_tool, *extra, "-j", "1", "-s",
                             f"{W}x{H}", "-q", str(Q), "-o", o, i]
    def vipsthumbnail(threads):
        env = ["/usr/bin/env", "VIPS_CONCURRENCY=1"] if threads else []
        return lambda i, o: env + [
            "/usr/bin/vipsthumbnail", i, "-s", f"{W}x{H}!", "-o",
            os.path.abspath(o) + ("[Q=%d,strip]" % Q if o.endswith(".jpg")
                                  else "")]
    pillow = ("import sys\nfrom PIL import Image\n"
              "Image.open(sys.argv[1]).convert('RGB').resize((%d, %d), "
              "Image.LANCZOS).save(sys.argv[2], quality=%d)" % (W, H, Q))
    return {
        "vistamorph-convert (default)": ours(),
        "vistamorph-convert --no-shrink-on-load": ours("--no-shrink-on-load"),
        "vistamorph-convert --filter catrom": ours("--filter", "catrom"),
        "vistamorph-convert --filter box": ours("--filter", "box"),
        "vistamorph-convert --filter nearest": ours("--filter", "nearest"),
        "vipsthumbnail VIPS_CONCURRENCY=1": vipsthumbnail(1),
        "vipsthumbnail": vipsthumbnail(0),
        "vips resize": lambda i, o: [
            "/usr/bin/vips", "resize", i,
            o + ("[Q=%d,strip]" % Q if o.endswith(".jpg") else ""),
            repr(W / w), "--vscale", repr(H / h)],
        "ImageMagick -resize": lambda i, o: [
            "/usr/bin/convert", i, "-resize", f"{W}x{H}!", "-quality",
            str(Q), o],
        "Pillow resize(LANCZOS)": lambda i, o: [
            "/usr/bin/python3", "-c", pillow, i, o],
        "Pillow thumbnail()": lambda i, o: [
            "/usr/bin/python3", "-c",
            ("import sys\nfrom PIL import Image\n"
             "p = Image.open(sys.argv[1])\n"
             "p.thumbnail((%d, %d))\n"
             "p.convert('RGB').save(sys.argv[2], quality=%d)" % (W, H, Q)),
            i, o],
    }

# Measured in a process of its own: a child's peak memory counts the pages
# of the process it was spawned from, which the measures' lists would swell.
MEASURE = """import sys
sys.path.insert(0, "tools")
import picture_quality as q
out, kind, w, h, decoded = sys.argv[1:6]
got = q.ppm_of(out)
if kind == "zone":
    print("residual %.2f" % q.zone_residual(got, int(w), int(h))
          if got[:2] == (1024, 768) else "-")
else:
    ref = q.magick_reference(decoded, got[0], got[1], "Lanczos")
    print("%.1f dB" % q.psnr16(got, ref) +
          ("" if got[:2] == (1024, 768) else " (%dx%d)" % got[:2]))
"""

def quality_of(out, kind, w, h, decoded):
    return subprocess.run(["/usr/bin/python3", "-c", MEASURE, out, kind,
                           str(w), str(h), decoded], check=True, text=True,
                          capture_output=True).stdout.strip()

def quality():
    """Time, peak memory, PSNR before encoding against ImageMagick Q16's
    Lanczos3 of the whole decoded picture (at 16 bits), and the zone
    plate's residual, for vistamorph-convert's filters and the peers that
    filter."""
    make_format_inputs()
    zone = os.path.join(inputs, "zone-4000x3000.png")
    if not os.path.exists(zone):
        pgm = os.path.join(inputs, "zone.pgm")
        sh("/usr/bin/python3", "-c", "import sys\nsys.path.insert(0, 'tools')\n"
           "import picture_quality\n"
           "picture_quality.write_zone_plate(sys.argv[1], 4000, 3000)", pgm)
        sh("/usr/bin/convert", pgm, zone)
        os.remove(pgm)
    jobs = ["2MP.jpg", "12MP.jpg", "24MP.jpg", "24MP-24bit.bmp", "24MP.png",
            "12MP.webp"]
    rows = []
    for f in jobs + ["zone-4000x3000.png"]:
        path = os.path.join(inputs, f)
        w, h = size_of(path)
        decoded = os.path.join(work, "decoded.ppm")
        if f.endswith(".jpg"):
            with open(decoded, "wb") as out:
                subprocess.run(["djpeg", "-ppm", path], check=True, stdout=out)
        else:
            sh("/usr/bin/convert", path, "-depth", "8", "ppm:" + decoded)
        for name, make in quality_tools(path, w, h).items():
            out = os.path.join(work, "quality.jpg")
            lossless = os.path.join(work, "quality.png")
            measure(make(path, lossless), output=lossless)
            measured = quality_of(lossless, "zone" if f.startswith("zone")
                                  else "photo", w, h, decoded)
            measure(make(path, out), output=out)  # warm-up
            times = [measure(make(path, out), output=out) for _ in range(runs)]
            rows.append([f, name] + ["%.3f" % statistics.median(
                t[i] for t in times) for i in (0, 1)] + [
                "%.1f" % statistics.median(t[2] for t in times), measured])
        print("  %s quality done (%s)" % (f, load()), file=sys.stderr)
    print("\nFilters, one file to %dx%d JPEG q%d (vistamorph-convert -j 1): "
          "medians of %d runs; PSNR of the same pixels saved losslessly "
          "against ImageMagick Q16 -filter Lanczos -resize %dx%d! of the "
          "whole decoded picture, at 16 bits; the zone plate's residual in "
          "levels above twice the output's Nyquist" % (W, H, Q, runs, W, H))
    table(["job", "tool", "wall s", "CPU s", "peak MiB", "quality"], rows)

os.makedirs(work, exist_ok=True)
make_inputs()
if "formats" in parts:
    make_format_inputs()
print("%d processors, %s at start" % (nproc, load()))
if "single" in parts:
    single_files()
if "shrink" in parts:
    shrink_on_load()
if "batch" in parts:
    batch()
if "formats" in parts:
    format_files()
if "quality" in parts:
    quality()
print("\n%s at end" % load())
PYTHON
