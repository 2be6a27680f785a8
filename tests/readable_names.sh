#!/bin/sh
# Fails when a test id of the given test programs shows the bytes or the
# address of its parameter instead of its row's name: such ids read as noise
# and change from one build to the next. The cure is a PrintTo for the
# parameter's type that prints the row's name.
# Usage: readable_names.sh TEST_PROGRAM...
set -e
for program in "$@"; do
  list=$("$program" --gtest_list_tests)
  if printf '%s\n' "$list" | grep -E 'GetParam\(\) = .*([0-9]+-byte object|0x[0-9a-f]{6,})'; then
    echo "$program: the test ids above show their parameter's bytes; give its type a PrintTo" >&2
    exit 1
  fi
done
