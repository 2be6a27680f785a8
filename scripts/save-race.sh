#!/usr/bin/env bash
# The in-place save against the owner of the folder, who swaps the picture
# for a link to the saver's own notes again and again while the saver (the
# user 65534) saves over the picture, which the folder's owner lets everyone
# write. Prints how many of the saves wrote the notes (0 is right). Needs
# root, for the second user, and python3 for a fast swapping loop.
# Usage: scripts/save-race.sh [IMAGORA_CLI [SAVES]]
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$(realpath "${1:-build/cli/imagora-cli}")"
saves="${2:-300}"
if [ "$(id -u)" != 0 ]; then
  echo "save-race.sh: needs root (the saver is another user)" >&2
  exit 2
fi
work="$(mktemp -d)"
swapper=
trap '[ -n "$swapper" ] && kill "$swapper" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/home" "$work/place"
cp "$cli" "$work/imagora-cli"
cp tests/data/bmpsuite/g/rgb24.bmp "$work/in.bmp"
chmod 644 "$work/in.bmp"
printf 'my notes' >"$work/home/notes.txt"
chown -R 65534:65534 "$work/home"
cp "$work/in.bmp" "$work/place/picture.bmp"
chmod 666 "$work/place/picture.bmp"

python3 - "$work" <<'PY' &
import os, sys
work = sys.argv[1]
place, target = work + "/place", work + "/place/picture.bmp"
picture = open(work + "/in.bmp", "rb").read()
while True:
    os.symlink(work + "/home/notes.txt", place + "/link")
    os.replace(place + "/link", target)
    with open(place + "/file", "wb") as out:
        out.write(picture)
    os.chmod(place + "/file", 0o666)
    os.replace(place + "/file", target)
PY
swapper=$!

overwritten=0
for _ in $(seq "$saves"); do
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$work/imagora-cli" apply "$work/in.bmp" "$work/place/picture.bmp" negate 2>/dev/null || true
  if ! printf 'my notes' | cmp -s - "$work/home/notes.txt"; then
    overwritten=$((overwritten + 1))
    printf 'my notes' >"$work/home/notes.txt"
  fi
done
echo "$overwritten of $saves racing saves overwrote the saver's notes"
