#!/usr/bin/env bash
# Smoke test of the real program in an X server of its own (Xvfb, openbox as
# window manager), driven with real input events (xdotool). Each step waits
# for the state it needs (xwait.sh: the window mapped, the dialog focused,
# the pixels changed in a screenshot), never for a fixed time:
#   1. imagora starts with a two-colour picture on its command line: the
#      picture is on the screen and the histogram bar shows its graphs;
#   2. the Magnify tool's button, then a left click on the picture: x2;
#      a right click brings scale 1 back;
#   3. the Rectangle Selection tool's button, then a drag over the picture:
#      the dotted frame appears around the band;
#   4. Alt+I, N (Image > Negative Image) negates just the selected pixels;
#   5. Escape switches full-screen mode on (the picture moves to the top of
#      the screen, no caption, menu or bars) and a second Escape off again;
#   6. after Window > Cascade, a 64 x 48 picture opened through File > Open
#      gets a window of its own, large enough that one Magnify click and two
#      quick ones (a double click to the system) show it whole at x4;
#   7. that window maximised, full screen on and off again: the picture
#      fills the screen, then sits where it sat, with the minimise, restore
#      and close buttons back on the menu bar.
# Usage: smoke_test.sh IMAGORA_BINARY PIXELCOUNT_BINARY
set -euo pipefail
program="$1"
pixelcount="$2"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb openbox import xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "smoke test needs $tool"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
width=240 height=160
# Left half (12, 200, 99), right half (240, 40, 160).
"$pixelcount" write "$work/smoke.bmp" "$width" "$height" 12 200 99 240 40 160
# The small picture: (250, 210, 20) and (20, 90, 250).
"$pixelcount" write "$work/small.bmp" 64 48 250 210 20 20 90 250

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work="$1" program="$2" pixelcount="$3" xwait="$4"
# shellcheck source=xwait.sh
source "$xwait"
XWAIT_DIFF="$pixelcount diff"
log() { echo "$*" >>"$work/session.log"; }
app="" wm=""
finish() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  wait "$app" "$wm" 2>/dev/null
  xwait_xvfb_stop
  exit "$1"
}
# A wait that runs out ends the session: the checks after it would only
# measure the step that did not come.
need() {  # what, wait command...
  "${@:2}" >/dev/null 2>>"$work/session.log" || { log "gave up waiting for $1"; finish 1; }
}
count() { "$pixelcount" count "$@"; }
at_least() { [ "$1" -ge "$2" ]; }
half=$((240 * 160 / 2))

xwait_xvfb || { log "no X server"; exit 1; }
openbox >/dev/null 2>&1 &
wm=$!
need "the window manager" xwait_wm
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$program" "$work/smoke.bmp" >"$work/program.log" 2>&1 &
app=$!

# 1. The main window, the picture, the histogram's graphs and both tool
# buttons on the screen.
started() {
  at_least "$(count "$1" 12 200 99)" $((half * 9 / 10)) && at_least "$(count "$1" 240 40 160)" $((half * 9 / 10)) &&
    at_least "$(count "$1" 255 0 0)" 200 && at_least "$(count "$1" 0 255 0)" 200 &&
    at_least "$(count "$1" 0 0 255)" 250 && "$pixelcount" button "$1" 10001 >/dev/null &&
    "$pixelcount" button "$1" 10003 >/dev/null
}
need "the main window" xwait_window "Lumetra - by Tovan.*"
need "the picture, its graphs and the tool buttons" xwait_shot "$work/start.ppm" started
need "a still screen at start" xwait_settled "$work/start.ppm"
read -r px py pw ph < <("$pixelcount" box "$work/start.ppm" 12 200 99) || { log "picture not found"; finish 1; }
log "picture at $px $py"
read -r mx my < <("$pixelcount" button "$work/start.ppm" 10001)
read -r sx sy < <("$pixelcount" button "$work/start.ppm" 10003)

# 2. Magnify: one step up on a left click, one down on a right click. (The
# events of one window reach the program in order: the tool is chosen
# before the click on the picture.)
xdotool mousemove "$mx" "$my" click 1
xdotool mousemove $((px + 20)) $((py + 20)) click 1
zoomed() { at_least "$(count "$1" 12 200 99)" $((half * 4 * 9 / 10)) && at_least "$(count "$1" 240 40 160)" $((half * 2)); }
need "the picture at x2" xwait_shot "$work/zoomed.ppm" zoomed
need "a still screen at x2" xwait_settled "$work/zoomed.ppm"
xdotool click 3
unzoomed() {  # no more than the half at scale 1 where the doubled one was
  local left
  left="$(count "$1" 12 200 99 "$px" "$py" $((2 * pw)) $((2 * ph)))"
  [ "$left" -ge $((half * 9 / 10)) ] && [ "$left" -le $((half + 200)) ]
}
need "the picture at x1 again" xwait_shot "$work/unzoomed.ppm" unzoomed

