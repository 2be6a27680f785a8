#!/usr/bin/env bash
# What a save costs in a folder of many files: the time of SAVES saves of a
# small picture into an empty folder and into one holding FILES other
# files, in milliseconds a save (process start included). The folders lie
# in TMPDIR (or /tmp); say which file system that is when quoting figures.
# Usage: bench/save-large-folder.sh [IMAGORA_CLI [FILES [SAVES]]]
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$(realpath "${1:-build/cli/imagora-cli}")"
files="${2:-1000000}"
saves="${3:-50}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty" "$work/full"
(cd "$work/full" && seq -f 'picture-%.0f.bmp' 1 "$files" | xargs touch)
input=tests/data/bmpsuite/g/rgb24.bmp
per_save() {
  local start end
  start=$(date +%s%N)
  for i in $(seq "$saves"); do
    "$cli" apply "$input" "$1/out-$((i % 5)).bmp" negate
  done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$saves" 'BEGIN { printf "%.2f", ns / n / 1e6 }'
}
echo "file system: $(df -T "$work" | awk 'NR == 2 { print $2 }')"
echo "empty folder: $(per_save "$work/empty") ms a save"
echo "$files files: $(per_save "$work/full") ms a save"
