#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# Imagora, then configures and builds. Quiet and quick when nothing changed.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]
#   A build folder keeps the arguments it was configured with; called with
#   other ones, it is configured afresh from them (options left out go back
#   to their defaults).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]" >&2
  exit 2
fi

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev libhwy-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev
          libgif-dev libheif-dev liblcms2-dev libexif-dev xvfb xauth openbox xdotool x11-apps x11-utils xclip
          imagemagick
          clang clang-format libclang-rt-14-dev
          desktop-file-utils appstream groff-base dpkg-dev file parallel rsync python3-pil
          fonts-dejavu-core fonts-liberation2)
scripts/install-packages.sh "${packages[@]}"

build="$1"; shift
# One argument a line, as given.
wanted="$(printf '%s\n' "$@")"
stamp="$build/setup-arguments.txt"
if [ ! -f "$build/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  rm -f "$stamp"
  cmake --fresh -S . -B "$build" -G Ninja "$@" >/dev/null
  printf '%s' "$wanted" >"$stamp"
fi
cmake --build "$build" --parallel
