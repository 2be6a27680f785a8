#!/usr/bin/env bash
# cpack -G DEB builds the Debian package of the build: its dependencies are
# computed from the programs' libraries, and it holds the files that
# `cmake --install` puts under /usr. (scripts/package-test.sh installs such a
# package on a fresh Debian 12.)
# Usage: deb_test.sh BUILD_DIR GUI(ON|OFF)
set -euo pipefail
build="$1" gui="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/deb/imagora_*_*.deb)"

failed=0
check() { if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
check "depends on the C library" grep -q "libc6 (>= " <<<"$depends"
[ "$gui" = ON ] && check "depends on Qt's widgets" grep -q "libqt6widgets6 (>= " <<<"$depends"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr --component imagora >/dev/null
expected="$(cd "$work/root" && find . -type f | sort)"
check "holds the files cmake --install gives" test "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)" = "$expected"
check "licence file" test -n "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/imagora/copyright | grep 'MIT License')"
exit "$failed"
