#!/usr/bin/env bash
# Builds the Debian package as a user would (Release, no tests, a build
# folder of its own), checks it with lintian, then, as root, installs it
# with apt, checks what a desktop and a shell see, purges it and checks that
# nothing of it is left. Without root it stops after lintian and says so.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR APP_ID
set -euo pipefail
source_dir=$1
build=$2
id=$3
skip=77  # SKIP_RETURN_CODE of the test
fail() { echo "FAILED: $*"; exit 1; }

# Two runs in one build tree (ctest --repeat, a stress run beside a plain
# one) would write one package at once: the second waits for the first.
mkdir -p "$build"
exec 8>"$build/.package-test.lock"
flock 8

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVM_TESTS=OFF -DVM_BENCH=OFF -DVM_WERROR=ON >/dev/null
cmake --build "$build" -j "${VM_JOBS:-4}" --target package >"$build/package.log" 2>&1 ||
  { cat "$build/package.log"; fail "cmake --build --target package"; }
version=$(sed -n '1s/^vistamorph (\([^)]*\)).*/\1/p' "$source_dir/data/package/changelog")
deb=$build/vistamorph_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"
echo "package: $deb"

control=$(dpkg-deb -f "$deb")
for field in 'Section: graphics' 'Maintainer: ' 'Depends: .*libqt6widgets6' \
             'Depends: .*libjpeg62-turbo' 'Description: .+' '^ Vistamorph stretches'; do
  grep -qE "$field" <<<"$control" || fail "control lacks $field"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in usr/bin/vistamorph usr/bin/vistamorph-convert \
            usr/share/doc/vistamorph/copyright \
            usr/share/doc/vistamorph/changelog.Debian.gz \
            usr/share/man/man1/vistamorph.1.gz \
            usr/share/man/man1/vistamorph-convert.1.gz \
            "usr/share/applications/$id.desktop" \
            "usr/share/metainfo/$id.metainfo.xml" \
            "usr/share/icons/hicolor/48x48/apps/$id.png" \
            usr/share/kio/servicemenus/vistamorph.desktop \
            usr/share/nemo/actions/vistamorph-shrink-800x600.nemo_action \
            usr/share/file-manager/actions/vistamorph-open.desktop \
            usr/share/nautilus-python/extensions/vistamorph-actions.py \
            usr/share/doc/vistamorph/thunar-uca.xml; do
  grep -qx "\./$path" <<<"$contents" || fail "package lacks /$path"
done
# Pedantic tags too; lintian's own notice about root is no finding.
status=0
lintian --fail-on error,warning --pedantic "$deb" >"$build/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$build/lintian.txt" || true
[ $status -eq 0 ] || fail "lintian"
echo "lintian: no error, no warning"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the package needs root (apt-get install); run as root, as CI does"
  exit $skip
fi
if dpkg-query -W -f='${Status}' vistamorph 2>/dev/null | grep -q 'ok installed'; then
  echo "SKIPPED: vistamorph is installed on this machine already; the test would purge it"
  exit $skip
fi
# One installing test at a time on a machine, whoever runs it.
exec 9>/run/lock/vistamorph-package-test.lock
flock 9

# Others on the machine may be installing too: apt waits for their lock
# instead of failing at once.
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get "$@" -y -q -o Dpkg::Use-Pty=0 \
    -o DPkg::Lock::Timeout=300
}
purged=no
cleanup() { [ $purged = yes ] || apt purge vistamorph >/dev/null 2>&1 || true; }
trap cleanup EXIT
apt install --no-install-recommends "$deb" >"$build/apt-install.log" 2>&1 ||
  { cat "$build/apt-install.log"; fail "apt-get install"; }
dpkg-query -W -f='${Status}' vistamorph | grep -q 'ok installed' || fail "not installed"
dpkg -L vistamorph >"$build/files.txt"

[ "$(command -v vistamorph-convert)" = /usr/bin/vistamorph-convert ] ||
  fail "vistamorph-convert is not /usr/bin's"
/usr/bin/vistamorph-convert --version | grep -q "${version%-*}" || fail "vistamorph-convert --version"
work=$(mktemp -d)
trap 'cleanup; rm -rf "$work"' EXIT
convert -size 40x30 xc:red "$work/in.png"
(cd "$work" && /usr/bin/vistamorph-convert -s 8x6 in.png) || fail "vistamorph-convert converts"
[ "$(identify -format '%wx%h' "$work/in-8x6.jpg")" = 8x6 ] || fail "the converted picture"
# The window program: its window shows on a virtual display, framed or not.
"$source_dir/scripts/with-xvfb" "-screen 0 1024x768x24" bash -c '
  /usr/bin/vistamorph & pid=$!
  timeout 60 xdotool search --sync --onlyvisible --class Vistamorph >/dev/null; found=$?
  kill "$pid"; wait "$pid" 2>/dev/null
  exit $found' || fail "/usr/bin/vistamorph shows no window"
echo "programs: both run from /usr/bin"

desktop-file-validate "/usr/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "metainfo"
manual=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man vistamorph-convert 2>&1) ||
  fail "man vistamorph-convert: $manual"
grep -q -- '--skip\|--force' <<<"$manual" || fail "man vistamorph-convert shows no options"
grep -q '^NAME' <<<"$manual" || fail "man vistamorph-convert shows no page"
echo "installed files: valid, the manual shows"

apt purge vistamorph >"$build/apt-purge.log" 2>&1 || { cat "$build/apt-purge.log"; fail "apt-get purge"; }
purged=yes
if dpkg-query -W -f='${Status}' vistamorph 2>/dev/null | grep -q 'installed'; then
  fail "still known to dpkg after purge"
fi
left=0
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder stays when another package owns it too (/usr/share/icons/...).
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left after purge: $path"
  left=$((left + 1))
done <"$build/files.txt"
[ $left -eq 0 ] || fail "$left paths of the package left"
echo "purge: none of $(wc -l <"$build/files.txt") paths left"
echo "package: ok"
