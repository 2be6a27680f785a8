#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR as `cmake --install` does for a
# user, then checks what went where: the programs, the desktop entry and the
# AppStream metainfo (both through their validators), the icon at every size,
# the manual pages (groff warnings are errors) and the bash completion. The
# command-line page and the completion must name every sub-command and step
# that imagora-cli parses, and the page must show every example of the README.
# Other programs' BMP files saved by the installed imagora-cli must read back
# as their pictures in the other readers present (tests/install/bmp_peers.py).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR GUI(ON|OFF) VERSION
set -euo pipefail
build="$1" source="$2" gui="$3" version="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /usr --component imagora >/dev/null
usr="$work/root/usr"
id=com.lumetra.Imagora

failed=0
ok() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failed=1; }
check() { if "${@:2}"; then ok "$1"; else fail "$1"; fi; }

files=(bin/imagora-cli share/man/man1/imagora-cli.1.gz share/bash-completion/completions/imagora-cli
       share/doc/imagora/copyright)
if [ "$gui" = ON ]; then
  files+=(bin/imagora share/man/man1/imagora.1.gz share/applications/$id.desktop share/metainfo/$id.metainfo.xml
          share/icons/hicolor/scalable/apps/$id.svg)
  for size in 16 22 24 32 48 64 128 256; do
    files+=(share/icons/hicolor/${size}x$size/apps/$id.png)
  done
fi
for file in "${files[@]}"; do
  [ -s "$usr/$file" ] || fail "installed: $file"
done
ok "installed: ${#files[@]} files"
check "imagora-cli --version" test "$("$usr/bin/imagora-cli" --version)" = "imagora-cli $version"

if [ "$gui" = ON ]; then
  check "desktop-file-validate" desktop-file-validate "$usr/share/applications/$id.desktop"
  check "appstreamcli validate" appstreamcli validate --no-net --strict "$usr/share/metainfo/$id.metainfo.xml"
  check "appstreamcli validate-tree" appstreamcli validate-tree --no-net --strict "$work/root"
  check "metainfo names this version as its latest release" \
    grep -q "<release version=\"$version\"" "$usr/share/metainfo/$id.metainfo.xml"
  for size in 16 22 24 32 48 64 128 256; do
    icon="$usr/share/icons/hicolor/${size}x$size/apps/$id.png"
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x$size" ] || fail "icon $size x $size"
  done
fi

for page in "$usr"/share/man/man1/*.1.gz; do
  warnings="$(gzip -dc "$page" | groff -man -ww -z 2>&1)"
  check "manual page $(basename "$page") without groff warnings" test -z "$warnings"
done

# The names imagora-cli parses, as its help lists them (the help is made
# from its tables): the commands of the usage lines, and the steps (each
# word once, with "=" where a value follows).
help="$("$usr/bin/imagora-cli" --help)"
commands=$(sed -n 's/^  imagora-cli \([a-z][a-z-]*\).*/\1/p' <<<"$help")
steps=$(sed -n '/^steps/,/^exit status/{/^  /p}' <<<"$help" | sed 's/ | /\n/g' \
  | sed -n 's/^ *\([a-z0-9-]*\)\(=\?\).*/\1 \2/p' | sed 's/ $/ None/; s/ =$/ Value/' | awk '!seen[$1]++')
[ -n "$commands" ] && [ -n "$steps" ] || fail "the commands and steps of imagora-cli --help"
page="$(gzip -dc "$usr/share/man/man1/imagora-cli.1.gz" | sed 's/\\-/-/g')"
for command in $commands; do
  grep -q "^\.B imagora-cli $command\$" <<<"$page" || fail "manual page: synopsis of $command"
  grep -q "^\.B $command\$" <<<"$page" || fail "manual page: command $command"
done
while read -r step value; do
  grep -Eq "^\.B[IR]? .*\b$step(=| |\$)" <<<"$page" || fail "manual page: step $step"
done <<<"$steps"
ok "manual page: $(wc -w <<<"$commands") commands, $(wc -l <<<"$steps") steps"
# The README's list of steps names them all too.
while read -r step value; do
  grep -q "\`$step[=\`]" "$source/README.md" || fail "README: step $step"
done <<<"$steps"
# Every imagora-cli example of the README, each command of a && chain.
while read -r example; do
  grep -qF -- "$example" <<<"$page" || fail "manual page: the README's example: $example"
done < <(sed -n 's/^    \(imagora-cli .*\)$/\1/p' "$source/README.md" | grep -Ev '[][|]|[A-Z]{3}' \
  | sed 's/ *#.*//; s/ *&& */\n/g')

# The completion offers the same commands, and the steps (with "=" where a
# value follows) once INPUT and OUTPUT are given.
completions() {  # the command line up to the cursor
  bash -c 'source "$1"; COMP_LINE="$2"; COMP_POINT=${#2}; COMP_WORDBREAKS=" "; _imagora_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$usr/share/bash-completion/completions/imagora-cli" "$1" | sort
}
expected="$(printf '%s\n' $commands --help --version | sort)"
check "completion: the sub-commands" test "$(completions 'imagora-cli ')" = "$expected"
expected="$(while read -r step value; do [ "$value" = None ] && echo "$step" || echo "$step="; done <<<"$steps" | sort)"
check "completion: the steps" test "$(completions 'imagora-cli apply --threads 2 a.bmp b.bmp ')" = "$expected"
check "completion: --threads and --quality" test "$(completions 'imagora-cli apply --' | tr '\n' ' ')" = "--quality --threads "
# Other programs' files (tests/data/writers), saved by the installed
# imagora-cli with no steps, read back as the picture they show in Pillow,
# OpenCV and ImageMagick, those of them that are installed.
python=""
for candidate in /usr/bin/python3 python3; do
  command -v "$candidate" >/dev/null && { python="$candidate"; break; }
done
if [ -z "$python" ]; then
  echo "skip other readers of saved files: no python3"
elif "$python" "$source/tests/install/bmp_peers.py" "$usr/bin/imagora-cli" "$source/tests/data/writers" \
    >"$work/peers.log" 2>&1; then
  grep '^skip' "$work/peers.log" || true
  ok "other readers read saved files as their pictures: $(grep -c '^ok' "$work/peers.log") checks"
else
  grep -v '^ok' "$work/peers.log"
  fail "other readers read saved files as their pictures"
fi

mkdir "$work/files" "$work/files/folder"
touch "$work/files/a.bmp" "$work/files/B.DIB" "$work/files/c.png" "$work/files/d.txt"
check "completion: picture files and folders" \
  test "$(cd "$work/files" && completions 'imagora-cli info ' | tr '\n' ' ')" = "B.DIB a.bmp c.png folder "
exit "$failed"
