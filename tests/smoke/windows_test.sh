#!/usr/bin/env bash
# The program's windows under a real window manager (openbox in Xvfb),
# driven with real input events (xdotool), at scale 1 on a 1600 x 1000
# screen or at scale 2 (QT_SCALE_FACTOR=2) on a 3200 x 2000 one. Every step
# waits for the state it needs (a window's title, its place, its state, a
# picture on the screen) with a time limit, never for a fixed time.
#  - a floating tool bar is a tool window of the frame with no frame of the
#    window manager (nothing to maximise, minimise or shrink) and the size
#    of its buttons; a double click on its caption docks it back where it
#    was, a drag of its caption onto the frame's top edge docks it there;
#    the status bar still says "Ready" after it floated;
#  - with six pictures open, and after Window > Cascade, the front window's
#    caption buttons are clear of the floating bars and its close button
#    closes it; the histogram bar stays where it is dropped, and is there
#    again in the next run;
#  - a window opened while another is maximised comes back at a new
#    window's size; closing a maximised window leaves the next one
#    maximised; File > Exit cancelled at the question leaves it so; the
#    main title names a second window of a picture (":2");
#  - full screen and back with the main window maximised: maximised again;
#  - the Open dialog is titled "Open"; a dialog the window manager minimises
#    comes back with the program; message-box buttons are plain;
#  - imagora -p with no printer ends with a failure status.
# Usage: windows_test.sh IMAGORA_BINARY PIXELCOUNT_BINARY GUI_TESTS_BINARY SCALE
set -euo pipefail
program="$1"
pixelcount="$2"
guitests="$3"
scale="$4"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb openbox import xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "windows test needs $tool"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Six pictures of two colours each, every colour their own.
for i in 1 2 3 4 5 6; do
  "$pixelcount" write "$work/p$i.bmp" 160 120 $((i * 30)) 200 90 90 $((i * 30 + 5)) 220
