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

# Hostile files and long use: a fuzz pass of fixed length (libFuzzer, clang)
# over the kept faults in tests/fuzz-regressions and the BMP suite, then the
# soak test of the program under the address, undefined-behaviour and leak
# sanitizers. (The saving-fault tests run in both builds above.)
fuzz/run.sh --check 10000
if [ ! -f build-asan-gui/build.ninja ]; then
  cmake -S . -B build-asan-gui -G Ninja -DIMAGORA_GUI=ON -DIMAGORA_BENCH=OFF -DIMAGORA_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build build-asan-gui --parallel --target gui_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan-gui --output-on-failure -R '^SoakTest\.'
