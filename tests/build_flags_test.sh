#!/usr/bin/env bash
# Configures the project the ways users and the scripts do and checks which
# flags reach the compiler and the linker: a Release build gets Debian's
# hardening flags from dpkg-buildflags, with the user's own CXXFLAGS and
# LDFLAGS after them so that the user's win; sanitizer, fuzz and other
# builds go without.
# Usage: build_flags_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(realpath "$1")
if ! command -v dpkg-buildflags >/dev/null; then
  echo "skipped: dpkg-buildflags is not installed (package dpkg-dev)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# flags NAME CMAKE-ARG...: configures into $work/NAME with the user's flags
# set, and prints the command that compiles utils/tagspan.cpp, then the one
# that links tagspan.
flags() {
  local dir=$work/$1
  shift
  CXXFLAGS='-DUSER_CXXFLAG -fno-stack-protector' LDFLAGS='-Wl,-z,lazy' \
    cmake -S "$source_dir" -B "$dir" -G 'Unix Makefiles' -DTAGSPAN_TESTS=OFF \
    -DTAGSPAN_BENCH=OFF "$@" >/dev/null
  python3 - "$dir/compile_commands.json" <<'END'
import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith("/utils/tagspan.cpp"):
        print(entry["command"])
END
  cat "$dir/CMakeFiles/tagspan.dir/link.txt"
}

# before WORDS A B: A comes before B among WORDS.
before() {
  local -a words
  read -r -a words <<<"$1"
  local i a=-1 b=-1
  for i in "${!words[@]}"; do
    [ "${words[$i]}" != "$2" ] || [ "$a" -ge 0 ] || a=$i
    [ "${words[$i]}" != "$3" ] || b=$i
  done
  [ "$a" -ge 0 ] && [ "$b" -gt "$a" ]
}

# name | cmake arguments | hardened
cases=(
  'release|-DCMAKE_BUILD_TYPE=Release|yes'
  'release, turned off|-DCMAKE_BUILD_TYPE=Release -DTAGSPAN_DEB_BUILDFLAGS=OFF|no'
  'sanitizer build|-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGSPAN_SANITIZE=ON|no'
  'sanitizer release|-DCMAKE_BUILD_TYPE=Release -DTAGSPAN_SANITIZE=ON|no'
  'fuzz release|-DCMAKE_BUILD_TYPE=Release -DTAGSPAN_FUZZ=ON|no'
  'debug|-DCMAKE_BUILD_TYPE=Debug|no'
)
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name args hardened <<<"$entry"
  n=$((n + 1))
  # shellcheck disable=SC2086
  { read -r compile && read -r link; } < <(flags "case$n" $args) ||
    { fail "$name: cannot configure with $args"; continue; }
  for flag in -DUSER_CXXFLAG -fno-stack-protector; do
    [[ " $compile " == *" $flag "* ]] || fail "$name: the user's $flag does not reach the compiler: $compile"
  done
  [[ " $link " == *" -Wl,-z,lazy "* ]] || fail "$name: the user's -Wl,-z,lazy does not reach the linker: $link"
  if [ "$hardened" = no ]; then
    for flag in -D_FORTIFY_SOURCE -fstack-protector-strong -Wl,-z,now; do
      [[ " $compile $link " != *" $flag"* ]] || fail "$name: gets $flag: $compile; $link"
    done
    continue
  fi
  for flag in -D_FORTIFY_SOURCE= -fstack-protector-strong -fstack-clash-protection \
    -fcf-protection -Wformat "-ffile-prefix-map=$source_dir=."; do
    [[ " $compile " == *" $flag"* ]] || fail "$name: no $flag: $compile"
  done
  for flag in -Wl,-z,relro -Wl,-z,now; do
    [[ " $link " == *" $flag "* ]] || fail "$name: no $flag at link time: $link"
  done
  # The build type, not dpkg-buildflags, sets the optimisation and debug
  # information.
  [[ " $compile " != *" -g "* && " $compile " != *" -O2 "* ]] ||
    fail "$name: dpkg-buildflags' -g or -O2 reaches the compiler: $compile"
  before "$compile" -fstack-protector-strong -fno-stack-protector ||
    fail "$name: the user's CXXFLAGS come before Debian's: $compile"
  before "$link" -Wl,-z,now -Wl,-z,lazy ||
    fail "$name: the user's LDFLAGS come before Debian's: $link"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "Release builds get Debian's flags with the user's after them; ${#cases[@]} configurations checked"
