#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# Imagora, then configures and builds. Quiet and quick when nothing changed.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth openbox xdotool x11-apps imagemagick
          clang clang-format libclang-rt-14-dev)
scripts/install-packages.sh "${packages[@]}"

build="$1"; shift
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja "$@" >/dev/null
fi
cmake --build "$build" --parallel
