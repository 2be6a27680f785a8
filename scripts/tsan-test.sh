#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer: builds the image core and its
# tests with -fsanitize=thread into build-tsan/ (the heap hook of the fault
# tests left out: the sanitizer brings its own operator new) and runs the
# tests of the thread pool, the noise, the region cache with its idle
# thread, and the operations that run on the pool, at several thread
# counts. Any race report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tsan}"
# The vector kernels for AVX2 alone (IMAGORA_FEW_VECTOR_TARGETS): the
# races are in the threading around them, and the build takes a third of
# the time.
scripts/setup.sh "$build" -DIMAGORA_GUI=OFF -DIMAGORA_BENCH=OFF -DIMAGORA_TSAN=ON -DIMAGORA_FEW_VECTOR_TARGETS=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g"
tests='ThreadPool.*:OutOfThreads.*:WorkingMemory.*:*Noise*:MemoryHeld.*:ManyPictures*:GlobalAlloc.*'
tests+=':*Histogram*:*CountColors*:*Channels*:*Median*:*Mean*'
# The tests are split into shards that run side by side, one per processor
# (at most 8: each test starts threads of its own); every shard must pass.
shards="$(nproc)"
((shards > 8)) && shards=8
pids=()
for ((i = 0; i < shards; i++)); do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" IMAGORA_LARGE_TESTS=0 \
    GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" \
    "$build/tests/core_tests" --gtest_filter="$tests" --gtest_brief=1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"
