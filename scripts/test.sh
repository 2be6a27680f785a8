#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build
# (core, command line, headless window tests, the Xvfb smoke test), the core
# and command line tests on arm64 under qemu-user, and the sanitizer build
# (address and undefined behaviour) of the core and command line tests.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

scripts/setup.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

# The core and command-line tests cross-built for arm64 (NEON) and run under
# qemu-user.
scripts/arm64-test.sh

# The sanitizer builds are optimised (with assertions and debug information),
# so that they run the code the release build runs: the vector kernels, the
# thread pool and the block allocator.
sanitized=(-DIMAGORA_BENCH=OFF -DIMAGORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g")
scripts/setup.sh build-asan -DIMAGORA_GUI=OFF "${sanitized[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The threaded parts (pool, noise, region cache, threaded operations) under
# ThreadSanitizer, in a build of their own.
scripts/tsan-test.sh

# Hostile files and long use: a fuzz pass of fixed length (libFuzzer, clang)
# over the kept faults in tests/fuzz-regressions and the BMP suite, then the
# soak test of the program under the address, undefined-behaviour and leak
# sanitizers. (The saving-fault tests run in both builds above.)
fuzz/run.sh --check 10000
# (Configured every time, which is quick, so that a folder from before picks
# up changed flags; only the soak test's target is built.)
cmake -S . -B build-asan-gui -G Ninja -DIMAGORA_GUI=ON "${sanitized[@]}" >/dev/null
cmake --build build-asan-gui --parallel --target gui_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan-gui --output-on-failure -R '^SoakTest\.'
