#!/usr/bin/env bash
# count-colors under 37 address-space limits, 44 to 404 MB (ulimit -v), on a
# 4000 x 3000 picture of random colours: how many limits give the right
# count, how many fail with a message, and how many print a wrong count
# (0 is right). The right count is taken without a limit first.
# Usage: bench/count-limits.sh [IMAGORA_CLI]
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$(realpath "${1:-build/cli/imagora-cli}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.bmp" <<'PY'
import random, struct, sys
width, height = 4000, 3000
pixels = random.Random(18).randbytes(width * height * 3)
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
right="$("$cli" count-colors "$work/in.bmp")"
counted=0 failed=0 wrong=0
for megabytes in $(seq 44 10 404); do
  if out="$(ulimit -v $((megabytes * 1024)); "$cli" count-colors "$work/in.bmp" 2>/dev/null)"; then
    if [ "$out" = "$right" ]; then counted=$((counted + 1)); else wrong=$((wrong + 1)); fi
  else
    failed=$((failed + 1))
  fi
done
echo "$(nproc) processors, $right colours: $counted limits counted right, $failed failed, $wrong printed a wrong count"
