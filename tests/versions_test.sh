#!/usr/bin/env bash
# The suites that build their repositories with real fossil (end to end with
# the man page's examples, completion, the terminal screen), run once more
# with each other fossil version first on PATH, against the same expected
# text. The versions are the subfolders of $TAGSPAN_FOSSIL_VERSIONS, or of
# ../shared/fossil beside the project, each holding a `fossil`; and, built
# without JSON, those of $TAGSPAN_FOSSIL_WITHOUT_JSON, or of
# ../shared/fossil-without-json.
# Usage: versions_test.sh TAGSPAN
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tagspan=$(realpath "$1")
suites=(e2e completion screen)

if [ -n "${TAGSPAN_FOSSIL_VERSIONS-}" ]; then
  root=$TAGSPAN_FOSSIL_VERSIONS
  if [ ! -d "$root" ]; then
    echo "FAIL TAGSPAN_FOSSIL_VERSIONS names no folder: $root" >&2
    exit 1
  fi
else
  root=$here/../../shared/fossil
  if [ ! -d "$root" ]; then
    echo "SKIP no other fossil versions: neither TAGSPAN_FOSSIL_VERSIONS nor ../shared/fossil beside the project"
    exit 77
  fi
fi
root=$(realpath "$root")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
versions=()
for dir in "$root"/*/; do
  dir=${dir%/}
  [ -x "$dir/fossil" ] || continue
  versions+=("$dir")
done
if [ ${#versions[@]} -eq 0 ]; then
  echo "FAIL $root holds no folder with a fossil in it" >&2
  exit 1
fi
without_json=${TAGSPAN_FOSSIL_WITHOUT_JSON:-$here/../../shared/fossil-without-json}
if [ -n "${TAGSPAN_FOSSIL_WITHOUT_JSON-}" ] && [ ! -d "$without_json" ]; then
  echo "FAIL TAGSPAN_FOSSIL_WITHOUT_JSON names no folder: $without_json" >&2
  exit 1
fi
if [ -d "$without_json" ]; then
  for dir in "$without_json"/*/; do
    [ -x "$dir/fossil" ] && versions+=("$(realpath "$dir")")
  done
else
  echo "SKIP fossil without JSON: neither TAGSPAN_FOSSIL_WITHOUT_JSON nor ../shared/fossil-without-json beside the project"
fi

# Every suite of every version at once: each makes its own scratch folder
# and FOSSIL_HOME.
n=0
pids=()
for dir in "${versions[@]}"; do
  for suite in "${suites[@]}"; do
    (
      export PATH="$dir:$PATH"
      if [ "$(command -v fossil)" != "$dir/fossil" ]; then
        echo "fossil on PATH is $(command -v fossil), not $dir/fossil"
        exit 1
      fi
      exec bash "$here/${suite}_test.sh" "$tagspan" </dev/null
    ) >"$work/$n.log" 2>&1 &
    pids+=($!)
    n=$((n + 1))
  done
done
failed=0
n=0
for dir in "${versions[@]}"; do
  version=$("$dir/fossil" version 2>&1 |
    sed -n '1s/^This is fossil version \([^ ]* [^ ]*\).*/fossil \1/p')
  if [[ $("$dir/fossil" json version 2>&1) == *"unknown command: json"* ]]; then
    version+=" without JSON"
  fi
  for suite in "${suites[@]}"; do
    if wait "${pids[n]}"; then
      echo "pass $suite with ${version:-$dir/fossil}"
      grep '^SKIP' "$work/$n.log" || true
    else
      echo "FAIL $suite with ${version:-$dir/fossil}:" >&2
      cat "$work/$n.log" >&2
      failed=$((failed + 1))
    fi
    n=$((n + 1))
  done
done
[ "$failed" -eq 0 ] || exit 1
echo "every suite passed with ${#versions[@]} fossil versions"
