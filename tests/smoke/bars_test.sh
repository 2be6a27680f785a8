#!/usr/bin/env bash
# Starts the real program again and again, each time afresh, in X servers of
# its own (Xvfb, openbox as window manager), and checks after every start
# that each bar it shows is on the screen:
#   the tool bar and the tool palette   their buttons' pictures (Open, Magnify);
#   the status bar                      across the foot of the frame;
#   the histogram bar                   its graphs of the picture;
#   the Colors bar                      its window mapped and its white swatch
#                                       on the screen.
# At start the program shows all five (MainFrameTest checks that the View
# menu ticks each): a bar that loses a race with the window manager at
# start-up is missing here. The starts are shared among several X servers
# at once, which is quicker and busies the machine as a user's would be.
# Usage: bars_test.sh IMAGORA PIXELCOUNT [STARTS [SERVERS]]   (100 starts, 4
# servers)
set -euo pipefail
program="$1"
pixelcount="$2"
starts="${3:-100}"
servers="${4:-4}"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb openbox import xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "bars test needs $tool"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$pixelcount" write "$work/picture.bmp" 240 160 12 200 99 240 40 160

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work="$1" program="$2" pixelcount="$3" xwait="$4" server="$5" count="$6"
source "$xwait"
XWAIT_DIFF="$pixelcount diff"
XWAIT_LIMIT=30
xwait_xvfb || { echo "server $server: no X server" >>"$work/results-$server"; exit 1; }
shot="$work/screen-$server.ppm"
results="$work/results-$server"
openbox >/dev/null 2>&1 &
wm=$!
xwait_wm || { echo "server $server: no window manager" >>"$results"; exit 1; }
# The pointer away from the picture, so that the Colors bar's swatch shows
# white.
xdotool mousemove 0 0

geometry() {  # window id: "X Y W H" of its inside on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
count() { "$pixelcount" count "$@"; }
# Each bar's check on a screenshot.
toolbar() { "$pixelcount" button "$1" 57601 >/dev/null; }
palette() { "$pixelcount" button "$1" 10001 >/dev/null; }
status() {  # the foot of the frame in the bar's colour, not the grey of the window area
  local x y w h
  read -r x y w h <<<"$frame"
  [ "$(count "$1" 239 239 239 "$x" $((y + h - 14)) "$w" 10)" -ge $((w * 10 * 7 / 10)) ]
}
histogram() {
  [ "$(count "$1" 255 0 0)" -ge 200 ] && [ "$(count "$1" 0 255 0)" -ge 200 ] && [ "$(count "$1" 0 0 255)" -ge 250 ]
}
colours() {
  local id x y w h
  id="$(xdotool search --all --pid "$app" --name '^Colors$' 2>/dev/null | head -n 1)"
  [ -n "$id" ] && viewable "$id" || return 1
  read -r x y w h < <(geometry "$id")
  [ "$(count "$1" 255 255 255 "$x" "$y" "$w" "$h")" -ge 1000 ]
}
bars=(toolbar palette status histogram colours)
all_bars() {
  local bar
  for bar in "${bars[@]}"; do "$bar" "$1" || return 1; done
}

for ((start = 1; start <= count; ++start)); do
  rm -rf "$work/config-$server"
  QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config-$server" "$program" "$work/picture.bmp" \
    >"$work/program-$server.log" 2>&1 &
  app=$!
  if ! main="$(xwait_window "Lumetra - by Tovan.*" 2>/dev/null)"; then
    echo "server $server start $start: no main window" >>"$results"
  else
    frame="$(geometry "$main")"
    if xwait_shot "$shot" all_bars 2>/dev/null; then
      echo ok >>"$results"
    else
      missing=""
      for bar in "${bars[@]}"; do "$bar" "$shot" || missing+=" $bar"; done
      cp "$shot" "$work/missing-$server-$start.ppm"
      echo "server $server start $start: not on the screen:$missing; $(xwininfo -root -tree | grep -E '"(Histogram|Colors)"' |
        while read -r id _; do printf '%s ' "$(xdotool getwindowname "$id") $(xwininfo -id "$id" |
          sed -n 's/.*Map State: //p')"; done)" >>"$results"
    fi
  fi
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
done
kill "$wm" 2>/dev/null
xwait_xvfb_stop
SESSION
chmod +x "$work/session.sh"

pids=()
for ((server = 0; server < servers; ++server)); do
  "$work/session.sh" "$work" "$program" "$pixelcount" "$here/xwait.sh" "$server" $(((starts + server) / servers)) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

passed="$(cat "$work"/results-* 2>/dev/null | grep -cx ok || true)"
grep -hvx ok "$work"/results-* 2>/dev/null || true
echo "every bar on the screen in $passed of $starts starts"
[ "$passed" -eq "$starts" ]