# 3. A band from picture pixel (10, 10) to (60, 40).
xdotool mousemove "$sx" "$sy" click 1
xdotool mousemove $((px + 10)) $((py + 10)) mousedown 1
xdotool mousemove $((px + 30)) $((py + 25))
xdotool mousemove $((px + 60)) $((py + 40)) mouseup 1
selected() { at_least "$(count "$1" 0 0 0 $((px + 9)) $((py + 9)) 52 1)" 20; }
need "the selection frame" xwait_shot "$work/selected.ppm" selected
need "a still screen with the selection" xwait_settled "$work/selected.ppm"

# 4. Image > Negative Image from the keyboard, once the menu is open.
xdotool key alt+i
need "the Image menu" xwait_changed "$work/selected.ppm" "$work/menu.ppm"
xdotool key n
negated() { at_least "$(count "$1" 243 55 156 $((px + 10)) $((py + 10)) 50 30)" 1450; }
need "the negated band" xwait_shot "$work/negated.ppm" negated
need "a still screen after Negative" xwait_settled "$work/negated.ppm"

# 5. Full-screen mode on and off.
top_of() {  # screenshot, colour: the top row of the colour's box
  local y
  read -r _ y _ _ < <("$pixelcount" box "$@") && echo "$y"
}
xdotool key Escape
full() {
  local y
  y="$(top_of "$1" 240 40 160)" && [ "$y" -le 40 ] && [ "$(count "$1" 255 0 0)" -eq 0 ]
}
need "full-screen mode" xwait_shot "$work/full.ppm" full
need "a still screen in full-screen mode" xwait_settled "$work/full.ppm"
xdotool key Escape
back() {  # the frame where it was: its Magnify button at the same place
  local y
  y="$(top_of "$1" 240 40 160)" && [ "$y" -ge 60 ] && at_least "$(count "$1" 255 0 0)" 100 &&
    "$pixelcount" button "$1" 10001 | grep -qx "$mx $my"
}
need "the frame back from full-screen mode" xwait_shot "$work/back.ppm" back
need "a still screen after full-screen mode" xwait_settled "$work/back.ppm"

# 6. The small picture in a window of its own (Window > Cascade first puts
# the maximised window back to its size), x4 after three clicks, the last
# two quick.
xdotool key alt+w
need "the Window menu" xwait_changed "$work/back.ppm" "$work/menu.ppm"
xdotool key c
need "the cascaded windows" xwait_changed "$work/menu.ppm" "$work/cascaded.ppm"
need "a still screen after Cascade" xwait_settled "$work/cascaded.ppm"
xdotool key ctrl+o
# The dialog is a window of its own, titled "Open": the path is typed once
# it has the keyboard, and the dialog has gone before the picture is
# looked for.
need "the Open dialog" xwait_focus "Open"
xdotool type --delay 20 "$work/small.bmp"
xdotool key Return
need "the end of the Open dialog" xwait_gone "Open"
opened() { "$pixelcount" box "$1" 250 210 20 >/dev/null && "$pixelcount" box "$1" 20 90 250 >/dev/null; }
need "the small picture" xwait_shot "$work/opened.ppm" opened
need "a still screen with the small picture" xwait_settled "$work/opened.ppm"
read -r qx qy _ _ < <("$pixelcount" box "$work/opened.ppm" 250 210 20)
xdotool mousemove "$mx" "$my" click 1
xdotool mousemove $((qx + 5)) $((qy + 5)) click 1
twice() { at_least "$(count "$1" 250 210 20)" $((32 * 48 * 4)); }
need "the small picture at x2" xwait_shot "$work/twice.ppm" twice
xdotool click --repeat 2 --delay 120 1
xdotool mousemove 1 767
small=$((32 * 48 * 16))
magnified() { at_least "$(count "$1" 250 210 20)" "$small" && at_least "$(count "$1" 20 90 250)" "$small"; }
need "the small picture at x4" xwait_shot "$work/magnified.ppm" magnified
need "a still screen at x4" xwait_settled "$work/magnified.ppm"

# 7. Maximised by a double click on its caption, then full screen on and off.
xdotool mousemove $((qx + 120)) $((qy - 10)) click --repeat 2 --delay 80 1
xdotool mousemove 1 767
maximised() {
  local y
  y="$(top_of "$1" 250 210 20)" && [ $((qy - y)) -ge 10 ]
}
need "the maximised window" xwait_shot "$work/maximised.ppm" maximised
need "a still screen with the window maximised" xwait_settled "$work/maximised.ppm"
read -r mx0 my0 _ _ < <("$pixelcount" box "$work/maximised.ppm" 250 210 20)
xdotool key Escape
full2() {
  local x y
  read -r x y _ _ < <("$pixelcount" box "$1" 250 210 20) && [ $((x + y)) -le 4 ]
}
need "full-screen mode with the window maximised" xwait_shot "$work/full2.ppm" full2
need "a still screen in full-screen mode" xwait_settled "$work/full2.ppm"
xdotool key Escape
xdotool mousemove 1 767
back2() { "$pixelcount" box "$1" 250 210 20 | grep -q "^$mx0 $my0 "; }
need "the maximised window back from full-screen mode" xwait_shot "$work/back2.ppm" back2
need "a still screen after full-screen mode" xwait_settled "$work/back2.ppm"
echo "$px $py" >"$work/picture"
finish 0
SESSION
chmod +x "$work/session.sh"

