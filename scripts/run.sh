#!/usr/bin/env bash
# Installs what is missing, builds and starts Imagora; arguments (a file to
# open, or a command-line option) go to the program.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh" "$top/build" >&2
exec "$top/build/ui/imagora" "$@"
