#!/usr/bin/env bash
# split's rename window: the time from the start of its first rename to the
# end of its last, as strace sees it, when each of the three outputs
# replaces an existing 48 MB file (a 4000 x 4000 picture). Prints the
# window of each of RUNS runs and their median, in microseconds. The
# folder lies in TMPDIR (or /tmp).
# Usage: bench/split-window.sh [IMAGORA_CLI [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$(realpath "${1:-build/cli/imagora-cli}")"
runs="${2:-7}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.bmp" <<'PY'
import os, struct, sys
width = height = 4000
pixels = os.urandom(width * height * 3)
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
windows=()
for _ in $(seq "$runs"); do
  "$cli" split "$work/in.bmp" "$work/r.bmp" "$work/g.bmp" "$work/b.bmp"
  strace -f -ttt -T -e trace=rename,renameat,renameat2 -o "$work/trace" \
    "$cli" split "$work/in.bmp" "$work/r.bmp" "$work/g.bmp" "$work/b.bmp"
  windows+=("$(awk '/rename/ { start = $2; sub(/.*</, "", $NF); sub(/>/, "", $NF); end = $2 + $NF;
                                if (first == "") first = start; last = end }
                    END { printf "%.0f", (last - first) * 1e6 }' "$work/trace")")
done
echo "windows (us): ${windows[*]}"
printf '%s\n' "${windows[@]}" | sort -n | awk '{ v[NR] = $1 } END { print "median (us): " v[int((NR + 1) / 2)] }'
