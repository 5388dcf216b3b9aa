#!/usr/bin/env bash
# Installs the build into a scratch folder and checks what a desktop reads:
# both programs, a valid desktop entry that opens files, the icons of the
# entry's name at every size, valid AppStream metainfo, and manuals that
# format cleanly, the converter's naming every option of its --help.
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
grep -qx "Exec=vistamorph %F" "$entry" || fail "Exec does not take files"
for key in 'Name\[ru\]' 'Comment\[ru\]' StartupWMClass; do
  grep -q "^$key=" "$entry" || fail "$key"
done
for type in image/jpeg image/bmp image/png image/webp image/gif image/avif \
    image/heic image/heif image/tiff image/vnd.microsoft.icon image/x-pcx; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "MimeType lacks $type"
done
for size in 16 24 32 48 64 128 256; do
  icon=$dest/usr/share/icons/hicolor/${size}x$size/apps/$id.png
  [ -f "$icon" ] || fail "icon $size"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x$size" ] || fail "icon $size is not ${size} x $size"
done
man=$dest/usr/share/man/man1
for page in vistamorph vistamorph-convert; do
  [ -f "$man/$page.1" ] || fail "manual $page(1)"
  # In a UTF-8 locale, as a reader of its Russian names has: without one,
  # troff has no glyphs for them whatever the page says.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual $page(1): $warnings"
done
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man/vistamorph-convert.1" 2>/dev/null)
for option in $("$dest/usr/bin/vistamorph-convert" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qe "$option" <<<"$text" || fail "vistamorph-convert(1) lacks $option"
done
grep -q '/ih' "$man/vistamorph.1" || fail "vistamorph(1) lacks /ih"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo"
echo "install: ok"
