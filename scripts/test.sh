#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build
# (core, command line, headless window tests, the Xvfb smoke test) and the
# sanitizer build (address and undefined behaviour) of the core and command
# line tests.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

scripts/setup.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/setup.sh build-asan -DIMAGORA_GUI=OFF -DIMAGORA_BENCH=OFF -DIMAGORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