done

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work="$1" program="$2" pixelcount="$3" guitests="$4" S="$5" xwait="$6"
# shellcheck source=xwait.sh
source "$xwait"
XWAIT_DIFF="$pixelcount diff"
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" QT_SCALE_FACTOR="$S"
failed=0
log() { echo "$*" >>"$work/session.log"; }
pass() { echo "ok   $*" >>"$work/results"; }
fail() { echo "FAIL $*" >>"$work/results"; failed=1; }
check() { # description, command...: the command's success decides
  local what="$1"; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# Until the command succeeds (xwait.sh's limit); a wait that runs out is
# in the session log.
quietly() { "$@" >/dev/null 2>&1; }
wait_until() { xwait_until "$*" quietly "$@" 2>>"$work/session.log"; }
# The viewable window of the window manager (one it keeps a state for)
# whose whole name is the regular expression given. A bar's own window
# inside the frame may carry the same name.
visible() {
  local window
  for window in $(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null); do
    xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state' && { echo "$window"; return 0; }
  done
  return 1
}
has_visible() { visible "$1" >/dev/null; }
no_visible() { ! has_visible "$1"; }
# The tool bar's small frame once the bar is in it (dragged off its edge,
# the bar is first a window of its own of the same name).
floating_bar() {
  local window
  window="$(visible "Toolbar")" && xwininfo -children -id "$window" | grep -q '"Toolbar"' && echo "$window"
}
has_floating_bar() { floating_bar >/dev/null; }
# "x y width height" of a window, on the screen (fails for no window).
geometry() {
  [ -n "$1" ] || return 1
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
title() { xdotool getwindowname "$main" 2>/dev/null; }
title_is() { [ "$(title)" = "$1" ]; }
title_is_not() { [ -n "$(title)" ] && [ "$(title)" != "$1" ]; }
shot() { import -window root -depth 8 "$work/$1.ppm"; }
# Waits until a window has stopped moving: the same place three polls running.
same_place() {
  local now
  now="$(geometry "$1")" || return 1
  if [ "$now" = "$place_last" ]; then place_same=$((place_same + 1)); else place_same=0; fi
  place_last="$now"
  [ "$place_same" -ge 2 ]
}
settled() {
  place_last="" place_same=0
  xwait_until "a still window $1" same_place "$1" 2>>"$work/session.log"
}
# The keys that follow go to the main window.
focus_main() {
  xdotool windowactivate "$main" 2>/dev/null
  wait_until bash -c "[ \"\$(xdotool getactivewindow)\" = $main ]"
}
state_has() { xprop -id "$1" _NET_WM_STATE | grep -q "$2"; }
iconic() { xprop -id "$1" WM_STATE | grep -q Iconic; }
normal_state() { xprop -id "$1" WM_STATE | grep -q Normal; }
# The active image window's caption: the box of a colour of its gradient.
caption_colour="46 135 191"
caption() { shot caption && "$pixelcount" box "$work/caption.ppm" $caption_colour; }
pid=""
start() {
  "$program" "$@" >>"$work/program.log" 2>&1 &
  pid=$!
  wait_until has_visible "Lumetra - by Tovan.*" || return 1
  main="$(visible "Lumetra - by Tovan.*")"
  wait_until has_visible "Histogram" || return 1
  read -r cx cy cw ch < <(geometry "$main")
}
# File > Exit, answering No to any question about a changed picture.
ended() {
  kill -0 "$pid" 2>/dev/null || return 0
  has_visible "Imagora" && xdotool key n
  return 1
}
stop() {
  focus_main
  xdotool key alt+f x
  xwait_until "the end of the program" ended 2>>"$work/session.log"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
active_is_not() { local now; now="$(xdotool getactivewindow 2>/dev/null)" && [ -n "$now" ] && [ "$now" != "$1" ]; }
open_file() { # path, expected title
  focus_main
  xdotool key ctrl+o
  # The file dialog has the keyboard.
  wait_until active_is_not "$main" || return 1
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_until title_is "$2"
}
drag() { # from x y to x y, in steps
  xdotool mousemove "$1" "$2" mousedown 1
  xdotool mousemove $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 ))
  xdotool mousemove $(( $3 + 3 )) $(( $4 + 3 ))
  xdotool mousemove "$3" "$4" mouseup 1
}
# Whether the front window's caption runs clear of every floating bar: the
# point just right of where its colour ends lies on no bar.
caption_clear() {
  local bx by bw bh right bar x y w h
  read -r bx by bw bh < <(caption) || return 1
  right=$((bx + bw + 1))
  for bar in "Histogram" "Colors"; do
    read -r x y w h < <(geometry "$(visible "$bar")") || continue
    if [ "$right" -ge "$x" ] && [ "$right" -lt $((x + w)) ] && [ "$by" -ge "$y" ] && [ "$by" -lt $((y + h)) ]; then
      log "caption ends at $right, $by under $bar ($x $y $w $h)"
      return 1
    fi
  done
  close_x=$((bx + bw - 1 - 8 * S)) close_y=$((by))
}
# The active caption where it stays: the same box in two screenshots
# running (Cascade moves the windows one by one, and a screenshot between
# two of the moves shows a caption that is about to move).
caption_still() {
  local now
  now="$(caption)" || return 1
  [ "$now" = "${caption_last:-}" ] && return 0
  caption_last="$now"
  return 1
}
# The front window's close button once the captions are still.
caption_clear_still() {
  caption_last=""
  wait_until caption_still && caption_clear
}

xwait_xvfb "$((1600 * S))x$((1000 * S))x24" 2>>"$work/session.log" || { log "no X server"; exit 1; }
openbox >/dev/null 2>&1 &
wm=$!
# Openbox has started once it has loaded its theme and worked out the
# screen's work area; a window mapped before may never be managed.
wm_ready() { xprop -root _OB_THEME | grep -q '"' && xprop -root _NET_WORKAREA | grep -q '= [0-9]'; }
xwait_wm 2>>"$work/session.log" && wait_until wm_ready || { log "no window manager"; xwait_xvfb_stop; exit 1; }

# ---- The floating tool bar ----
start "$work/p1.bmp" || { log "the program did not start"; kill "$wm"; xwait_xvfb_stop; exit 1; }
wait_until title_is "Lumetra - by Tovan - p1.bmp"
xdotool mousemove 2 2
shot start
status_area="$cx $((cy + ch - 17 * S)) $((200 * S)) $((12 * S))"
toolbar_area="$cx $((cy + 24 * S)) $((300 * S)) $((20 * S))"
grip_x=$((cx + 8 * S)) grip_y=$((cy + 34 * S))
drag "$grip_x" "$grip_y" $((cx + 300 * S)) $((cy + 300 * S))
if wait_until has_floating_bar; then
  bar="$(floating_bar)"
  settled "$bar"
  check "the floating tool bar has no frame of the window manager (nothing to maximise, minimise or resize)" \
    bash -c "xprop -id $bar _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0'"
  check "the floating tool bar keeps the size of its buttons" \
    bash -c "xprop -id $bar WM_NORMAL_HINTS | awk '/minimum size/{min=\$(NF-2) \" \" \$NF} /maximum size/{max=\$(NF-2) \" \" \$NF} END{exit !(min != \"\" && min == max)}'"
  xdotool mousemove 2 2
  wait_until bash -c "import -window root -depth 8 '$work/floated.ppm' && [ \"\$('$pixelcount' diff '$work/start.ppm' '$work/floated.ppm' $status_area)\" = 0 ]"
  check "the status bar still says Ready after the tool bar floated" \
    test "$("$pixelcount" diff "$work/start.ppm" "$work/floated.ppm" $status_area)" = 0
  read -r bx by _ _ < <(geometry "$bar")
  xdotool mousemove $((bx + 20 * S)) $((by + 6 * S)) click --repeat 2 --delay 60 1
  check "a double click on its caption docks the tool bar" wait_until no_visible "Toolbar"
  xdotool mousemove 2 2
  check "docked back where it was" wait_until bash -c \
    "import -window root -depth 8 '$work/docked.ppm' && [ \"\$('$pixelcount' diff '$work/start.ppm' '$work/docked.ppm' $toolbar_area)\" = 0 ]"
  drag "$grip_x" "$grip_y" $((cx + 300 * S)) $((cy + 300 * S))
  if wait_until has_floating_bar; then
    bar="$(floating_bar)"
    settled "$bar"
    read -r bx by _ _ < <(geometry "$bar")
    drag $((bx + 20 * S)) $((by + 6 * S)) $((cx + 400 * S)) $((cy + 52 * S))
    check "dragged by its caption onto the frame's top edge, the tool bar docks" wait_until no_visible "Toolbar"
  else
    fail "the tool bar floats a second time"
  fi
else
  fail "the tool bar floats"
fi

# ---- Six pictures, their captions and the bars ----
# A run of its own, whatever the tool bar's checks left behind.
stop
rm -rf "$work/config"
start "$work/p1.bmp"
wait_until title_is "Lumetra - by Tovan - p1.bmp"
opened=1
for i in 2 3 4 5 6; do
  open_file "$work/p$i.bmp" "Lumetra - by Tovan - p$i.bmp" && opened=$((opened + 1))
done
check "six pictures open" test "$opened" = 6
check "the front window's caption buttons are clear of the floating bars" caption_clear_still
if [ -n "${close_x:-}" ]; then
  xdotool mousemove "$close_x" "$close_y" click 1
  check "the front window's close button closes it" wait_until title_is_not "Lumetra - by Tovan - p6.bmp"
fi
unset close_x
# Keys queue: the menu that Alt opens takes the next one.
focus_main
xdotool key alt+w c
check "after Window > Cascade, the front window's caption buttons are clear of the bars" wait_until caption_clear_still
if [ -n "${close_x:-}" ]; then
  before="$(title)"
  xdotool mousemove "$close_x" "$close_y" click 1
  check "and its close button closes it" wait_until title_is_not "$before"
fi
# A bar moved by the user stays there in the next run.
histogram="$(visible "Histogram")"
settled "$histogram"
read -r hx hy _ _ < <(geometry "$histogram")
to_x=$((cx + 60 * S)) to_y=$((cy + 300 * S))
drag $((hx + 30 * S)) $((hy + 6 * S)) $((to_x + 30 * S)) $((to_y + 6 * S))
# Within a screen pixel a logical one (the cursor counts in logical pixels).
near() { [ $(($1 - $2)) -le "$S" ] && [ $(($2 - $1)) -le "$S" ]; }
moved_to() {
  read -r x y _ _ < <(geometry "$(visible "Histogram")") && near "$x" "$to_x" && near "$y" "$to_y" && return 0
  log "histogram bar at ${x:-?} ${y:-?}, not $to_x $to_y"
  return 1
}
check "the histogram bar stays where it is dropped" wait_until moved_to
stop
start
check "in the next run the histogram bar is where the user left it" wait_until moved_to
stop

# ---- Maximised windows, full screen ----
start "$work/p1.bmp"
wait_until title_is "Lumetra - by Tovan - p1.bmp"
read -r bx by bw _ < <(caption)
xdotool mousemove $((bx + 40 * S)) "$by" click --repeat 2 --delay 60 1
wait_until title_is "Lumetra - by Tovan - [p1.bmp]"
open_file "$work/p2.bmp" "Lumetra - by Tovan - [p2.bmp]"
# The restore button of the maximised window, on the menu bar's right end.
xdotool mousemove $((cx + cw - 31 * S)) $((cy + 8 * S)) click 1
if wait_until title_is "Lumetra - by Tovan - p2.bmp"; then
  read -r bx by bw _ < <(caption)
  check "a window opened while another was maximised comes back at a new window's size ($bw of $cw)" \
    test "$bw" -ge $((cw * 6 / 10))
  xdotool mousemove $((bx + 40 * S)) "$by" click --repeat 2 --delay 60 1
  wait_until title_is "Lumetra - by Tovan - [p2.bmp]"
else
  fail "the maximised window's restore button"
fi
focus_main
xdotool key alt+f c
check "closing a maximised window leaves the next one maximised" \
  wait_until title_is "Lumetra - by Tovan - [p1.bmp]"
# Maximised (again, should closing have left it restored), changed, and
# File > Exit cancelled at the question.
if ! title_is "Lumetra - by Tovan - [p1.bmp]"; then
  read -r bx by _ _ < <(caption)
  xdotool mousemove $((bx + 40 * S)) "$by" click --repeat 2 --delay 60 1
  wait_until title_is "Lumetra - by Tovan - [p1.bmp]"
fi
focus_main
xdotool key alt+i n
xdotool key alt+f x
if wait_until has_visible "Imagora"; then
  xdotool key Escape
  wait_until no_visible "Imagora"
  check "File > Exit cancelled at the question leaves the window maximised" \
    title_is "Lumetra - by Tovan - [p1.bmp]"
else
  fail "File > Exit asks about the changed picture"
fi
# Edit > Duplicate Image, fourth from the end of the menu (above Copy, Paste
# and Paste as New Image).
focus_main
xdotool key alt+e Up Up Up Up Return
check "the main title names the second window of the picture, maximised" \
  wait_until title_is "Lumetra - by Tovan - [p1.bmp:2]"
xdotool mousemove $((cx + cw - 31 * S)) $((cy + 8 * S)) click 1
check "and restored" wait_until title_is "Lumetra - by Tovan - p1.bmp:2"
# Full screen from a maximised main window, and back.
xdotool mousemove $((cx + cw / 2)) $((cy - 8)) click --repeat 2 --delay 60 1
if wait_until state_has "$main" MAXIMIZED_HORZ; then
  read -r cx cy cw ch < <(geometry "$main")
  xdotool mousemove $((cx + 100 * S)) $((cy + 200 * S)) click 1
  xdotool key Escape
  screen_w=$((1600 * S)) screen_h=$((1000 * S))
  wait_until bash -c "[ \"\$(xwininfo -id $main | awk '/Width:/{w=\$2} /Height:/{h=\$2} END{print w, h}')\" = '$screen_w $screen_h' ]"
  xdotool key Escape
  # Maximised, with the caption of the window manager back above it.
  maximised() {
    xprop -id "$main" _NET_WM_STATE | grep -q MAXIMIZED_HORZ && xprop -id "$main" _NET_WM_STATE | grep -q MAXIMIZED_VERT \
      && ! xprop -id "$main" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0'
  }
  check "full screen off brings the main window back maximised" wait_until maximised
else
  fail "the window manager maximises the main window"
fi

# ---- Dialogs ----
focus_main
xdotool key ctrl+o
check "the Open dialog is titled Open" wait_until has_visible "Open"
xdotool key Escape
wait_until no_visible "Open"
focus_main
xdotool key alt+h Return
if wait_until has_visible "About Lumetra"; then
  about="$(visible "About Lumetra")"
  xdotool windowminimize "$about"
  check "a minimised dialog comes back, and the program with it" \
    wait_until bash -c "xprop -id $about WM_STATE | grep -q Normal && xprop -id $main WM_STATE | grep -q Normal"
  xdotool key Escape
  wait_until no_visible "About Lumetra"
else
  fail "the About box opens"
fi
check "message-box buttons are plain" \
  "$guitests" --gtest_filter=WindowsTest.MessageBoxButtonsArePlain
stop

# ---- Printing with no printer ----
CUPS_SERVER=/nonexistent "$program" -p "$work/p1.bmp" >>"$work/program.log" 2>&1 &
printing=$!
if wait_until has_visible "Imagora"; then
  xdotool key Return
fi
status=0
wait_until bash -c "! kill -0 $printing" || kill "$printing"
wait "$printing" || status=$?
check "imagora -p with no printer ends with a failure status ($status)" test "$status" -ne 0

kill "$wm" 2>/dev/null
xwait_xvfb_stop
exit "$failed"
SESSION
chmod +x "$work/session.sh"

status=0
"$work/session.sh" "$work" "$program" "$pixelcount" "$guitests" "$scale" "$here/xwait.sh" || status=$?
cat "$work/results" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  echo "--- session log"; cat "$work/session.log" 2>/dev/null || true
  echo "--- program log"; cat "$work/program.log" 2>/dev/null || true
fi
exit "$status"
