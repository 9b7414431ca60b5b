#!/usr/bin/env bash
# The static binary of scripts/dist in a minimal Debian system of another
# release, with that release's fossil: the end-to-end suite must give every
# report and exit status right; where only standard error differs, it is
# listed, since that release's fossil words its errors its own way. Then the
# tarball's README is followed as a user would on a fresh system: its
# install lines, after which tagspan, its manual page and both completions
# must work.
# Usage: other_release_test.sh RELEASE TARBALL   (e.g. bullseye, as root)
set -euo pipefail
release=$1
tarball=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
source "$here/../scripts/lib/chroot.sh"
reason=$(chroot_unavailable)
if [ -n "$reason" ]; then
  echo "SKIP the static binary in Debian $release: $reason"
  exit 0
fi
root=$(realpath "$here/..")
dir=$root/build-chroots/$release
make_chroot "$release" "$dir" fossil python3 man-db bash-completion zsh >&2
copy_project "$dir"
rm -rf "$dir/work/dist"
mkdir -p "$dir/work/dist"
tar -xzf "$tarball" -C "$dir/work/dist"
binary=$(cd "$dir" && echo work/dist/tagspan-*/tagspan)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "fossil in Debian $release: $(in_chroot "$dir" fossil version)"
status=0
# Only that release's fossil: the builds in ../shared need this system's
# libraries.
in_chroot "$dir" env TAGSPAN_FOSSIL_VERSIONS=/nonexistent \
  bash /work/tagspan/tests/e2e_test.sh "/$binary" >"$log" 2>&1 ||
  status=$?
words=$(grep -c '^FAIL .*: standard error \(does not match\|differs\)' "$log" || true)
other=$(grep '^FAIL ' "$log" | grep -vc ': standard error \(does not match\|differs\)' || true)
if [ "$other" -ne 0 ] || { [ "$status" -ne 0 ] && [ "$words" -eq 0 ]; }; then
  cat "$log" >&2
  echo "FAIL the static binary in Debian $release: $other checks of a report or an exit status failed" >&2
  exit 1
fi
if [ "$words" -ne 0 ]; then
  echo "In Debian $release only fossil's words differ in $words checks:"
  grep -A5 '^FAIL ' "$log" | sed 's/^/  /'
fi
tail -n 1 "$log"

# A release without Boost.JSON (Debian 11) cannot build tagspan: the demo
# says so in one line that points to the static tarball, and fails.
if [ -z "$(in_chroot "$dir" apt-cache pkgnames libboost-json)" ]; then
  demo_status=0
  said=$(in_chroot "$dir" bash /work/tagspan/scripts/demo 2>&1) || demo_status=$?
  if [ "$demo_status" -ne 1 ] || [ "$(wc -l <<<"$said")" -ne 1 ] ||
    [[ $said != *"static Linux tarball"* ]]; then
    printf '%s\n' "$said" >&2
    echo "FAIL scripts/demo in Debian $release (status $demo_status): not the one line that points to the static tarball" >&2
    exit 1
  fi
  echo "In Debian $release, $said"
fi

# The tarball's README, followed on a fresh system.
unpacked=${binary%/tagspan}
version=${unpacked##*/tagspan-}
readme=$dir/$unpacked/README
grep -qx "VERSION $version" "$readme" ||
  { echo "FAIL the tarball's README has no line VERSION $version" >&2; exit 1; }
lines=$(sed -n 's/^    \(install -D .*\)$/\1/p' "$readme")
if [ "$(printf '%s\n' "$lines" | grep -c .)" != 4 ]; then
  echo "FAIL the tarball's README gives not four install lines:" >&2
  printf '%s\n' "$lines" >&2
  exit 1
fi
# As on a fresh system: none of the folders the lines install into.
in_chroot "$dir" rm -rf /usr/local/bin/tagspan /usr/local/share/man/man1 \
  /usr/local/share/bash-completion /usr/local/share/zsh
in_chroot "$dir" sh -ec "cd /$unpacked
$lines" || { echo "FAIL the tarball's README: its install lines fail in Debian $release" >&2; exit 1; }
# check WHAT WANT COMMAND...: COMMAND's output in the other system holds WANT.
check() {
  local what=$1 want=$2 got
  shift 2
  got=$(in_chroot "$dir" "$@" 2>&1) || true
  if [[ $got != *"$want"* ]]; then
    echo "FAIL after the README's install lines in Debian $release: $what" >&2
    printf '%s\n' "$got" | head -n 5 >&2
    exit 1
  fi
}
check "tagspan on PATH" "Usage: tagspan branch start-tag end-tag" sh -c 'cd / && tagspan'
check "man tagspan" "tagspan $version" env MANPAGER=cat MANWIDTH=80 man tagspan
check "bash's completion" "complete -F" bash -c \
  'source /usr/share/bash-completion/bash_completion && _completion_loader tagspan; complete -p tagspan'
check "zsh's completion" "_tagspan" zsh -fc \
  'autoload -Uz compinit && compinit -u -D && print -r -- "${_comps[tagspan]-none}"'
echo "In Debian $release the README's install lines give tagspan, man tagspan and both completions"
