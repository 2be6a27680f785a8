#!/usr/bin/env bash
# Builds and runs the libFuzzer target of the BMP reader and the image core.
#
#   fuzz/run.sh [SECONDS] [WORKERS]   fuzz for SECONDS (default 600) on WORKERS
#                                     processes (default: all cores); new
#                                     coverage goes to build-fuzz/corpus, faults
#                                     to build-fuzz/findings
#   fuzz/run.sh --check [RUNS]        a pass of fixed length for the test
#                                     command: every kept fault and seed, then
#                                     RUNS runs in all (default 10000) shared
#                                     among jobs side by side, each from a
#                                     fixed random seed; fails on any fault,
#                                     keeping the input that broke a job and
#                                     the job's log in build-fuzz/findings
#   fuzz/run.sh --replay FILE...      runs each input once, with the options
#                                     of the pass
#
# Seeds: the BMP suite in tests/data/bmpsuite, other writers' files in
# tests/data/writers, the pictures of every other form in tests/data/forms
# and the kept faults in tests/fuzz-regressions. Keep a new fault by copying
# its file from build-fuzz/findings into tests/fuzz-regressions under a name
# that says what it broke; the core tests replay that folder in every build.
set -euo pipefail
here="$PWD"
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="$top/build-fuzz"
suite="$top/tests/data/bmpsuite"
forms="$top/tests/data/forms"
regressions="$top/tests/fuzz-regressions"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" --parallel >/dev/null

seeds=("$regressions" "$forms")
for folder in g b q; do
  [ -d "$suite/$folder" ] && seeds+=("$suite/$folder")
done
[ -d "$top/tests/data/writers" ] && seeds+=("$top/tests/data/writers")
# Any single allocation above 1 GB counts as a fault: no input of 64 KiB
# may make the core allocate that much.
options=(-dict="$top/fuzz/bmp.dict" -max_len=65536 -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=1024
         -print_final_stats=1)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"

if [ "${1:-}" = "--replay" ]; then
  shift
  [ "$#" -gt 0 ] || { echo "usage: fuzz/run.sh --replay FILE..." >&2; exit 2; }
  inputs=()
  for input in "$@"; do
    case "$input" in
      /*) inputs+=("$input") ;;
      *) inputs+=("$here/$input") ;;
    esac
  done
  exec "$build/fuzz_bmp" "${options[@]}" "${inputs[@]}"
fi

if [ "${1:-}" = "--check" ]; then
  runs="${2:-10000}"
  # The runs are shared among jobs side by side, one a processor (at most
  # 8), each from a fixed random seed of its own (1, 2, ...), so that the
  # pass repeats on a machine of the same size.
  jobs="$(nproc)"
  [ "$jobs" -le 8 ] || jobs=8
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  # A failed job's input (libFuzzer writes it as crash-, leak-, timeout- or
  # oom-HASH beside the job's folder) and its log go to build-fuzz/findings
  # before the scratch folder is removed, so that a failure seen once, on
  # CI say, can be replayed with fuzz/run.sh --replay.
  keep_findings() {  # job
    local job="$1" input name log kept=()
    mkdir -p "$build/findings"
    for input in "$scratch/$job-"*; do
      if [ -f "$input" ]; then
        name="${input##*/}"
        name="${name#"$job-"}"
        if cp "$input" "$build/findings/$name"; then
          kept+=("$name")
        fi
      fi
    done
    if [ "${#kept[@]}" -gt 0 ]; then
      log="${kept[0]}.log"
    else
      log="check-seed$((job + 1))-$(date +%Y%m%d-%H%M%S).log"
      echo "The job wrote no input."
    fi
    for name in "${kept[@]}"; do
      echo "Kept the input: $build/findings/$name"
      echo "  replay it: fuzz/run.sh --replay $build/findings/$name"
    done
    if cp "$scratch/$job.log" "$build/findings/$log"; then
      echo "Kept the log: $build/findings/$log"
    fi
  }
  pids=()
  for ((job = 0; job < jobs; ++job)); do
    # New inputs land in the job's first folder, so the kept ones stay
    # untouched.
    mkdir "$scratch/$job"
    "$build/fuzz_bmp" "${options[@]}" -seed=$((job + 1)) -runs=$(((runs + job) / jobs)) \
      -artifact_prefix="$scratch/$job-" "$scratch/$job" "${seeds[@]}" 2>"$scratch/$job.log" &
    pids+=($!)
  done
  status=0
  for ((job = 0; job < jobs; ++job)); do
    if ! wait "${pids[$job]}"; then
      echo "fuzz job $job (seed $((job + 1))) failed:"
      tail -n 60 "$scratch/$job.log"
      keep_findings "$job"
      status=1
    fi
  done
  cat "$scratch"/*.log | awk '/^stat::number_of_executed_units/ { units += $2 } /^Done/ { n++ }
    END { printf "Fuzz pass: %d jobs done, %d inputs run\n", n, units }'
  exit "$status"
fi

seconds="${1:-600}"
workers="${2:-$(nproc)}"
mkdir -p "$build/corpus" "$build/findings"
echo "Fuzzing for ${seconds}s on $workers workers; faults go to $build/findings"
"$build/fuzz_bmp" "${options[@]}" -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
  -max_total_time="$seconds" -artifact_prefix="$build/findings/" "$build/corpus" "${seeds[@]}" \
  2>&1 | tee "$build/fuzz.log" | grep -E "INFO: fuzzed|DONE|crash|ERROR|broken rule|SUMMARY" || true
echo "Findings:"; ls -l "$build/findings" 2>/dev/null | tail -n +2