"$work/session.sh" "$work" "$program" "$pixelcount" "$here/xwait.sh" || {
  cat "$work/session.log" "$work/program.log" 2>/dev/null || true
  exit 1
}
read -r px py <"$work/picture"

failed=0
count() { "$pixelcount" count "$work/$1.ppm" "${@:2}"; }
expect() {  # description, value, minimum, maximum
  if [ "$2" -lt "$3" ] || [ "$2" -gt "$4" ]; then
    echo "FAIL $1: $2 (expected $3 to $4)"
    failed=1
  else
    echo "ok   $1: $2"
  fi
}
half=$((width * height / 2))
expect "left half on screen" "$(count start 12 200 99)" $((half * 9 / 10)) $((half + 200))
expect "right half on screen" "$(count start 240 40 160)" $((half * 9 / 10)) $((half + 200))
# The graphs: each channel peaks twice at full height in its pure colour.
expect "red graph" "$(count start 255 0 0)" 200 100000
expect "green graph" "$(count start 0 255 0)" 200 100000
expect "blue graph" "$(count start 0 0 255)" 250 100000
# At x2 the window (three quarters of the area) shows the doubled picture:
# four times each half, less what the floating bars may cover (and the
# colour bar's swatch shows the colour under the mouse).
expect "x2 shows the left half doubled" "$(count zoomed 12 200 99)" $((half * 4 * 9 / 10)) $((half * 4 + 2000))
expect "x2 shows the right half doubled" "$(count zoomed 240 40 160)" $((half * 4 / 2)) $((half * 4 + 200))
# The dotted frame one pixel outside the band: every other pixel of row 9,
# columns 9 to 60.
expect "selection frame" "$(count selected 0 0 0 $((px + 9)) $((py + 9)) 52 1)" 20 32
expect "picture inside the frame untouched" "$(count selected 12 200 99 $((px + 10)) $((py + 10)) 50 30)" 1500 1500
# Negative: the 50 x 30 selected pixels, and nothing else.
expect "negated selection" "$(count negated 243 55 156)" 1450 1500
expect "negated inside the band" "$(count negated 243 55 156 $((px + 10)) $((py + 10)) 50 30)" 1450 1500
expect "rest of the left half kept" "$(count negated 12 200 99)" $((half * 9 / 10 - 1500)) $((half - 1500 + 200))
read -r _ fy _ _ < <("$pixelcount" box "$work/full.ppm" 240 40 160) || fy=-1
read -r _ by _ _ < <("$pixelcount" box "$work/back.ppm" 240 40 160) || by=-1
expect "full screen: the picture at the top of the screen" "$fy" 0 40
expect "full screen: no histogram bar" "$(count full 255 0 0)" 0 0
expect "full screen off: caption, menu and bars back above the picture" "$by" 60 400
expect "full screen off: the histogram bar back" "$(count back 255 0 0)" 100 100000
# 6. Every pixel of the x4 picture: 32 x 48 x 16 of each half.
small=$((32 * 48 * 16))
expect "x4 after quick clicks: left half whole" "$(count magnified 250 210 20)" "$small" $((small + 50))
expect "x4 after quick clicks: right half whole" "$(count magnified 20 90 250)" "$small" $((small + 50))
# 7. Full screen with the window maximised, and back.
read -r mx0 my0 _ _ < <("$pixelcount" box "$work/maximised.ppm" 250 210 20) || my0=-1
read -r fx2 fy2 _ _ < <("$pixelcount" box "$work/full2.ppm" 250 210 20) || fy2=-1
read -r bx2 by2 _ _ < <("$pixelcount" box "$work/back2.ppm" 250 210 20) || by2=-1
read -r _ oy _ _ < <("$pixelcount" box "$work/opened.ppm" 250 210 20) || oy=-1
expect "maximised window: the picture moved up and left to the area's corner" "$((oy - my0))" 10 80
expect "full screen: the maximised picture at the screen's corner" "$((fx2 + fy2))" 0 4
expect "full screen off: the picture where it was, no band above it" "$((by2 - my0))" 0 0
expect "full screen off: at the same column" "$((bx2 - mx0))" 0 0
# The caption, menu bar (with the window's minimise, restore and close
# buttons at its right end) and tool bar: as before, pixel for pixel.
expect "full screen off: menu bar and the window's buttons as before" \
  "$("$pixelcount" diff "$work/maximised.ppm" "$work/back2.ppm" 0 $((my0 - 60)) 1024 60)" 0 0
exit "$failed"
