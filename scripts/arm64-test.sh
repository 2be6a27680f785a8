#!/usr/bin/env bash
# Cross-builds the image core, the formats layer, imagora-cli and their
# tests for arm64 with Debian's cross compiler (the arm64 Highway,
# GoogleTest and codec libraries come from Debian's multiarch archive) and
# runs the core and command-line tests under qemu-user, where the vector
# kernels run their NEON forms. The tests run in
# shards side by side, one per processor (about a minute on 15 processors,
# the build included; the test command runs it).
# Usage: scripts/arm64-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-arm64}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
fi
scripts/install-packages.sh cmake ninja-build g++-aarch64-linux-gnu qemu-user libhwy-dev:arm64 libgtest-dev:arm64 \
  libpng-dev:arm64 libdeflate-dev:arm64 libjpeg62-turbo-dev:arm64 libtiff-dev:arm64 libwebp-dev:arm64 \
  libgif-dev:arm64 libheif-dev:arm64 liblcms2-dev:arm64 libexif-dev:arm64

scripts/setup.sh "$build" -DCMAKE_TOOLCHAIN_FILE=scripts/arm64-toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
  -DIMAGORA_GUI=OFF -DIMAGORA_BENCH=OFF

emulate=(qemu-aarch64)

# The per-target tests name the instruction sets the kernels were built for
# and this (emulated) processor runs: the NEON forms must be among them.
targets="$("${emulate[@]}" "$build/tests/core_tests" --gtest_list_tests --gtest_filter='Targets/VectorTarget.*' |
  sed -n 's/^  [A-Za-z]*\/\([A-Z0-9_]*\).*$/\1/p' | sort -u | tr '\n' ' ')"
echo "Vector targets under test: ${targets:-none}"
case " $targets " in
  *" NEON "*) ;;
  *) echo "the NEON forms are not among the targets under test" >&2; exit 1 ;;
esac

# The tests that measure the resident size or run the program in a small
# address space skip themselves under the emulator (IMAGORA_UNDER_EMULATOR),
# whose own memory they would measure.
logs="$build/arm64-test-logs"
rm -rf "$logs"
mkdir -p "$logs"
shards="$(nproc)"
status=0
# Job control on: shards started in the background then keep the default
# action of SIGINT, which the signal tests raise (without it, a script's
# background commands ignore SIGINT).
set -m
for binary in core_tests cli_tests; do
  pids=()
  for ((shard = 0; shard < shards; ++shard)); do
    GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$shard" GTEST_BRIEF=1 IMAGORA_UNDER_EMULATOR=1 \
      "${emulate[@]}" "$build/tests/$binary" >"$logs/$binary-$shard.log" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < shards; ++shard)); do
    if ! wait "${pids[$shard]}"; then
      status=1
      cat "$logs/$binary-$shard.log"
    fi
  done
  passed="$(cat "$logs/$binary"-*.log | awk '/^\[  PASSED  \]/ { sum += $4 } END { print sum + 0 }')"
  echo "$binary on arm64: ${passed:-0} tests passed in $shards shards$([ $status -ne 0 ] && echo ', some failed')"
done
exit $status
