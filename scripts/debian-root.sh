# A fresh minimal Debian 12 to try things in, for the scripts that check the
# project the way a new machine meets it (package-test.sh,
# fresh-debian-test.sh). Sourced; needs root (debootstrap, chroot, mounts)
# and Debian's package mirror.
#
#   debian_root_make ROOT [MIRROR]   a minimal bookworm (debootstrap's
#                                    minbase) unpacked afresh into ROOT, with
#                                    the mirror's sources and this machine's
#                                    resolver; the system is made once and
#                                    kept as build-debian/bookworm-minbase.tar
#   debian_root_run ROOT COMMAND...  runs COMMAND inside ROOT, with /proc,
#                                    /dev (and /dev/shm, /dev/pts) and /sys
#                                    mounted in a mount namespace of its own,
#                                    so that the mounts end with it
#   debian_root_remove ROOT          removes ROOT, unless something is still
#                                    mounted inside it

debian_root_mirror="http://deb.debian.org/debian"

debian_root_make() {
  local root="$1" mirror="${2:-$debian_root_mirror}" top base
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  base="$top/build-debian/bookworm-minbase.tar"
  "$top/scripts/install-packages.sh" debootstrap
  if [ ! -f "$base" ]; then
    mkdir -p "$top/build-debian"
    rm -rf "$top/build-debian/debootstrap-root"
    debootstrap --variant=minbase bookworm "$top/build-debian/debootstrap-root" "$mirror" \
      >"$top/build-debian/debootstrap.log"
    tar -C "$top/build-debian/debootstrap-root" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$top/build-debian/debootstrap-root"
  fi
  debian_root_remove "$root" || return 1
  mkdir -p "$root"
  tar -C "$root" -xf "$base"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
}

debian_root_run() {
  local root="$1"
  shift
  unshare --mount --fork bash -c '
    set -e
    root="$1"
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    exec chroot "$root" "$@"
  ' _ "$root" "$@"
}

debian_root_remove() {
  local root="$1"
  # Never remove a root that still has something mounted inside.
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "something is still mounted under $root" >&2
    return 1
  fi
  rm -rf "$root"
}
