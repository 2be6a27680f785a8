#!/usr/bin/env bash
# Runs the README's two commands on a fresh minimal Debian 12, as a new user
# meets the project: a minimal bookworm made with debootstrap
# (scripts/debian-root.sh), a clone of this checkout's last commit in it,
# and there
#   1. `bash scripts/test.sh`, which must install all it needs and pass;
#   2. `bash scripts/run.sh PICTURE` under Xvfb: the program's window with
#      the picture on the screen (a screenshot checked), then closed through
#      File > Exit, and run.sh ending with status 0.
#
# Needs root (debootstrap, chroot, mounts), Debian's package mirror and
# about 4 GB of disk. It takes long (the packages, then the whole test
# command from nothing), so the test command does not run it.
# Usage: scripts/fresh-debian-test.sh [MIRROR]
#   The run's system is kept in build-debian/fresh (its logs in tmp/ there)
#   until the next run; build-debian/fresh-screenshot.png is the picture of
#   the program that the run took.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian-test.sh needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
source scripts/debian-root.sh
mirror="${1:-$debian_root_mirror}"
started="$SECONDS"

root="$top/build-debian/fresh"
debian_root_make "$root" "$mirror"
# A clone as a user makes one (the committed tree, no build folders), and
# the waits of the Xvfb tests for the check of the program below.
git clone -q --no-hardlinks "$top" "$root/root/imagora"
cp tests/smoke/xwait.sh "$root/tmp/xwait.sh"

cat >"$root/tmp/check.sh" <<'CHECK'
#!/bin/bash
set -uo pipefail
export LC_ALL=C.UTF-8
cd /root/imagora
clock() { date +%s; }
failed=0

start="$(clock)"
if bash scripts/test.sh >/tmp/test.log 2>&1; then
  echo "ok   bash scripts/test.sh ($(($(clock) - start)) s)"
else
  echo "FAIL bash scripts/test.sh ($(($(clock) - start)) s); its last lines:"
  tail -n 40 /tmp/test.log
  failed=1
fi

# The program as run.sh starts it, with a picture, on an X server (Xvfb is
# among what the test command installed).
convert -size 120x160 'xc:rgb(12,200,99)' -size 120x160 'xc:rgb(240,40,160)' +append -type TrueColor \
  BMP3:/tmp/picture.bmp
cat >/tmp/session.sh <<'SESSION'
#!/bin/bash
source /tmp/xwait.sh
count() {  # screenshot, colour: its pixels
  convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}
shown() {
  [ "$(count "$1" 'rgb(12,200,99)')" -ge $((120 * 160 * 9 / 10)) ] &&
    [ "$(count "$1" 'rgb(240,40,160)')" -ge $((120 * 160 * 9 / 10)) ]
}
xwait_xvfb || exit 1
openbox >/dev/null 2>&1 &
xwait_wm || exit 1
bash scripts/run.sh /tmp/picture.bmp >/tmp/run.log 2>&1 &
run=$!
status=1
if xwait_window "Lumetra - by Tovan.*" >/dev/null && xwait_shot /tmp/screenshot.ppm shown; then
  convert /tmp/screenshot.ppm /tmp/screenshot.png
  xwait_focus "Lumetra - by Tovan.*" >/dev/null
  xdotool key alt+f x
  xwait_gone "Lumetra - by Tovan.*" && wait "$run" && status=0
fi
kill "$run" 2>/dev/null
xwait_xvfb_stop
exit "$status"
SESSION
chmod +x /tmp/session.sh
if /tmp/session.sh; then
  echo "ok   bash scripts/run.sh /tmp/picture.bmp: the picture on the screen, closed through File > Exit"
else
  echo "FAIL bash scripts/run.sh /tmp/picture.bmp; its output:"
  cat /tmp/run.log
  failed=1
fi
exit "$failed"
CHECK
chmod +x "$root/tmp/check.sh"

# A login's environment, not this one's (IMAGORA_LARGE_TESTS passes, for a
# machine that cannot spare the large-picture tests' memory).
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb)
[ -n "${IMAGORA_LARGE_TESTS+set}" ] && environment+=("IMAGORA_LARGE_TESTS=$IMAGORA_LARGE_TESTS")
status=0
debian_root_run "$root" env -i "${environment[@]}" /tmp/check.sh || status=$?
cp "$root/tmp/screenshot.png" build-debian/fresh-screenshot.png 2>/dev/null || true
echo "fresh Debian test took $((SECONDS - started)) s"
if [ "$status" -ne 0 ]; then
  echo "fresh Debian test failed; the system is kept in $root (logs in its tmp/)" >&2
  exit "$status"
fi
echo "fresh Debian test passed"
