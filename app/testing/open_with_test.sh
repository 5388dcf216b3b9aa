#!/usr/bin/env bash
# "Open With" in the real program under a virtual X server and a window
# manager (icewm, and openbox where it is installed): named files wait, the
# title counting them, until Enter opens the first save dialog; with --size
# and --quality the dialogs come at once and the file saved has that size
# and quality. The window manager's close of the main window while a save
# dialog is up ends the batch after that dialog: the program ends with 0,
# no other dialog opens and nothing more is written. Usage errors need no
# display.
# Usage: open_with_test.sh PATH_TO_VISTAMORPH (run under a virtual X server).
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=smoke_common.sh
. "$here/smoke_common.sh"
work=$(mktemp -d)
pid="" wm=""
trap 'kill $pid $wm 2>/dev/null; rm -rf "$work"' EXIT

visible() {  # visible NAME: ids of the visible windows titled exactly NAME
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null
}
find_window() {  # the first visible window titled NAME, waited for up to 30 s
  local id=""
  for _ in $(seq 600); do
    id=$(visible "$1" | head -1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}
wait_gone() {  # wait_gone NAME: true once no visible window has that title
  for _ in $(seq 600); do
    [ -z "$(visible "$1")" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_file() {  # wait_file PATH: true once it is there, waited for up to 30 s
  for _ in $(seq 600); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# A dialog's title as a regular expression, its dots and brackets as such.
save_title() { echo "Сохранить как\\.\\. \\($1 из $2\\)"; }

mkdir "$work/in"
for name in a b c; do
  cp "$here/../../testdata/bmpsuite/g/rgb24.bmp" "$work/in/$name.bmp"
done

# Usage errors and --help, before any display is asked for.
DISPLAY= "$program" --size 640x480 "$work/in/a.bmp" >"$work/stdout" 2>"$work/stderr"
check "another size is a usage error (2)" test $? -eq 2
check "which names the sizes" \
  grep -q "invalid size '640x480' (600x400, 800x600 or 1024x768)" "$work/stderr"
DISPLAY= "$program" --quality 0 >/dev/null 2>&1
check "quality 0 is a usage error (2)" test $? -eq 2
DISPLAY= "$program" --help >"$work/stdout" 2>&1
check "--help ends with 0" test $? -eq 0
check "--help names the options" grep -q -- "--size SIZE" "$work/stdout"

# under WINDOW_MANAGER: the checks below with that window manager started.
under() {
  "$1" >/dev/null 2>&1 & wm=$!
  check "$1 frames windows" python3 "$here/wait_for_wm.py" 60
  rm -rf "$work/out"
  mkdir "$work/out"

  # Opened with files: they wait for Enter.
  cd "$work/out" || return
  "$program" "$work/in/a.bmp" "$work/in/b.bmp" & pid=$!
  id=$(find_window "2 файла ждут: выберите размер и нажмите Enter")
  check "the title counts the waiting files" test -n "$id"
  [ -n "$id" ] || return
  check "no save dialog before Enter" test -z "$(visible 'Сохранить как.*')"
  xdotool windowactivate --sync "$id" key Return
  dialog=$(find_window "$(save_title 1 2)")
  check "Enter opens the first save dialog" test -n "$dialog"
  check "the title is the program's again" test -n "$(visible Vistamorph)"
  # The window manager's close, asked for as a taskbar asks for it.
  python3 "$here/close_window.py" --through-window-manager "$id"
  check "the close hides the window while the dialog is up" wait_gone Vistamorph
  check "the dialog stays for its answer" test -n "$(visible "$(save_title 1 2)")"
  xdotool windowactivate --sync "$dialog" key Escape
  wait_exit "$pid"
  check "cancelled, the program ends with 0" test $? -eq 0
  pid=""
  check "nothing is written" test -z "$(ls -A "$work/out")"

  # With a size and a quality: at once, and saved with them.
  "$program" --size 1024x768 --quality 85 "$work/in/a.bmp" "$work/in/b.bmp" \
    "$work/in/c.bmp" & pid=$!
  dialog=$(find_window "$(save_title 1 3)")
  check "--size opens the first dialog at once" test -n "$dialog"
  [ -n "$dialog" ] || return
  xdotool windowactivate --sync "$dialog" key ctrl+a type one.jpg
  xdotool key Return
  check "the first picture is saved" wait_file "$work/out/one.jpg"
  saved=$(identify -format '%w %h %Q' "$work/out/one.jpg")
  echo "one.jpg: $saved (width, height, quality)"
  check "at the size and quality given" test "$saved" = "1024 768 85"
  dialog=$(find_window "$(save_title 2 3)")
  check "the second dialog opens" test -n "$dialog"
  id=$(visible Vistamorph | head -1)
  # While it is up, the main window's close: before, Qt dropped it.
  python3 "$here/close_window.py" --through-window-manager "$id"
  check "the close reaches the window under the dialog" wait_gone Vistamorph
  check "the program runs until the dialog is answered" kill -0 "$pid"
  xdotool windowactivate --sync "$dialog" key ctrl+a type two.jpg
  xdotool key Return
  # A third dialog would wait for its answer: the end shows none opened.
  wait_exit "$pid"
  check "the program then ends with 0" test $? -eq 0
  pid=""
  check "nothing more is written, not even half" \
    test "$(ls -A "$work/out")" = one.jpg
}

# icewm always; openbox where it is installed.
for manager in icewm openbox; do
  if ! command -v "$manager" >/dev/null; then
    echo "skipped: $manager is not installed"
    continue
  fi
  echo "under $manager:"
  under "$manager"
  kill $pid "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  pid="" wm=""
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) FAILED"
  exit 1
fi
echo "all checks passed"
