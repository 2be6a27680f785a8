#!/usr/bin/env bash
# Smoke test of the real program in an X server of its own (xvfb-run, openbox
# as window manager), driven with real input events (xdotool):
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
for tool in xvfb-run openbox import xdotool; do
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
work="$1" program="$2" pixelcount="$3"
log() { echo "$*" >>"$work/session.log"; }
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$program" "$work/smoke.bmp" >"$work/program.log" 2>&1 &
app=$!
finish() { kill "$app" 2>/dev/null; kill "$wm" 2>/dev/null; wait "$app" 2>/dev/null; exit "$1"; }
# Wait until the program's window is mapped and painted.
for _ in $(seq 1 40); do
  if xdotool search --name "Lumetra - by Tovan" >/dev/null 2>&1; then break; fi
  sleep 0.25
done
sleep 1.5
shot() { import -window root -depth 8 "$work/$1.ppm" || finish 1; }

shot start
read -r px py pw ph < <("$pixelcount" box "$work/start.ppm" 12 200 99) || { log "picture not found"; finish 1; }
log "picture at $px $py"

# 2. Magnify: one step up on a left click, one down on a right click.
read -r mx my < <("$pixelcount" button "$work/start.ppm" 10001) || { log "Magnify button not found"; finish 1; }
xdotool mousemove "$mx" "$my" click 1
sleep 0.3
xdotool mousemove $((px + 20)) $((py + 20)) click 1
sleep 1
shot zoomed
xdotool click 3
sleep 0.5

# 3. A band from picture pixel (10, 10) to (60, 40).
read -r sx sy < <("$pixelcount" button "$work/start.ppm" 10003) || { log "Rectangle Selection button not found"; finish 1; }
xdotool mousemove "$sx" "$sy" click 1
sleep 0.3
xdotool mousemove $((px + 10)) $((py + 10)) mousedown 1
xdotool mousemove $((px + 30)) $((py + 25))
xdotool mousemove $((px + 60)) $((py + 40)) mouseup 1
sleep 1
shot selected

# 4. Image > Negative Image from the keyboard.
xdotool key alt+i
sleep 0.5
xdotool key n
sleep 1
shot negated

# 5. Full-screen mode on and off.
xdotool key Escape
sleep 1
shot full
xdotool key Escape
sleep 1
shot back

# 6. The small picture in a window of its own (Window > Cascade first puts
# the maximised window back to its size), x4 after three clicks, the last
# two quick.
xdotool key alt+w
sleep 0.5
xdotool key c
sleep 1
xdotool key ctrl+o
sleep 1.5
xdotool type --delay 20 "$work/small.bmp"
xdotool key Return
sleep 1.5
shot opened
read -r qx qy _ _ < <("$pixelcount" box "$work/opened.ppm" 250 210 20) || { log "small picture not found"; finish 1; }
xdotool mousemove "$mx" "$my" click 1
sleep 0.3
xdotool mousemove $((qx + 5)) $((qy + 5)) click 1
sleep 0.5
xdotool click --repeat 2 --delay 120 1
sleep 1
xdotool mousemove 1 767
sleep 0.5
shot magnified

# 7. Maximised by a double click on its caption, then full screen on and off.
xdotool mousemove $((qx + 120)) $((qy - 10)) click --repeat 2 --delay 80 1
sleep 1
xdotool mousemove 1 767
sleep 0.5
shot maximised
xdotool key Escape
sleep 1.5
shot full2
xdotool key Escape
sleep 1.5
xdotool mousemove 1 767
sleep 0.5
shot back2
echo "$px $py" >"$work/picture"
finish 0
SESSION
chmod +x "$work/session.sh"

xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$work" "$program" "$pixelcount" || {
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
