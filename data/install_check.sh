#!/usr/bin/env bash
# Installs the build into a scratch folder and checks what a desktop reads:
# both programs, a valid desktop entry, a 48-pixel icon of the entry's name,
# and valid AppStream metainfo.
# Usage: install_check.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
cmake --install "$build" --prefix "$dest/usr" >/dev/null
fail() { echo "FAILED: $*"; exit 1; }
for p in vistamorph vistamorph-convert; do
  [ -x "$dest/usr/bin/$p" ] || fail "bin/$p is not installed"
done
entry=$dest/usr/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop entry"
grep -qx "Categories=Graphics;" "$entry" || fail "Categories"
! grep -q '^MimeType=' "$entry" || fail "the program takes no file arguments"
icon=$dest/usr/share/icons/hicolor/48x48/apps/$id.png
[ -f "$icon" ] || fail "icon"
[ "$(identify -format '%wx%h' "$icon")" = 48x48 ] || fail "icon is not 48 x 48"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo"
echo "install: ok"
