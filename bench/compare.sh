#!/usr/bin/env bash
# Side-by-side timings of Imagora's operations and the nearest equivalents in
# OpenCV, ImageMagick and libvips on a 4000 x 3000 picture, at one thread and
# at all cores, and of the load and save of each picture form against
# Pillow, OpenCV and libvips. Installs the peers from Debian when they are missing (as
# scripts/setup.sh does), builds the release timing tools, then runs
# bench/compare.py, which prints the table.
# Usage: bench/compare.sh [BUILD_DIR] [compare.py options...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-perf}"
[ $# -gt 0 ] && shift

packages=(python3-opencv python3-numpy python3-pil libvips-tools imagemagick cmake ninja-build g++ libgtest-dev
          libbenchmark-dev)
scripts/install-packages.sh "${packages[@]}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DIMAGORA_GUI=OFF >/dev/null
fi
cmake --build "$build" --target imagora_optimes imagora-cli >/dev/null

# Debian's OpenCV and NumPy belong to the system's Python.
exec /usr/bin/python3 bench/compare.py --build "$build" "$@"
