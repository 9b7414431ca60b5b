#!/usr/bin/env bash
# Drives the bash completion of tagspan in a real Fossil checkout, and checks
# that the zsh one parses.
# Usage: completion_test.sh
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/lib/sample_repo.sh"
source "$here/../completions/tagspan.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# offers WORD-NUMBER CURRENT EXPECTED: the completions, sorted, space-separated.
offers() {
  COMP_WORDS=(tagspan a b c)
  COMP_WORDS[$1]=$2
  COMP_CWORD=$1
  COMPREPLY=()
  _tagspan 2>"$work/stderr" || true
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [ "$got" != "$3" ]; then
    echo "FAIL word $1 '$2': offered '$got', expected '$3'" >&2
    failures=$((failures + 1))
  fi
  if [ -s "$work/stderr" ]; then
    echo "FAIL word $1 '$2' wrote to stderr: $(cat "$work/stderr")" >&2
    failures=$((failures + 1))
  fi
}

make_sample_repo "$work"
cd "$work/checkout"
offers 1 "" "feature trunk v2.0"
offers 1 "t" "trunk"
offers 2 "v1" "v1.0 v1.1"
offers 3 "v1.1" "v1.1"
offers 3 "x" ""
offers 4 "" ""
cd "$work"
offers 1 "" ""
offers 2 "v" ""

if command -v zsh >/dev/null; then
  zsh -n "$here/../completions/_tagspan" || { echo "FAIL zsh cannot parse _tagspan" >&2; failures=$((failures + 1)); }
fi
[ "$failures" -eq 0 ] || exit 1
echo "completion offers the right names"
