#!/usr/bin/env bash
# A 12 MP HEIC, a 12 MP AVIF and a 24 MP TIFF to a 1024x768 JPEG: the
# converter against ImageMagick, libvips and Pillow where they read the
# format, each on one thread, the median of RUNS wall times. The pictures are
# made here (heif-enc, tiffcp) from one photo-like picture. For the readers
# alone against libheif's and libtiff's own calls, see heif_benchmark and
# tiff_benchmark. Not run by the tests.
# Usage: bench/camera.sh [CONVERTER] [RUNS]   (default: builds build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
if [ $# -ge 1 ]; then
  converter=$(realpath "$1")
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_TESTS=OFF \
    -DVM_BENCH=OFF -DVM_GUI=OFF >/dev/null
  cmake --build "$build" -j 4 --target vistamorph-convert >/dev/null
  converter=$PWD/$build/tools/vistamorph-convert
fi
runs=${2:-5}
work=$build/camera
mkdir -p "$work"
export MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1

# A photo-like picture: a real one tiled and blurred a little, so that the
# encoders see edges and gradients rather than noise.
make_picture() {  # WIDTH HEIGHT OUT.png
  [ -f "$3" ] && return
  convert testdata/camera/tiff/hopper.tif -resize "$1x$2!" \
    \( -size "$1x$2" plasma:fractal -blur 0x2 \) -compose blend \
    -define compose:args=70 -composite "$3"
}
make_picture 4000 3000 "$work/12mp.png"
make_picture 6000 4000 "$work/24mp.png"
[ -f "$work/12mp.heic" ] || heif-enc -q 85 -o "$work/12mp.heic" "$work/12mp.png" >/dev/null
[ -f "$work/12mp.avif" ] || heif-enc -A -q 85 -o "$work/12mp.avif" "$work/12mp.png" >/dev/null
[ -f "$work/24mp.tif" ] || { convert "$work/24mp.png" "$work/24mp-plain.tif" &&
  tiffcp -c lzw -r 16 "$work/24mp-plain.tif" "$work/24mp.tif" && rm "$work/24mp-plain.tif"; }

# median_time COMMAND...: the median wall time of RUNS runs, in seconds.
median_time() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed"; return; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'
}

out=$(realpath "$work")/out.jpg
pillow() {
  /usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGB").resize((1024, 768), Image.BILINEAR).save(sys.argv[2], quality=85)' "$@"
}
echo "converter: $converter; median of $runs runs, one thread each"
echo "| picture | vistamorph-convert | ImageMagick | libvips | Pillow |"
echo "|---|---:|---:|---:|---:|"
for picture in 12mp.heic 12mp.avif 24mp.tif; do
  in=$work/$picture
  ours=$(median_time "$converter" --force -j 1 -s 1024x768 -q 85 -o "$out" "$in")
  magick=$(median_time convert "$in" -resize '1024x768!' -quality 85 "$out")
  vips=$(median_time vipsthumbnail "$in" -s '1024x768!' -o "$out[Q=85]")
  if [ "$picture" = 24mp.tif ]; then
    pil=$(median_time pillow "$in" "$out")
  else
    pil="cannot read"  # Pillow 9.4 reads neither HEIC nor AVIF
  fi
  echo "| $picture | $ours | $magick | $vips | $pil |"
done
