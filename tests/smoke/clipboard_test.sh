#!/usr/bin/env bash
# The clipboard between the real program and another X client (xclip), in an
# X server of its own (Xvfb, openbox as window manager), with real key
# events (xdotool). Each step waits for the state it needs (xwait.sh), never
# for a fixed time:
#   1. imagora starts with a two-colour picture; Ctrl+C copies it whole, and
#      xclip reads it back as image/png and as image/bmp (ImageMagick turns
#      each into pixels);
#   2. xclip puts another two-colour picture on the clipboard as image/png;
#      Ctrl+V pastes it into the picture's top-left corner;
#   3. Edit > Undo brings the picture back;
#   4. Edit > Paste as New Image opens the pasted picture in a new untitled
#      window.
# Usage: clipboard_test.sh IMAGORA_BINARY PIXELCOUNT_BINARY
set -euo pipefail
program="$1"
pixelcount="$2"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb openbox import convert xdotool xprop xwininfo xclip; do
  command -v "$tool" >/dev/null || { echo "clipboard test needs $tool"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The picture: left half (12, 200, 99), right half (240, 40, 160), 120 x 80.
"$pixelcount" write "$work/picture.bmp" 120 80 12 200 99 240 40 160
# What xclip pastes: (250, 210, 20) and (20, 90, 250), 40 x 20.
"$pixelcount" write "$work/pasted.bmp" 40 20 250 210 20 20 90 250
convert "$work/pasted.bmp" "$work/pasted.png"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work="$1" program="$2" pixelcount="$3" xwait="$4"
# shellcheck source=xwait.sh
source "$xwait"
XWAIT_DIFF="$pixelcount diff"
log() { echo "$*" >>"$work/session.log"; }
app="" wm="" owner=""
finish() {
  [ -n "$owner" ] && kill "$owner" 2>/dev/null
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  wait $owner $app $wm 2>/dev/null
  xwait_xvfb_stop
  exit "$1"
}
need() {  # what, wait command...
  "${@:2}" >/dev/null 2>>"$work/session.log" || { log "gave up waiting for $1"; finish 1; }
}
count() { "$pixelcount" count "$@"; }
at_least() { [ "$1" -ge "$2" ]; }
half=$((120 * 80 / 2))
quarter=$((40 * 20 / 2))

xwait_xvfb || { log "no X server"; exit 1; }
openbox >/dev/null 2>&1 &
wm=$!
need "the window manager" xwait_wm
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$program" "$work/picture.bmp" >"$work/program.log" 2>&1 &
app=$!
shown() { at_least "$(count "$1" 12 200 99)" "$half" && at_least "$(count "$1" 240 40 160)" "$half"; }
need "the main window" xwait_window "Lumetra - by Tovan.*"
need "the keyboard in the main window" xwait_focus "Lumetra - by Tovan.*"
need "the picture" xwait_shot "$work/start.ppm" shown
need "a still screen at start" xwait_settled "$work/start.ppm"

# 1. Copy, and another client reads the copy.
xdotool key ctrl+c
copied() {  # form, file
  xclip -o -selection clipboard -t "image/$1" >"$work/copied.$1" 2>/dev/null &&
    convert "$1:$work/copied.$1" "$work/copied-$1.ppm" 2>/dev/null &&
    [ "$(count "$work/copied-$1.ppm" 12 200 99)" -eq "$half" ] &&
    [ "$(count "$work/copied-$1.ppm" 240 40 160)" -eq "$half" ]
}
need "the copy as image/png for another client" xwait_until "the copied picture" copied png
copied bmp || { log "the copy as image/bmp is not the picture"; finish 1; }
xclip -o -selection clipboard -t TARGETS >"$work/targets" 2>>"$work/session.log" || true
identify -format '%w %h\n' "$work/copied.png" >"$work/copied-size" 2>>"$work/session.log" || true

# 2. Another client's picture pasted at the corner.
# (-quiet keeps xclip in the foreground, so that it can be ended.)
xclip -quiet -selection clipboard -t image/png -i "$work/pasted.png" >/dev/null 2>>"$work/session.log" &
owner=$!
offered() {  # xclip's one form, and none of the program's
  local targets
  targets="$(xclip -o -selection clipboard -t TARGETS 2>/dev/null)" && grep -qx 'image/png' <<<"$targets" &&
    ! grep -qx 'image/bmp' <<<"$targets"
}
need "xclip's picture on the clipboard" xwait_until "xclip owning the clipboard" offered
xdotool key ctrl+v
pasted() { [ "$(count "$1" 250 210 20)" -eq "$quarter" ] && [ "$(count "$1" 20 90 250)" -eq "$quarter" ]; }
need "the pasted picture" xwait_shot "$work/pasted.ppm" pasted
need "a still screen after Paste" xwait_settled "$work/pasted.ppm"

# 3. Edit > Undo from the keyboard.
xdotool key alt+e
need "the Edit menu" xwait_changed "$work/pasted.ppm" "$work/menu.ppm"
xdotool key u
undone() { [ "$(count "$1" 250 210 20)" -eq 0 ] && shown "$1"; }
need "the picture back after Undo" xwait_shot "$work/undone.ppm" undone
need "a still screen after Undo" xwait_settled "$work/undone.ppm"

# 4. Edit > Paste as New Image: the pasted picture (absent from the first
# one since the Undo) in a second window, which the frame's caption names.
xdotool key alt+e
need "the Edit menu" xwait_changed "$work/undone.ppm" "$work/menu.ppm"
xdotool key n
need "the new picture" xwait_shot "$work/opened.ppm" pasted
need "the new window in the frame's caption" xwait_window "Lumetra - by Tovan - Image1"
finish 0
SESSION
chmod +x "$work/session.sh"

"$work/session.sh" "$work" "$program" "$pixelcount" "$here/xwait.sh" || {
  cat "$work/session.log" "$work/program.log" 2>/dev/null || true
  exit 1
}

failed=0
expect() {  # description, command...
  if "${@:2}"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    failed=1
  fi
}
expect "the copy is the whole 120 x 80 picture" grep -qx '120 80' "$work/copied-size"
expect "the clipboard offers image/png" grep -qx 'image/png' "$work/targets"
expect "the clipboard offers image/bmp" grep -qx 'image/bmp' "$work/targets"
expect "the paste kept the rest of the left half" test "$("$pixelcount" count "$work/pasted.ppm" 12 200 99)" -eq \
  $((120 * 80 / 2 - 40 * 20))
exit "$failed"
