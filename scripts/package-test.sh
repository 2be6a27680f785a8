#!/usr/bin/env bash
# Builds the Debian package as a packager would (release build, no tests)
# and installs it on a fresh Debian 12: a minimal bookworm made with
# debootstrap, the package installed there with apt so that its computed
# dependencies are all it gets. There it checks that imagora-cli runs, that
# imagora starts with a picture under Xvfb (a screenshot shows the picture),
# that the installed desktop entry and metainfo pass their validators, and
# that removing the package removes the programs.
#
# Needs root (debootstrap, chroot and mounts) and Debian's package mirror.
# It takes a few minutes, so the test command does not run it.
# Usage: scripts/package-test.sh [MIRROR]
#   The minimal system is made once and kept in build-debian/ as a tarball
#   (scripts/debian-root.sh); every run unpacks a fresh copy of it. build-package/screenshot.png is the
#   picture of the program that the run took.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
mirror="${1:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "package-test.sh needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

scripts/install-packages.sh dpkg-dev
scripts/setup.sh build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DIMAGORA_BENCH=OFF >&2
rm -rf build-package/deb
cpack --config build-package/CPackConfig.cmake -G DEB -B build-package/deb >/dev/null
deb="$(ls build-package/deb/imagora_*.deb)"
echo "package: $deb"
dpkg-deb -f "$deb" Depends

root="$top/build-package/root"
source scripts/debian-root.sh
debian_root_make "$root" "$mirror"
cp "$deb" "$root/tmp/imagora.deb"
cp tests/smoke/xwait.sh "$root/tmp/xwait.sh"

cat >"$root/tmp/check.sh" <<'CHECK'
#!/bin/bash
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
failed=0
check() {  # description, command...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}
apt-get update -qq
# The package alone, with what its dependencies bring.
apt-get install -y -qq --no-install-recommends /tmp/imagora.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
imagora-cli --version
check "imagora-cli --version" sh -c 'imagora-cli --version | grep -qx "imagora-cli [0-9.]*"'
check "manual pages, completion, desktop entry, metainfo and icon installed" sh -c 'for f in \
    /usr/share/man/man1/imagora.1.gz /usr/share/man/man1/imagora-cli.1.gz \
    /usr/share/bash-completion/completions/imagora-cli /usr/share/applications/com.lumetra.Imagora.desktop \
    /usr/share/metainfo/com.lumetra.Imagora.metainfo.xml /usr/share/icons/hicolor/48x48/apps/com.lumetra.Imagora.png \
    /usr/share/icons/hicolor/scalable/apps/com.lumetra.Imagora.svg /usr/share/doc/imagora/copyright; do
    [ -s "$f" ] || { echo "missing $f"; exit 1; }; done'
check "imagora finds every library" sh -c '! ldd /usr/bin/imagora | grep "not found"'
check "imagora starts on the offscreen platform" sh -c \
  'QT_QPA_PLATFORM=offscreen timeout 5 imagora >/tmp/offscreen.log 2>&1; [ $? -eq 124 ]'

# Tools of the test itself, installed only now: an X server, screenshots,
# pictures, the validators.
apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils xdotool imagemagick desktop-file-utils appstream \
  >>/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
convert -size 120x160 'xc:rgb(12,200,99)' -size 120x160 'xc:rgb(240,40,160)' +append -type TrueColor \
  BMP3:/tmp/picture.bmp
check "imagora-cli info" sh -c '[ "$(imagora-cli info /tmp/picture.bmp)" = "240 160 24 0" ]'
check "imagora-cli apply" imagora-cli apply /tmp/picture.bmp /tmp/negated.bmp negate median=3
check "desktop-file-validate" desktop-file-validate /usr/share/applications/com.lumetra.Imagora.desktop
check "appstreamcli validate" appstreamcli validate --no-net --strict /usr/share/metainfo/com.lumetra.Imagora.metainfo.xml

count() {  # the pixels of one colour in the screenshot
  convert "${2:-/tmp/screenshot.png}" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%[fx:round(mean*w*h)]' info:
}
cat >/tmp/session.sh <<'SESSION'
#!/bin/bash
source /tmp/xwait.sh
source /tmp/count.sh
shown() {  # the picture's two halves on the screen
  [ "$(count 'rgb(12,200,99)' "$1")" -ge $((120 * 160 * 9 / 10)) ] &&
    [ "$(count 'rgb(240,40,160)' "$1")" -ge $((120 * 160 * 9 / 10)) ]
}
xwait_xvfb || exit 1
QT_QPA_PLATFORM=xcb imagora /tmp/picture.bmp >/tmp/program.log 2>&1 &
program=$!
xwait_window "Lumetra - by Tovan.*" >/dev/null && xwait_shot /tmp/screenshot.ppm shown
convert /tmp/screenshot.ppm /tmp/screenshot.png
xwininfo -root -tree >/tmp/windows.txt
kill "$program"
wait "$program" 2>/dev/null
xwait_xvfb_stop
exit 0
SESSION
declare -f count >/tmp/count.sh
chmod +x /tmp/session.sh
/tmp/session.sh
half=$((120 * 160))
check "the picture's left half on the screen" sh -c "[ $(count 'rgb(12,200,99)') -ge $((half * 9 / 10)) ]"
check "the picture's right half on the screen" sh -c "[ $(count 'rgb(240,40,160)') -ge $((half * 9 / 10)) ]"
check "the main window's title" grep -q "Lumetra - by Tovan" /tmp/windows.txt

apt-get remove -y -qq imagora >>/tmp/apt.log 2>&1
check "removing the package removes the programs" sh -c '[ ! -e /usr/bin/imagora ] && [ ! -e /usr/bin/imagora-cli ]'
exit "$failed"
CHECK
chmod +x "$root/tmp/check.sh"

status=0
debian_root_run "$root" /tmp/check.sh || status=$?
cp "$root/tmp/screenshot.png" build-package/screenshot.png 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  echo "package test failed; the system is kept in $root (logs in its tmp/)" >&2
  exit "$status"
fi
debian_root_remove "$root"
echo "package test passed"
