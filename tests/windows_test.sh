#!/usr/bin/env bash
# The Windows build under wine: the end-to-end suite with tagspan.exe and
# fossil.exe, compared with the text the Linux suite expects, then what
# only Windows does. Needs WINEPREFIX set up (scripts/lib/windows.sh).
# Usage: windows_test.sh PATH-TO-TAGSPAN.EXE PATH-TO-FOSSIL.EXE
set -euo pipefail
exe=$(realpath "$1")
fossil_exe=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
# wine's loader of 64-bit programs (scripts/test finds it).
wine=${TAGSPAN_WINE:-/usr/lib/wine/wine64}

bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# wine's Z: is the root folder; a folder as Windows names it there.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
cp "$fossil_exe" "$bin/fossil.exe"
# wine reads the arguments in the locale's character set.
cat >"$bin/fossil" <<EOF
#!/bin/sh
LC_ALL=C.UTF-8 exec $wine "$bin/fossil.exe" "\$@"
EOF
# tagspan.exe finds fossil.exe through the Windows PATH, which wine starts
# with WINEPATH.
cat >"$bin/tagspan" <<EOF
#!/bin/sh
LC_ALL=C.UTF-8 WINEPATH='$(windows_path "$bin")' exec $wine "$exe" "\$@"
EOF
chmod +x "$bin/fossil" "$bin/tagspan"

echo "== end to end, under wine"
native=$(command -v fossil || true)
PATH=$bin:$PATH TAGSPAN_WINDOWS=1 TAGSPAN_RAW_BYTES_FOSSIL=${native%/*} \
  bash "$here/e2e_test.sh" "$bin/tagspan"

echo "== what only Windows does, under wine"
export PATH=$bin:$PATH
TAGSPAN=$bin/tagspan
source "$here/lib/check.sh"
source "$here/lib/sample_repo.sh"
work=$(mktemp -d)
trap 'rm -rf "$bin" "$work" "$out_file" "$err_file"' EXIT
export FOSSIL_HOME=$work TZ=UTC
make_sample_repo "$work"
cd "$work/checkout"
release=$("$TAGSPAN" trunk v1.0 v1.1)

# A fossil.bat or fossil.exe in the checkout is the repository's, never run.
printf '@echo off\r\necho ran >"%s"\r\n' "$(windows_path "$work")\\bat-ran" >fossil.bat
printf 'MZ not a program' >fossil.exe
run_tagspan trunk v1.0 v1.1
expect "a fossil.bat and a fossil.exe in the checkout are never run" 0 "$release
"
[ ! -e "$work/bat-ran" ] || fail "the checkout's fossil.bat ran"
# With no fossil.exe in PATH, the one in the checkout is not taken either.
attempt env LC_ALL=C.UTF-8 WINEPATH= $wine "$exe" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
expect_exact "no fossil.exe in PATH" 1 "" "tagspan: fossil.exe is in no folder of PATH: install Fossil and add its folder to PATH (a fossil.exe in the current folder is never run)
"
[ ! -e "$work/bat-ran" ] || fail "the checkout's fossil.bat ran"
rm fossil.bat fossil.exe

# Arguments beyond ASCII arrive as UTF-16 and match as on Linux.
(
  set -e
  new_checkout "$work/names" 1969-01-01T00:00:00
  commit_as alice 1969-07-20T20:17:00 "Apollo" --tag réalisé
  commit_as bob 3001-05-01T10:00:00 "Far ahead" --tag 未来
)
cd "$work/names/checkout"
run_case "a tag beyond ASCII, a check-in from 1969 and one after 3000" 0 \
  'bob       WW17.5 10:00   Far ahead
alice     WW29.0 20:17   Apollo
' "" trunk réalisé 未来
TZ=CET-1CEST,M3.5.0,M10.5.0/3 run_tagspan trunk réalisé 未来
expect "a POSIX rule in TZ labels as glibc does, before 1970 too" 0 \
  'bob       WW17.5 12:00   Far ahead
alice     WW29.0 21:17   Apollo
'
TZ=Europe/Berlin run_tagspan trunk réalisé réalisé
expect_exact "a zone name in TZ is said to be read as the system's zone" 0 \
  'alice     WW29.0 22:17   Apollo
' "tagspan: TZ is 'Europe/Berlin', which is no POSIX time zone rule, and Windows reads no other kind: the times are in the system's time zone (unset TZ for it, or give a rule such as CET-1CEST,M3.5.0,M10.5.0/3)
"

# A reader that goes away ends the run quietly, with 141 as on Linux; this
# one is gone before fossil has answered.
cd "$work/checkout"
set +e
("$TAGSPAN" trunk v1.0 v1.1 2>"$err_file"; echo $? >"$work/status") | true
set -e
checks=$((checks + 1))
[ "$(cat "$work/status")" = 141 ] && [ ! -s "$err_file" ] ||
  fail "a reader that went away: status $(cat "$work/status")" "$(cat "$err_file")"

# A fossil.exe that crashes is said to, with the exception's name, as a
# POSIX build names the signal. Its filter ends it as Windows does when no
# debugger is set, without wine's debugger, which would write to its
# standard output.
crash=$(mktemp -d)
cat >"$bin/crash.c" <<'EOF'
#include <windows.h>
static LONG WINAPI end_quietly(EXCEPTION_POINTERS *e) {
  (void)e;
  return EXCEPTION_EXECUTE_HANDLER;
}
int main(void) {
  SetUnhandledExceptionFilter(end_quietly);
  *(volatile int *)0 = 1;
  return 0;
}
EOF
x86_64-w64-mingw32-gcc-posix -O2 -o "$crash/fossil.exe" "$bin/crash.c"
attempt env LC_ALL=C.UTF-8 WINEPATH="$(windows_path "$crash")" $wine "$exe" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
expect_exact "a fossil.exe that crashed" 1 "" "tagspan: fossil printed no JSON (it crashed with exception 0xC0000005 (access violation)); check that fossil works in this directory and was built with JSON support (\"fossil json version\" prints JSON if it was; a fossil without it says \"unknown command: json\")
"
rm -rf "$crash"

# tagspan killed while fossil runs: nothing of fossil's is left. The
# fossil.exe here only waits; its folder's name tells its process apart.
cat >"$bin/slow.c" <<'EOF'
#include <windows.h>
int main(void) { Sleep(60000); return 0; }
EOF
slow=$(mktemp -d)
x86_64-w64-mingw32-gcc-posix -O2 -o "$slow/fossil.exe" "$bin/slow.c"
mark=${slow##*/}
# wine shows a program's command line as tagspan.exe gave it (its first word
# "fossil"); its environment holds the folder of the stub.
running() {
  local process
  for process in /proc/[0-9]*; do
    { tr '\0' ' ' <"$process/cmdline"; } 2>/dev/null | grep -q '^fossil json ' &&
      grep -qa "$mark" "$process/environ" 2>/dev/null && return 0
  done
  return 1
}
LC_ALL=C.UTF-8 WINEPATH=$(windows_path "$slow") $wine "$exe" trunk v1.0 v1.1 &
runner=$!
for _ in $(seq 100); do running && break; sleep 0.1; done
checks=$((checks + 1))
if running; then
  kill -9 "$runner"
  wait "$runner" 2>/dev/null || true
  for _ in $(seq 100); do running || break; sleep 0.1; done
  ! running || fail "fossil.exe outlived tagspan.exe"
else
  fail "the waiting fossil.exe never started"
  kill -9 "$runner" 2>/dev/null || true
fi
rm -rf "$slow"
finish
