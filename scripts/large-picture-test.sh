#!/usr/bin/env bash
# Runs the test of a real 1.5 GB picture (30000 x 17000 at 24 bits) on its
# own: it loads, filters and saves with every size and offset right to the
# last byte. It needs about 8 GB of free memory and 4 GB of free disk in the
# temporary folder (TMPDIR) and is skipped otherwise, here and in
# scripts/test.sh alike.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup.sh build
build/tests/core_tests --gtest_filter='LargePicture.*'
