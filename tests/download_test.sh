#!/usr/bin/env bash
# What a download of scripts/dist holds besides the program: a README that
# names its version, and the notices of what the static program carries.
# Usage: download_test.sh TARBALL-OR-ZIP
set -euo pipefail
archive=$(realpath "$1")
file=${archive##*/}
version=${file#tagspan-}
version=${version%%-*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $file: $1" >&2
  failures=$((failures + 1))
}
case $file in
  *.zip)
    python3 -m zipfile -e "$archive" "$work"
    readme=README.txt
    wanted=(tagspan.exe tagspan.txt LICENSE licenses/mingw-w64-x86-64-dev
      licenses/g++-mingw-w64-x86-64-posix licenses/libutf8proc* licenses/libboost-json*)
    ;;
  *.tar.gz)
    tar -xzf "$archive" -C "$work"
    readme=README
    wanted=(tagspan tagspan.1 completions/tagspan.bash completions/_tagspan
      LICENSE copyright licenses/libc6 licenses/libstdc++6 licenses/libgcc-s1
      licenses/libutf8proc* licenses/libboost-json*)
    ;;
  *)
    echo "download_test.sh: not a download of scripts/dist: $file" >&2
    exit 2
    ;;
esac
folder=$work/tagspan-$version
[ -d "$folder" ] || fail "no folder tagspan-$version"
for wanted in "${wanted[@]}"; do
  # shellcheck disable=SC2086
  [ -s "$(echo "$folder"/$wanted)" ] || fail "no $wanted"
done
tr -d '\r' <"$folder/$readme" | grep -qx "VERSION $version" ||
  fail "$readme has no line VERSION $version"
if [[ $file == *.zip ]]; then
  tr -d '\r' <"$folder/tagspan.txt" | grep -q "tagspan $version" ||
    fail "tagspan.txt does not name the version $version"
fi
[ "$failures" -eq 0 ] || exit 1
echo "$file holds its README (VERSION $version) and the notices of what it carries"
