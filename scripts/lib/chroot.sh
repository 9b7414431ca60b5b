# A minimal Debian system of another release, for building and testing
# tagspan there. Sourced by the scripts that test on other releases.
# Needs root and debootstrap (installed when missing).

# chroot_unavailable: empty when chroots can be made here; otherwise the
# reason, for the caller's one SKIP line.
chroot_unavailable() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return; }
  command -v unshare >/dev/null || { echo "unshare is missing"; return; }
  unshare -m true 2>/dev/null || { echo "mount namespaces are not allowed"; return; }
  if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap >/dev/null 2>&1 ||
      { echo "debootstrap cannot be installed"; return; }
  fi
}

# make_chroot RELEASE DIR [PACKAGE...]: a minimal RELEASE system in DIR with
# PACKAGEs installed, made once and reused; fails with a line on standard
# error when debootstrap or apt-get fails.
make_chroot() {
  local release=$1 dir=$2
  shift 2
  if [ ! -e "$dir/.tagspan-ready" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    local log=$dir.log
    if ! debootstrap --variant=minbase "$release" "$dir" \
      http://deb.debian.org/debian >"$log" 2>&1; then
      echo "debootstrap $release failed; see $log" >&2
      tail -n 5 "$log" >&2
      return 1
    fi
    touch "$dir/.tagspan-ready"
  fi
  [ $# -eq 0 ] && return 0
  in_chroot "$dir" sh -c 'dpkg-query -W -f="\${Status}\n" "$@" 2>/dev/null |
      grep -c "install ok installed" | grep -qx "$#" ||
    { export DEBIAN_FRONTEND=noninteractive;
      apt-get update >/dev/null && apt-get install -y --no-install-recommends "$@" >/dev/null; }' \
    sh "$@" || { echo "apt-get install in the $release system failed: $*" >&2; return 1; }
}

# copy_project DIR: the project's tracked files as they are in the work tree,
# at /work/tagspan inside DIR (replacing what an earlier run left there).
copy_project() {
  local dir=$1 root
  root=$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)
  rm -rf "$dir/work/tagspan"
  mkdir -p "$dir/work/tagspan"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -c --ignore-failed-read 2>/dev/null) | tar -x -C "$dir/work/tagspan"
}

# in_chroot DIR COMMAND...: runs COMMAND as root inside DIR, in a mount
# namespace of its own (nothing stays mounted after it), with /proc, /dev,
# /sys and, where it exists, the project's ../shared at /work/shared,
# read-only, so the project at /work/tagspan finds it as on this machine.
in_chroot() {
  local dir=$1 root shared
  shift
  root=$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)
  shared=$(realpath -q "$root/../shared" || true)
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  unshare -m --propagation private sh -c '
    dir=$1 shared=$2; shift 2
    mount -t proc proc "$dir/proc"
    mount --rbind /dev "$dir/dev"
    mount --rbind /sys "$dir/sys"
    mount -t tmpfs tmpfs "$dir/tmp"
    if [ -n "$shared" ] && [ -d "$shared" ]; then
      mkdir -p "$dir/work/shared"
      mount --bind "$shared" "$dir/work/shared"
      mount -o remount,bind,ro "$dir/work/shared"
    fi
    exec chroot "$dir" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" "$@"' \
    sh "$dir" "$shared" "$@"
}
