#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build
# (core, command line, headless window tests, the Xvfb smoke, start-up and
# clipboard tests), the core and command line tests on arm64 under qemu-user, the
# sanitizer build (address and undefined behaviour) with the core, command
# line and soak tests, the thread-sanitizer run and a fuzz pass. It ends with
# the time each part took.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# Each part's wall time and the processor time (user and system) of the
# commands it ran, printed at the end, also when a part fails.
parts=()
started="${EPOCHREALTIME/,/.}"
times_file="$(mktemp)"
cpu_seconds() {  # the children's user and system time so far, into cpu
  # (times in this shell itself: a subshell has no children of its own)
  times >"$times_file"
  cpu="$(awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); sum += t[1] * 60 + t[2] } print sum }' \
    "$times_file")"
}
part() {  # name, command...
  local name="$1" wall before status=0
  shift
  wall="${EPOCHREALTIME/,/.}"
  cpu_seconds
  before="$cpu"
  "$@" || status=$?
  [ "$status" -eq 0 ] || name+=" (failed)"
  cpu_seconds
  parts+=("$(awk -v name="$name" -v wall="$wall" -v now="${EPOCHREALTIME/,/.}" -v before="$before" -v cpu="$cpu" \
    'BEGIN { printf "%-44s %7.1f s %9.1f s\n", name, now - wall, cpu - before }')")
  [ "$status" -eq 0 ] || exit "$status"
}
report() {
  cpu_seconds
  rm -f "$times_file"
  echo
  printf '%-44s %9s %11s\n' "Time of each part ($jobs processors)" "wall" "processor"
  printf '%s\n' "${parts[@]}"
  awk -v wall="$started" -v now="${EPOCHREALTIME/,/.}" -v cpu="$cpu" \
    'BEGIN { printf "%-44s %7.1f s %9.1f s\n", "all", now - wall, cpu }'
}
trap report EXIT

# The instruction sets whose vector forms a build's per-target tests run
# (those compiled that this processor has).
vector_targets() {  # build folder
  echo "Vector targets under test in $1: $("$1/tests/core_tests" --gtest_list_tests \
    --gtest_filter='Targets/VectorTarget.*' | sed -n 's/^  [A-Za-z]*\/\([A-Z0-9_]*\).*$/\1/p' | sort -u |
    tr '\n' ' ')"
}

part "normal build" scripts/setup.sh build
vector_targets build
part "normal tests" ctest --test-dir build --output-on-failure -j "$jobs"

# The core and command-line tests cross-built for arm64 (NEON) and run under
# qemu-user.
part "arm64: cross build and tests under qemu" scripts/arm64-test.sh

# The sanitizer build is optimised (with assertions and debug information),
# so that it runs the code the release build runs: the vector kernels on
# every instruction set, the thread pool and the block allocator. One build
# serves the core and command-line tests and the soak test of the program
# under the address, undefined-behaviour and leak sanitizers. (The
# saving-fault tests run in both builds.)
sanitized=(-DIMAGORA_BENCH=OFF -DIMAGORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g")
part "sanitizer build" scripts/setup.sh build-asan -DIMAGORA_GUI=ON "${sanitized[@]}"
vector_targets build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1
part "sanitizer tests: core and command line" ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE gui
part "sanitizer tests: soak" ctest --test-dir build-asan --output-on-failure -R '^SoakTest\.'
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The threaded parts (pool, noise, region cache, threaded operations) under
# ThreadSanitizer, in a build of their own without the window program; its
# install and package checks are those of a build without it.
part "thread sanitizer: build and tests" scripts/tsan-test.sh
part "install checks without the window program" \
  ctest --test-dir build-tsan --output-on-failure -R '^(install_desktop_files|package_deb_builds)$'

# Hostile files: a fuzz pass of fixed length (libFuzzer, clang) over the kept
# faults in tests/fuzz-regressions, the BMP suite, other writers' files and
# the pictures of every form.
part "fuzz: build and pass" fuzz/run.sh --check 10000
