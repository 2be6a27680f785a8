#!/usr/bin/env bash
# Runs every window test (ctest -L gui: the headless window tests, the Xvfb
# smoke test, the start-up test and the clipboard test) again and again while every processor it
# is given is kept busy by stress-ng, and counts the runs that pass: the
# tests wait for the states they need, so a machine that is slow must not
# fail them.
# Usage: scripts/gui-stress-test.sh [RUNS [PROCESSORS [BUILD_DIR]]]
#   RUNS        runs in a row (default 30)
#   PROCESSORS  the processors to use, as taskset takes them ("0-3", "2,5");
#               default every one this process may use. On a machine shared
#               with others, give a few: the tests and the load both stay
#               on them.
#   BUILD_DIR   a configured and built build folder (default build/, which is
#               built first)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
runs="${1:-30}"
processors="${2:-$(taskset -pc $$ | sed 's/.*: //')}"
build="${3:-}"

scripts/install-packages.sh stress-ng
if [ -z "$build" ]; then
  build=build
  scripts/setup.sh "$build" >&2
fi
count="$(taskset -c "$processors" nproc)"
echo "$runs runs of the window tests on processors $processors ($count), each one busy with stress-ng"

logs="$(mktemp -d)"
taskset -c "$processors" stress-ng --cpu "$count" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null; rm -rf "$logs"' EXIT

passed=0
for ((run = 1; run <= runs; ++run)); do
  if QT_QPA_PLATFORM=offscreen IMAGORA_LARGE_TESTS=0 taskset -c "$processors" \
    ctest --test-dir "$build" -L gui -j "$count" --output-on-failure >"$logs/run.log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run: passed ($(sed -n 's/^Total Test time (real) = *//p' "$logs/run.log"))"
  else
    echo "run $run: FAILED"
    sed -n '/The following tests FAILED/,$p' "$logs/run.log"
    cp "$logs/run.log" "$build/gui-stress-run-$run.log"
    echo "(its whole output: $build/gui-stress-run-$run.log)"
  fi
done
echo "$passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
