#!/usr/bin/env bash
# Smoke test of the real program: starts imagora with a picture on its command
# line in an X server of its own (xvfb-run, openbox as window manager), takes
# a screenshot of the whole screen and checks that the picture's colour fills
# at least the picture's area.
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
"$pixelcount" write "$work/smoke.bmp" "$width" "$height" 12 200 99

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
work="$1" program="$2"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$program" "$work/smoke.bmp" >"$work/program.log" 2>&1 &
app=$!
# Wait until the program's window is mapped and painted.
for _ in $(seq 1 40); do
  if xdotool search --name "Lumetra - by Tovan" >/dev/null 2>&1; then break; fi
  sleep 0.25
done
sleep 1.5
import -window root -depth 8 "$work/shot.ppm"
status=$?
kill "$app" 2>/dev/null
kill "$wm" 2>/dev/null
wait "$app" 2>/dev/null
exit $status
SESSION
chmod +x "$work/session.sh"

xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$work" "$program"

count="$("$pixelcount" count "$work/shot.ppm" 12 200 99)"
echo "pixels of the picture's colour on screen: $count (picture: $((width * height)))"
if [ "$count" -lt $((width * height * 9 / 10)) ]; then
  echo "the picture is not on the screen"
  cat "$work/program.log" || true
  exit 1
fi
