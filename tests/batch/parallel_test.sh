#!/usr/bin/env bash
# The README's batch form: GNU parallel runs imagora-cli on a folder of
# pictures, one job per picture with one thread each. Every output must equal
# the one-at-a-time result (default threads), and the pictures that fail (a
# hostile file, an 8-bit picture the median cannot filter) must leave their own
# exit status in the job log without stopping the others. --resume then runs
# nothing again, and --resume-failed only the jobs that failed. The same
# command spread over two (stand-in) machines gives the same results.
# Usage: parallel_test.sh IMAGORA_CLI
set -euo pipefail
cli="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
for tool in parallel rsync perl; do
  command -v $tool >/dev/null || { echo "the batch test needs $tool (Debian packages parallel, rsync)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir pictures out ref bin
ln -s "$cli" bin/imagora-cli
export PATH="$work/bin:$PATH"

# write_bmp FILE WIDTH HEIGHT BITS SEED: a bottom-up BMP with a 40-byte header,
# 24 bits (a colour pattern) or 8 bits (a grey palette).
write_bmp() {
  perl -e '
    my ($file, $w, $h, $bits, $seed) = @ARGV;
    my $stride = int(($w * $bits + 31) / 32) * 4;
    my $palette = $bits == 8 ? join("", map { pack("C4", $_, $_, $_, 0) } 0 .. 255) : "";
    my $pixels = "";
    for my $y (0 .. $h - 1) {
      my $row = "";
      for my $x (0 .. $w - 1) {
        my $v = ($x * 7 + $y * 13 + $seed * 31 + (($x ^ $y) & 15) * 9) & 255;
        $row .= $bits == 8 ? pack("C", $v) : pack("C3", $v, ($v * 3 + $y) & 255, ($x * 5 + $seed) & 255);
      }
      $pixels .= $row . ("\0" x ($stride - length $row));
    }
    my $offset = 54 + length $palette;
    open(my $out, ">:raw", $file) or die;
    print $out pack("a2 V v v V", "BM", $offset + length $pixels, 0, 0, $offset),
      pack("V l l v v V V l l V V", 40, $w, $h, 1, $bits, 0, length $pixels, 2835, 2835, 0, 0),
      $palette, $pixels;
  ' "$@"
}
write_bmp pictures/a.bmp 37 23 24 1
write_bmp pictures/b.bmp 64 64 24 2
write_bmp pictures/c.bmp 1 1 24 3
write_bmp pictures/d.bmp 250 130 24 4
write_bmp pictures/e.bmp 101 7 24 5
write_bmp pictures/grey.bmp 40 30 8 6
# A header that claims a huge picture, and nothing after it.
write_bmp pictures/hostile.bmp 30000 1 24 7
head -c 70 pictures/hostile.bmp >pictures/hostile.tmp && mv pictures/hostile.tmp pictures/hostile.bmp
steps=(median=5 sharpen=1 noise=10)

for picture in pictures/*.bmp; do
  imagora-cli apply "$picture" "ref/$(basename "$picture")" "${steps[@]}" 2>/dev/null || true
done

failed=0
check() { if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }
# exit_of NAME: the exit status the job log gives for the picture NAME.
exit_of() { awk -F'\t' -v name="pictures/$1" 'NR > 1 && index($9, name) { print $7 }' jobs.log; }

status=0
parallel --jobs 4 --joblog jobs.log imagora-cli apply --threads 1 {} out/{/} "${steps[@]}" ::: pictures/*.bmp \
  2>errors.txt || status=$?
check "parallel's status counts the two failed jobs" test "$status" -eq 2
for name in a b c d e; do
  check "$name.bmp: exit 0 and the one-at-a-time result" test "$(exit_of $name.bmp)" = 0 -a -f out/$name.bmp
  cmp -s out/$name.bmp ref/$name.bmp || { echo "FAIL $name.bmp differs from the one-at-a-time result"; failed=1; }
done
check "hostile.bmp: exit 3 (not loaded), no output" test "$(exit_of hostile.bmp)" = 3 -a ! -e out/hostile.bmp
check "grey.bmp: exit 1 (the median refuses 8 bits), no output" test "$(exit_of grey.bmp)" = 1 -a ! -e out/grey.bmp
check "the messages name the failures" grep -q "Failed to open document." errors.txt

# A second run with --resume skips every job of the log.
parallel --jobs 4 --joblog jobs.log --resume imagora-cli apply --threads 1 {} out/{/} "${steps[@]}" \
  ::: pictures/*.bmp || true
check "--resume runs nothing again" test "$(wc -l <jobs.log)" -eq 8
# The multi-machine form on two stand-in machines: an ssh stand-in runs each
# command in a home folder of that machine's own on this one, so the picture
# has to travel there (--transferfile), the output back (--return), and both
# are removed there afterwards (--cleanup). Each job has a working folder of
# its own there, so that one clean-up never removes a folder another job on
# the same machine is still writing in. Like a login through sshd, the stand-in
# sets HOME and SHELL: parallel runs the remote command under $SHELL, and a CI
# runner may start the test with no SHELL at all.
cat >ssh <<'SSH'
#!/usr/bin/env bash
while [[ "$1" == -* ]]; do case "$1" in -o | -p | -l | -i) shift 2 ;; *) shift ;; esac; done
home="$(dirname "$0")/machines/$1"
shift
[ "${1:-}" = -- ] && shift
mkdir -p "$home" && cd "$home" && HOME="$home" SHELL=/bin/bash exec bash -c "$*"
SSH
chmod +x ssh
parallel --ssh "$work/ssh" --sshlogin 2/first,2/second --wd 'imagora-{#}' --joblog machines.log --transferfile {} --return back/{/} \
  --cleanup "mkdir -p back && imagora-cli apply --threads 1 {} back/{/} ${steps[*]}" ::: pictures/*.bmp \
  >/dev/null 2>&1 || true
differing=0
for name in a b c d e; do
  cmp -s back/$name.bmp ref/$name.bmp || { echo "     two machines: $name.bmp missing or different"; differing=1; }
done
check "two machines: the outputs came back, equal to the one-at-a-time results" test "$differing" -eq 0
check "two machines: both ran jobs" test "$(awk -F'\t' 'NR > 1 { print $2 }' machines.log | sort -u | wc -l)" -eq 2
check "two machines: hostile.bmp exit 3" \
  test "$(awk -F'\t' 'NR > 1 && index($9, "pictures/hostile.bmp") { print $7 }' machines.log)" = 3
check "two machines: nothing left behind there" test -z "$(find machines -type f)"

# The hostile file replaced by a sound picture: --resume-failed runs the two
# failed jobs again, and only those.
write_bmp pictures/hostile.bmp 20 10 24 8
imagora-cli apply pictures/hostile.bmp ref/hostile.bmp "${steps[@]}"
status=0
parallel --jobs 4 --joblog jobs.log --resume-failed imagora-cli apply --threads 1 {} out/{/} "${steps[@]}" \
  ::: pictures/*.bmp 2>/dev/null || status=$?
check "--resume-failed runs the two failed jobs" test "$(wc -l <jobs.log)" -eq 10 -a "$status" -eq 1
check "the repaired picture is done" cmp -s out/hostile.bmp ref/hostile.bmp
exit "$failed"
