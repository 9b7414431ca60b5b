# Helpers for the command-line tests: run tagspan, compare what it did.
# The caller sets TAGSPAN to the binary under test.

failures=0
checks=0

# Under qemu-user (scripts/test --arch) TAGSPAN runs a binary of another
# CPU through qemu; a case that cannot apply there says why and is skipped.
# not_under_qemu NAME REASON: true under qemu, after saying what is skipped.
not_under_qemu() {
  [ -n "${TAGSPAN_QEMU:-}" ] || return 1
  echo "skipped under qemu: $1 ($2)"
}

# A step of a suite that fails ends it (set -e): say which, so that such an
# end is never silent. Only where errexit holds: attempt turns it off for
# the command under test.
set -E
trap 'case $- in *e*) echo "FAIL the suite stopped at ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND (status $?)" >&2 ;; esac' ERR

out_file=$(mktemp)
err_file=$(mktemp)
trap 'rm -f "$out_file" "$err_file"' EXIT

# attempt COMMAND...: runs COMMAND, whose output the caller redirects to
# $out_file and $err_file; leaves its exit status in $status, then collects.
attempt() {
  set +e
  "$@"
  status=$?
  set -e
  collect
}

# run_tagspan ARGS...: runs tagspan; leaves $out, $err and $status, and the
# exact bytes of its standard output in $out_file.
run_tagspan() {
  attempt "$TAGSPAN" "$@" >"$out_file" 2>"$err_file"
}

# collect: reads back $out and $err from the files of the last run. A shell
# variable cannot hold a NUL, so $out shows one as the text <NUL>; the checks
# below compare the bytes of $out_file, which a NUL cannot slip past.
collect() {
  out=$(LC_ALL=C sed 's/\x0/<NUL>/g' <"$out_file"; echo x) out=${out%x}
  err=$(cat "$err_file"; echo x) err=${err%x}
}

fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$1" >&2
  [ $# -lt 2 ] || printf '%s\n' "$2" >&2
}

# wrong_status_or_out NAME STATUS STDOUT: counts a check of the last run;
# fails it and returns 0 when its status or standard output is not the one
# given, else returns 1.
wrong_status_or_out() {
  checks=$((checks + 1))
  if [ "$status" != "$2" ]; then
    fail "$1: exit status $status, expected $2" "stderr: $err"
  elif ! printf '%s' "$3" | cmp -s - "$out_file"; then
    fail "$1: standard output differs" \
      "$(diff -a <(printf '%s' "$3") "$out_file" | cat -A)"
  else
    return 1
  fi
}

# expect NAME STATUS STDOUT [STDERR-PATTERN]: checks the last run; the
# standard error must match the extended regular expression, or be empty.
expect() {
  local name=$1 want_err=${4-}
  wrong_status_or_out "$name" "$2" "$3" && return
  if [ -z "$want_err" ] && [ -n "$err" ]; then
    fail "$name: unexpected standard error" "$err"
  elif [ -n "$want_err" ] && ! printf '%s' "$err" | LC_ALL=C grep -aEq -- "$want_err"; then
    fail "$name: standard error does not match /$want_err/" "$err"
  fi
}

# expect_exact NAME STATUS STDOUT STDERR: checks the last run; the standard
# error must be STDERR byte for byte.
expect_exact() {
  local name=$1 want_err=$4
  wrong_status_or_out "$name" "$2" "$3" && return
  if [ "$err" != "$want_err" ]; then
    fail "$name: standard error differs" \
      "$(diff <(printf '%s' "$want_err") <(printf '%s' "$err") | cat -A)"
  fi
}

# run_case NAME STATUS STDOUT STDERR ARG...: runs tagspan with the ARGs and
# checks all it did.
run_case() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  run_tagspan "$@"
  expect_exact "$name" "$want_status" "$want_out" "$want_err"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures of $checks checks failed" >&2
    exit 1
  fi
  echo "all $checks checks passed"
}
