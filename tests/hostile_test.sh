#!/usr/bin/env bash
# What tagspan does with whatever "fossil" prints: a stub fossil on PATH
# prints one crafted document each. Every case ends either in the exact
# report with status 0 (and, where the window did not open or close, the
# line that says so), or in nothing on standard output, one "tagspan: "
# message and status 1; under limits on memory and stack too, and never in
# a signal but the one that ended the run from outside.
# Usage: hostile_test.sh PATH-TO-TAGSPAN
set -euo pipefail
shopt -s lastpipe  # the cases below run at the end of pipelines
TAGSPAN=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/lib/check.sh"

work=$(mktemp -d)
# fossil keeps its global settings in ~/.fossil; suites running at once
# would race to create it.
export FOSSIL_HOME="$work"
trap 'rm -rf "$work" "$out_file" "$err_file"' EXIT
mkdir "$work/bin"
cat >"$work/bin/fossil" <<'STUB'
#!/bin/sh
[ -z "$STUB_ERR" ] || printf '%s\n' "$STUB_ERR" >&2
cat "$STUB_FILE"
exit "${STUB_STATUS:-0}"
STUB
chmod +x "$work/bin/fossil"
export PATH=$work/bin:$PATH TZ=UTC STUB_FILE=$work/doc.json STUB_STATUS=0 \
  STUB_ERR=

# A sanitizer build cannot start under a limit on address space, and
# takes ten times the stack; the cases that set such limits skip it.
plain_build=
if (ulimit -v 500000 && "$TAGSPAN" >/dev/null 2>&1); then plain_build=1; fi
memory_limits=$plain_build
if not_under_qemu "limits on memory" "qemu itself needs address space under ulimit -v and aborts"; then
  memory_limits=
fi
# Under a tiny limit on memory glibc's start-up can die of SIGSEGV before
# tagspan runs: a static binary's always (it has no loader to refuse it),
# and the dynamic loader of newer releases (Debian's glibc 2.43) in a band
# of a few dozen KB below where the program starts.

E3='{"uuid":"c3","timestamp":1706710020,"user":"alice","comment":"three","tags":["trunk","v1.1"]}'
E2='{"uuid":"c2","timestamp":1706700000,"user":"bob","comment":"two","tags":["trunk"]}'
E1='{"uuid":"c1","timestamp":1706690000,"user":"carol","comment":"one","tags":["trunk","v1.0"]}'
GOOD="{\"payload\":{\"timeline\":[$E3,$E2,$E1]}}"
REPORT='alice     WW04.3 14:07   three
bob       WW04.3 11:20   two
carol     WW04.3 08:33   one
'
timeline() { printf '{"payload":{"timeline":[%s]}}' "$1"; }

# doc NAME STATUS STDOUT STDERR-PATTERN: runs "tagspan trunk v1.0 v1.1"
# with the document on standard input as fossil's answer.
doc() {
  cat >"$STUB_FILE"
  run_tagspan trunk v1.0 v1.1
  expect "$1" "$2" "$3" "${4-}"
}
refused() { doc "$1" 1 "" "^tagspan: .*$2"; }

# Nothing, or no JSON.
printf '' | refused "empty output" 'fossil printed no JSON \(it exited with status 0\); check that fossil works in this directory and was built with JSON support \("fossil json version" prints JSON if it was; a fossil without it says "unknown command: json"\)$'
printf ' \n\t \n' | refused "whitespace only" 'fossil printed no JSON'
printf 'fossil: unknown command: json\n' | refused "plain text" "fossil's answer is not valid JSON: syntax error at byte 0, where it begins \"fossil: unknown command: json\" \\(it exited with status 0\\)$"
# Whole lines before the document, as fossil 2.12 writes in an imported
# repository, come through on standard error, and the document is read.
printf 'WARNING: a warning\nand its second line\n%s' "$GOOD" >"$STUB_FILE"
run_tagspan trunk v1.0 v1.1
expect_exact "lines before the document" 0 "$REPORT" 'WARNING: a warning
and its second line
'
# A fossil built without JSON support says so on standard error; its words
# are dropped and the repository read through "fossil sql", which this
# stub, answering everything alike, cannot do either: one line says so.
printf '' >"$STUB_FILE"
STUB_STATUS=1 STUB_ERR='fossil: unknown command: json
fossil: use "help" for more information' run_tagspan trunk v1.0 v1.1
expect_exact "a fossil without JSON support" 1 "" 'tagspan: fossil could not read the timeline from the repository: fossil: use "help" for more information (it exited with status 1); check that "fossil sql --readonly" works in this directory, or use a fossil built with JSON support (./configure --json)
'
# fossil.exe ends those lines with CR LF: the same words.
STUB_STATUS=1 STUB_ERR=$'fossil: unknown command: json\r\nfossil: use "help" for more information\r' run_tagspan trunk v1.0 v1.1
expect_exact "a fossil without JSON support, in CR LF lines" 1 "" 'tagspan: fossil could not read the timeline from the repository: fossil: use "help" for more information (it exited with status 1); check that "fossil sql --readonly" works in this directory, or use a fossil built with JSON support (./configure --json)
'
# Anything more than those words is fossil's own message: it is passed on,
# and no other way is tried.
STUB_STATUS=1 STUB_ERR='fossil: unknown command: json
fossil: use "help" for more information
and more' run_tagspan trunk v1.0 v1.1
expect_exact "more than a fossil without JSON says" 1 "" 'fossil: unknown command: json
fossil: use "help" for more information
and more
tagspan: fossil printed no JSON (it exited with status 1); check that fossil works in this directory and was built with JSON support ("fossil json version" prints JSON if it was; a fossil without it says "unknown command: json")
'
printf '\357\273\277%s' "$GOOD" | refused "a byte order mark" "not valid JSON"

# Truncated at several points.
for cut in 1 12 30 100 $((${#GOOD} - 1)); do
  printf '%s' "${GOOD:0:cut}" | refused "truncated after $cut bytes" "fossil's answer is cut short"
done
printf '%s %s' "$GOOD" "$GOOD" | refused "two documents" "fossil's answer holds more than one JSON document: more text follows the first at byte $((${#GOOD} + 1))$"
# A fault found only at the end of the answer also says how fossil ended.
printf '[1.' | refused "a number cut off at the end" "fossil's answer is not valid JSON: syntax error at byte 3 \\(it exited with status 0\\)$"
printf '%s\n\n' "$GOOD" | doc "trailing whitespace" 0 "$REPORT"

# Shapes without a timeline list.
printf '[%s]' "$GOOD" | refused "top-level array" 'fossil.s answer has no "payload"'
printf '"payload"' | refused "top-level string" 'no "payload"'
printf '42' | refused "top-level number" 'no "payload"'
printf '{"timeline":[]}' | refused "payload missing" 'fossil.s answer has no "payload"; check that the fossil on PATH is the Fossil version-control client, built with JSON support$'
for v in null 7 '"x"' '{}' '[]' '{"limit":0}'; do
  printf '{"payload":%s}' "$v" | refused "payload $v" 'no "timeline" in its "payload"'
done
printf '{"payload":false}' | refused "payload false" 'no "payload"'
printf '{"payload":{"timeline":false}}' | refused "timeline false" 'fossil.s answer has no "timeline" in its "payload"; check that the fossil on PATH is the Fossil version-control client$'
for v in null 7 '"x"' '{"a":1}' true; do
  printf '{"payload":{"timeline":%s}}' "$v" | refused "timeline $v" "the \"timeline\" in fossil.s answer is not a list but ${v/:/: }\$"
done
no_branch="^tagspan: no check-in is on the branch 'trunk', so the report is empty$"
printf '{"payload":{"timeline":{}}}' | doc "timeline an empty object" 0 "" "$no_branch"
printf '{"payload":{"timeline":[]}}' | doc "timeline empty" 0 "" "$no_branch"
# fossil's error documents: the hint follows fossil's result code (and for
# 4103, the SQLite error among its warnings); the message stays one line
# whatever the text holds, its line feeds and NULs shown as \n and \0.
while IFS='|' read -r name json message; do
  printf '%s' "$json" >"$STUB_FILE"
  STUB_STATUS=1 run_tagspan trunk v1.0 v1.1
  expect_exact "fossil's error: $name" 1 "" "tagspan: fossil answered with an error: $message
"
done <<'CASES'
a locked repository|{"resultCode":"FOSSIL-4103","resultText":"not a valid repository: /r.fossil","warnings":[{"code":1,"text":"SQLITE_BUSY(5): database is locked in \"SELECT 1;\""}]}|FOSSIL-4103: not a valid repository: /r.fossil (it exited with status 1); another process has the repository locked: run tagspan again when it is done
a locked repository, as fossil 2.17 says it twice|{"resultCode":"FOSSIL-1103","resultText":"database is locked","warnings":[{"code":1,"text":"SQLITE_BUSY(5): statement aborts"}]}{"resultCode":"FOSSIL-1103","resultText":"Database error: database is locked"}|FOSSIL-1103: database is locked (it exited with status 1); another process has the repository locked: run tagspan again when it is done
fossil out of memory|{"resultCode":"FOSSIL-4103","resultText":"not a valid repository: /r.fossil","warnings":[{"code":1,"text":"SQLITE_NOMEM(7): failed to allocate 4360 bytes of memory"}]}|FOSSIL-4103: not a valid repository: /r.fossil (it exited with status 1); fossil ran out of memory: free some memory, or raise the limit on it (ulimit -v)
a damaged repository|{"resultCode":"FOSSIL-4103","resultText":"not a valid repository: /r.fossil","warnings":[{"code":1,"text":"SQLITE_NOTADB(26): file is not a database"}]}|FOSSIL-4103: not a valid repository: /r.fossil (it exited with status 1); the repository of this checkout is damaged: fossil finds no database in it; restore it from a backup or a clone
a repository not valid for another reason|{"resultCode":"FOSSIL-4103","resultText":"not a valid repository: /r.fossil"}|FOSSIL-4103: not a valid repository: /r.fossil (it exited with status 1); the repository of this checkout is damaged, or locked by another process: run tagspan again when no other fossil uses it
a damaged repository, as fossil 2.17 says it|{"resultCode":"FOSSIL-1103","resultText":"file is not a database: {ATTACH}","warnings":[{"code":1,"text":"SQLITE_NOTADB(26): statement aborts"}]}|FOSSIL-1103: file is not a database: {ATTACH} (it exited with status 1); the repository of this checkout is damaged: fossil finds no database in it; restore it from a backup or a clone
fossil's own failure|{"resultCode":"FOSSIL-1103","resultText":"unable to open database file"}|FOSSIL-1103: unable to open database file (it exited with status 1); fossil itself failed: most often its disk is full (TMPDIR's too), or it has no file descriptors (ulimit -n) or memory (ulimit -v) left
any other code|{"resultCode":"FOSSIL-3000","resultText":"usage"}|FOSSIL-3000: usage (it exited with status 1); run tagspan inside a Fossil checkout where "fossil json timeline checkin" works
a checkout's database in WAL mode where this user may not write|{"resultCode":"FOSSIL-4102","resultText":"use --repository or -R to specify the repository database","warnings":[{"code":1,"text":"SQLITE_CANTOPEN(14): cannot open file at line 39655 of [fca8dc8b57]"},{"code":1,"text":"SQLITE_CANTOPEN(14): os_unix.c:39655: (2) open(/c/.fslckout-shm) - No such file or directory"}]}|FOSSIL-4102: use --repository or -R to specify the repository database (it exited with status 1); the database /c/.fslckout is in WAL mode, which SQLite cannot read without making /c/.fslckout-shm beside it: its folder is read-only, or this user may not write there; make it writable, or take the database out of WAL mode where it can be written (fossil sql "PRAGMA journal_mode=DELETE")
a replaced repository, as fossil 2.25 says it|{"resultCode":"FOSSIL-1103","resultText":"Unresolved RID values: 15\n\nLocal check-out database is out of sync with repository file:\n\n    /r.fossil\n\nHas the repository file been replaced?\n"}|FOSSIL-1103: Unresolved RID values: 15\n\nLocal check-out database is out of sync with repository file:\n\n    /r.fossil\n\nHas the repository file been replaced? (it exited with status 1); the checkout does not match its repository file, which another repository seems to have replaced: put back the repository this checkout was opened from, or make a new checkout of this one with fossil open
a text of many lines|{"resultCode":"FOSSIL-1103","resultText":"x: {INSERT\nSELECT\n  FROM t}"}|FOSSIL-1103: x: {INSERT\nSELECT\n  FROM t} (it exited with status 1); fossil itself failed: most often its disk is full (TMPDIR's too), or it has no file descriptors (ulimit -n) or memory (ulimit -v) left
a text with a NUL|{"resultCode":"FOSSIL-1000","resultText":"before\u0000after"}|FOSSIL-1000: before\0after (it exited with status 1); run tagspan inside a Fossil checkout where "fossil json timeline checkin" works
CASES
# fossil that found no repository: outside a checkout, one short line says
# so; inside one (a .fslckout or _FOSSIL_ here or in a folder above, as
# fossil finds it), its repository could not be opened, locked say. fossil's
# words follow as its own, not as advice.
printf '%s' '{"resultCode":"FOSSIL-4102","resultText":"use --repository or -R"}' >"$STUB_FILE"
mkdir -p "$work/outside" "$work/co1/sub" "$work/co2/sub/deeper"
: >"$work/co1/.fslckout"
: >"$work/co2/_FOSSIL_"
inside="tagspan: fossil could not open the repository of this checkout: another process may have it locked, or fossil needs HOME or FOSSIL_HOME set; run tagspan again when no other fossil uses it (fossil said: use --repository or -R)
"
while IFS='|' read -r dir want; do
  cd "$work/$dir"
  [ -z "$want" ] || want+=$'\n'
  STUB_STATUS=1 run_tagspan trunk v1.0 v1.1
  expect_exact "no repository found, in $dir" 1 "" "${want:-$inside}"
done <<'CASES'
outside|tagspan: not in a Fossil checkout: run tagspan inside one (fossil said: use --repository or -R)
co1|
co1/sub|
co2/sub/deeper|
CASES
cd "$work"
# fossil 2.17 that meets a lock once its whole answer is out (another
# process committing) adds its error, three times, in the form it writes
# every lock error: no SQLITE_BUSY among warnings, SQLite's words in the
# text. The error is named, with the lock's hint; so is a lock error alone.
locked='{"fossil":"f48180f2ff3169651a725396d4f7d667c99a92873b9c3df7eee2f144be7a0721","timestamp":1797851920,"resultCode":"FOSSIL-1103","resultText":"Database error: database is locked: {COMMIT}","command":"timeline/checkin"}'
lock_hint="another process has the repository locked: run tagspan again when it is done"
printf '%s\n%s\n%s\n%s\n' "$GOOD" "$locked" "$locked" "$locked" >"$STUB_FILE"
STUB_STATUS=1 run_tagspan trunk v1.0 v1.1
expect_exact "a lock error after the whole answer" 1 "" "tagspan: fossil answered with an error after its timeline: FOSSIL-1103: Database error: database is locked: {COMMIT} (it exited with status 1); $lock_hint
"
printf '%s\n' "$locked" >"$STUB_FILE"
STUB_STATUS=1 run_tagspan trunk v1.0 v1.1
expect_exact "a lock error alone, without SQLITE_BUSY" 1 "" "tagspan: fossil answered with an error: FOSSIL-1103: Database error: database is locked: {COMMIT} (it exited with status 1); $lock_hint
"
# Another error after the answer has its own hint, wherever the pipe cut
# the answer; what is no error document after it stays what it was.
python3 -c 'import sys; sys.stdout.write(sys.argv[1] + " " * 70000 + sys.argv[2])' "$GOOD" \
  '{"resultCode":"FOSSIL-1103","resultText":"unable to open database file"}' >"$STUB_FILE"
STUB_STATUS=1 run_tagspan trunk v1.0 v1.1
expect_exact "another error after the whole answer" 1 "" "tagspan: fossil answered with an error after its timeline: FOSSIL-1103: unable to open database file (it exited with status 1); fossil itself failed: most often its disk is full (TMPDIR's too), or it has no file descriptors (ulimit -n) or memory (ulimit -v) left
"
for after in '{"x":1}' '[1]' 'garbage' "{\"resultCode\":$(printf '%070000d' 0)}"; do
  printf '%s\n%s' "$GOOD" "$after" |
    refused "after the answer: ${after:0:20}" "fossil's answer holds more than one JSON document: more text follows the first at byte $((${#GOOD} + 1))$"
done
printf '{"payload":{}}%s' "$locked" |
  refused "an error after an answer without a timeline" "fossil's answer holds more than one JSON document: more text follows the first at byte 14$"

# Check-ins and tags of odd shapes are skipped and leave the window alone.
timeline "1,\"x\",null,[],true,$E3,$E2,{},$E1,[1]" | doc "check-ins that are not objects" 0 "$REPORT"
for t in false null '"trunk"' '[]' '{}' '{"b":"trunk","t":"v1.1"}' '[1,"v1.1"]' '[["trunk"],"v1.1"]' '[null]'; do
  timeline "$E3,{\"uuid\":\"odd\",\"timestamp\":1706705000,\"user\":\"eve\",\"comment\":\"odd\",\"tags\":$t},$E2,$E1" |
    doc "tags $t" 0 "$REPORT"
done
timeline "$E3,{\"timestamp\":\"soon\",\"tags\":[\"other\",\"v1.0\"]},$E2,$E1,{\"tags\":[\"trunk\"]}" |
  doc "unusable timestamps outside the window" 0 "$REPORT"

# Timestamps inside the window.
stamp() { timeline "$E3,{\"uuid\":\"c2\",$1\"user\":\"bob\",\"comment\":\"two\",\"tags\":[\"trunk\"]},$E1"; }
stamp '' | refused "timestamp missing" 'check-in c2 has no usable "timestamp" \(\(absent\)\)'
stamp '"timestamp":"1706700000",' | refused "timestamp a text" 'check-in c2 has no usable "timestamp" \("1706700000"\)'
stamp '"timestamp":null,' | refused "timestamp null" 'no usable "timestamp" \(null\)'
stamp '"timestamp":[1706700000],' | refused "timestamp a list" 'no usable "timestamp"'
# An empty object is read as the empty list, but quoted as it was written.
stamp '"timestamp":{},' | refused "timestamp an empty object" 'check-in c2 has no usable "timestamp" \(\{\}\)'
stamp '"timestamp":[],' | refused "timestamp an empty list" 'check-in c2 has no usable "timestamp" \(\[\]\)'
stamp '"timestamp":1e300,' | refused "timestamp huge" 'no usable "timestamp"'
stamp '"timestamp":99999999999999999999,' | refused "timestamp beyond 64 bits" 'no usable "timestamp"'
stamp '"timestamp":9000000000000000000,' | refused "timestamp out of range" 'check-in c2: timestamp 9000000000000000000 has no local time$'
timeline "$E3,{\"timestamp\":null,\"tags\":[\"trunk\"]},$E1" | refused "unnamed check-in" 'check-in number 2 of the timeline \(counting from the newest\) has no usable "timestamp" \(null\); fossil.s answer is damaged$'
# A check-in without a hash is named as such in a note.
timeline '{"timestamp":2,"tags":["trunk","v1.0"]},{"timestamp":1,"tags":["trunk","v1.1"]}' |
  doc "swapped tags on check-ins without a hash" 0 "" "^tagspan: the end tag 'v1.1' is on a check-in of the branch 'trunk', older than the first one that carries the start tag 'v1.0', so the window closed before it opened and the report is empty$"
stamp '"timestamp":1706700000.75,' | doc "fractional timestamp" 0 "$REPORT"
open_end="^tagspan: no check-in of the branch 'trunk' carries the end tag 'v1.1', so the report runs to its newest check-in$"
timeline "{\"timestamp\":-86400,\"user\":\"old\",\"comment\":\"1969\",\"tags\":[\"trunk\",\"v1.0\"]}" |
  doc "negative timestamp" 0 'old       WW52.3 00:00   1969
' \
  "$open_end"

# Tolerated: what the tool never reads cannot cost the report.
timeline "{\"n\":123456789012345678901234567890,\"f\":1e400,\"g\":-1e-400,${E3:1},$E2,$E1" |
  doc "numbers beyond 64 bits and beyond double" 0 "$REPORT"
# The one limit on valid JSON with Boost.JSON 1.81: an exponent beyond 32
# bits, which no fossil writes, is refused by name; 1.83 and later read it.
# CTest names the Boost of the build; run by hand, the system's is taken.
boost_version=${TAGSPAN_BOOST_VERSION:-$(sed -n 's/^#define BOOST_LIB_VERSION "\([0-9]*\)_\([0-9]*\)".*/\1.\2/p' /usr/include/boost/version.hpp 2>/dev/null)}
if [[ $boost_version == 1.81 || $boost_version == 1.81.* ]]; then
  timeline "{\"n\":1e9999999999,${E3:1},$E2,$E1" |
    refused "an exponent beyond 32 bits" "fossil's answer holds a number whose exponent is beyond 2147483647, which the JSON reader cannot read at byte 40$"
else
  timeline "{\"n\":1e9999999999,${E3:1},$E2,$E1" |
    doc "an exponent beyond 32 bits" 0 "$REPORT"
fi
# Nesting: members the tool never reads may nest up to 256 levels, the
# document's own object included; one more is refused by name.
nested() {
  python3 -c 'import sys; d = int(sys.argv[1])
sys.stdout.write("{\"deep\":" + "[" * d + "]" * d + "," + sys.argv[2][1:])' "$1" "$GOOD"
}
deepest="fossil's answer nests arrays or objects more than 256 levels deep at byte 263$"
nested 255 | doc "nesting 256 levels deep" 0 "$REPORT"
nested 256 | refused "nesting 257 levels deep" "$deepest"
nested 100000 | refused "nesting 100000 levels deep" "$deepest"
# The parser recurses once a level on tagspan's own stack: every answer,
# down to a stack limit of 64 KiB, ends in a report or a message, never a
# signal. (A sanitizer build takes ten times the stack.)
if [ -n "$plain_build" ]; then
  for depth in 0 255 256 100000; do
    if [ "$depth" = 0 ]; then printf '%s' "$GOOD"; else nested "$depth"; fi >"$STUB_FILE"
    attempt bash -c 'ulimit -s 64 && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" >"$out_file" 2>"$err_file"
    if [ "$depth" = 256 ] || [ "$depth" = 100000 ]; then
      expect "nesting $depth levels more on a stack of 64 KiB" 1 "" "^tagspan: $deepest"
    else
      expect "nesting $depth levels more on a stack of 64 KiB" 0 "$REPORT"
    fi
  done
fi
printf '{"payload":{"timeline":[%s,%s,%s]},"payload":{"timeline":[]}}' "$E3" "$E2" "$E1" |
  doc "duplicate payload: the first counts" 0 "$REPORT"
printf '{"payload":{"timeline":[%s,%s,%s],"timeline":[]}}' "$E3" "$E2" "$E1" |
  doc "duplicate timeline: the first counts" 0 "$REPORT"
timeline "{\"user\":\"first\",\"user\":\"second\",\"comment\":\"c\",\"comment\":\"d\",\"timestamp\":1706690000,\"timestamp\":\"x\",\"tags\":[\"trunk\",\"v1.0\"],\"tags\":[\"other\"]}" |
  doc "duplicate members of a check-in: the first counts" 0 'first     WW04.3 08:33     c
' \
  "$open_end"
raw=$(printf 'caf\351      WW04.3 08:33   na\357ve \377\n_') raw=${raw%_}
printf '{"payload":{"timeline":[{"user":"caf\351","comment":"na\357ve \377","timestamp":1706690000,"tags":["trunk","v1.0"]}]}}' |
  doc "raw bytes that are not UTF-8 are printed as they are" 0 "$raw" "$open_end"
printf '{"payload":{"timeline":[{"user":"nul","comment":"a\\u0000b","timestamp":1706690000,"tags":["trunk","v1.0"]}]}}' >"$STUB_FILE"
run_tagspan trunk v1.0 v1.1
checks=$((checks + 1))
printf 'nul       WW04.3 08:33   a\0b\n' | cmp -s - "$out_file" || fail "escaped NUL is written as a NUL byte"
printf '{"payload":{"timeline":[{"user":"x","comment":"\\ud800","timestamp":1706690000,"tags":["trunk","v1.0"]}]}}' |
  doc "a lone surrogate escape reads as U+FFFD" 0 $'x         WW04.3 08:33     \xef\xbf\xbd\n' "$open_end"
wide=$(printf '\360\237\230\200        WW04.3 08:33    \344\277\256\n_') wide=${wide%_}
printf '{"payload":{"timeline":[{"user":"\\ud83d\\ude00","comment":"\\u4fee","timestamp":1706690000,"tags":["trunk","v1.0"]}]}}' |
  doc "surrogate pairs and escapes" 0 "$wide" "$open_end"

# A document of several hundred megabytes, streamed through.
E3=$E3 E2=$E2 E1=$E1 python3 - >"$STUB_FILE" <<'PY'
import os, sys
bulk = ('{"type":"checkin","uuid":"%s","isLeaf":false,"timestamp":1706695000,'
        '"user":"bulk","comment":"%s","parents":["%s"],"tags":["other","v1.0"]},'
        % ('a' * 64, 'x' * 180, 'b' * 64)) * 100000
out = sys.stdout
out.write('{"payload":{"timeline":[' + os.environ['E3'] + ',')
for _ in range(12):
    out.write(bulk)
out.write(os.environ['E2'] + ',' + os.environ['E1'] + ']}}')
PY
[ "$(stat -c %s "$STUB_FILE")" -gt 300000000 ] || fail "the large document is too small"
run_tagspan trunk v1.0 v1.1
expect "a document of several hundred megabytes" 0 "$REPORT"
# The same under a limit on memory it cannot fit in.
out_of_memory='^tagspan: out of memory; free some memory, or raise the limit on it \(ulimit -v\), and run tagspan again$'
if [ -n "$memory_limits" ]; then
  attempt bash -c 'ulimit -v 150000 && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" >"$out_file" 2>"$err_file"
  expect "a memory limit it cannot fit in" 1 "" "$out_of_memory"
fi
# One comment larger than the memory left ends the run too: running out of
# memory is not the fault of that one value, to be printed empty.
if [ -n "$memory_limits" ]; then
  python3 -c 'import sys
sys.stdout.write("{\"payload\":{\"timeline\":[{\"timestamp\":1706690000,"
                 "\"user\":\"big\",\"tags\":[\"trunk\",\"v1.0\"],\"comment\":\"")
for _ in range(300):
    sys.stdout.write("x" * 1000000)
sys.stdout.write("\"}]}}")' >"$STUB_FILE"
  attempt bash -c 'ulimit -v 500000 && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" >"$out_file" 2>"$err_file"
  expect "a comment of 300 MB under a limit of 500 MB" 1 "" "$out_of_memory"
fi

# Out of memory anywhere, also while starting fossil or making the message
# for a failure, ends in the out-of-memory line: a sweep of limits on
# memory from where the loader cannot start tagspan at all to where the
# report comes out, coarse, then fine over the first limits it starts with.
if [ -n "$memory_limits" ]; then
  python3 -c '
import sys
rows = ["{\"uuid\":\"%064x\",\"timestamp\":%d,\"user\":\"user%d\",\"comment\":\"Change %d \\u00e9\",\"parents\":[\"%064x\"],\"tags\":[\"trunk\"%s]}"
        % (i, 1706690000 + 60 * i, i % 7, i, i + 1, ",\"v1.0\"" if i == 10 else "")
        for i in range(4000)]
sys.stdout.write("{\"payload\":{\"timeline\":[" + ",".join(reversed(rows)) + "]}}")' >"$STUB_FILE"
  limited() { attempt bash -c 'ulimit -v "$1" && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" "$1" >"$out_file" 2>"$err_file"; }
  # limit_outcome LIMIT: "started", "reported", or a failure of the check.
  limit_outcome() {
    limited "$1"
    checks=$((checks + 1))
    if [ "$status" = 127 ] && [ -z "$out" ]; then
      outcome="not started"
    elif [ "$status" = 139 ] && [ -z "$out" ] &&
      ! printf '%s' "$err" | grep -q '^tagspan:' &&
      { [ -z "$first_start" ] || [ "$1" -lt "$first_start" ]; }; then
      outcome="not started"
    elif [ "$status" = 1 ] && [ -z "$out" ] && printf '%s' "$err" | LC_ALL=C grep -Eqx "$out_of_memory"; then
      outcome=started
    elif [ "$status" = 0 ] && [ "$(printf "%s" "$out" | wc -l)" = 3990 ]; then
      outcome=reported
    else
      outcome=wrong
      fail "a limit on memory of $1 KB: exit status $status" "$err"
    fi
  }
  first_start=
  for ((limit = 2048; limit < 200000; limit += 32)); do
    limit_outcome "$limit"
    [ "$outcome" != wrong ] || break
    [ "$outcome" = "not started" ] || first_start=${first_start:-$limit}
    [ "$outcome" != reported ] || break
  done
  [ "$outcome" = reported ] || fail "no limit on memory below 200000 KB gave the report"
  if [ -n "$first_start" ]; then
    for ((limit = first_start - 32; limit < first_start + 256; limit += 4)); do
      limit_outcome "$limit"
    done
  fi
fi

# How fossil itself behaves around the document.
printf '%s' "$GOOD" | STUB_STATUS=3 doc "fossil exits non-zero after a good document" 0 "$REPORT"
printf '%s' "$GOOD" | STUB_ERR="fossil: warning: something" doc "fossil writes to standard error" 0 "$REPORT" '^fossil: warning: something$'
printf '' | STUB_STATUS=2 refused "fossil fails with no output" 'fossil printed no JSON \(it exited with status 2\)'
attempt env PATH=/nonexistent "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
# The hint names apt-get only on Debian.
if [ -e /etc/debian_version ]; then
  expect "fossil missing from PATH, on Debian" 1 "" '^tagspan: fossil printed no JSON \(it exited with status 127\); the shell could not find fossil: install it \(apt-get install fossil\) or add it to PATH$'
else
  expect "fossil missing from PATH, not on Debian" 1 "" '^tagspan: fossil printed no JSON \(it exited with status 127\); the shell could not find fossil: install it or add it to PATH$'
fi
# The other system's form, where /etc can be hidden in a mount namespace.
if [ -e /etc/debian_version ] && unshare -m true 2>/dev/null; then
  attempt unshare -m sh -c 'mount -t tmpfs tmpfs /etc && exec env PATH=/nonexistent "$0" trunk v1.0 v1.1' \
    "$TAGSPAN" >"$out_file" 2>"$err_file"
  expect "fossil missing from PATH, not on Debian" 1 "" '^tagspan: fossil printed no JSON \(it exited with status 127\); the shell could not find fossil: install it or add it to PATH$'
else
  echo "skipped: fossil missing from PATH on another system (needs /etc/debian_version and root for unshare -m)"
fi
# A fossil that is there but cannot start: the shell says 127 or 126 as it
# does for one that is missing, but the hint says it was found.
mkdir "$work/broken" "$work/unrunnable"
printf '#!/nonexistent/interpreter\n' >"$work/broken/fossil"
chmod +x "$work/broken/fossil"
printf '#!/bin/sh\n' >"$work/unrunnable/fossil"
for dir in broken unrunnable; do
  attempt env PATH="$work/$dir" "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
  expect "fossil found but not started ($dir)" 1 "" "^tagspan: fossil printed no JSON \\(it exited with status 12[67]\\); the shell found fossil \\($work/$dir/fossil\\) but could not start it; see the message before this one\$"
done
# The fossil run is the first in PATH that starts, as the shell's exec
# finds it: past a folder named fossil and files that cannot start; a
# script without "#!" runs as the shell runs it, with its path as $0.
mkdir -p "$work/folder/fossil" "$work/plain"
printf 'printf "%%s|" "$0" "$@" >&2; cat "$STUB_FILE"\n' >"$work/plain/fossil"
chmod +x "$work/plain/fossil"
printf '%s' "$GOOD" >"$STUB_FILE"
while IFS='|' read -r name path want_err; do
  attempt env PATH="$path" "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
  expect_exact "the fossil started from PATH: $name" 0 "$REPORT" "$want_err"
done <<CASES
past a folder, a file without exec, a broken interpreter|$work/folder:$work/unrunnable:$work/broken:$work/bin:/usr/bin:/bin|
a script without #!|$work/folder:$work/plain:$work/bin:/usr/bin:/bin|$work/plain/fossil|json|timeline|checkin|-n|0|
CASES

# No descriptor left for the pipe to fossil: the three standard ones and
# the one the loader needs, with whatever else the caller left open closed.
if [ -n "$plain_build" ]; then
  attempt bash -c 'for fd in /proc/self/fd/*; do
      fd=${fd##*/}; [ "$fd" -le 2 ] || eval "exec $fd>&-"
    done
    ulimit -n 4 && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" >"$out_file" 2>"$err_file"
  expect "no descriptor for the pipe" 1 "" '^tagspan: cannot start the shell to run fossil: Too many open files$'
fi

# Output that cannot be written: the report, and the usage line.
printf '%s' "$GOOD" >"$STUB_FILE"
: >"$out_file"
attempt "$TAGSPAN" trunk v1.0 v1.1 >&- 2>"$err_file"
expect "standard output closed" 1 "" '^tagspan: cannot write the report: Bad file descriptor$'
attempt "$TAGSPAN" >&- 2>"$err_file"
expect "standard output closed, usage" 1 "" '^tagspan: cannot write to standard output: Bad file descriptor$'
attempt "$TAGSPAN" trunk v1.0 v1.1 >/dev/full 2>"$err_file"
expect "a full disk" 1 "" '^tagspan: cannot write the report: No space left on device$'
attempt "$TAGSPAN" >/dev/full 2>"$err_file"
expect "a full disk, usage" 1 "" '^tagspan: cannot write to standard output: No space left on device$'
python3 -c "
import sys
rows = ['{\"timestamp\":%d,\"user\":\"u\",\"comment\":\"row %d\",\"tags\":[\"trunk\"%s]}'
        % (1706690000 + i, i, ',\"v1.0\"' if i == 0 else '') for i in range(20000)]
sys.stdout.write('{\"payload\":{\"timeline\":[' + ','.join(reversed(rows)) + ']}}')
" >"$STUB_FILE"
first_line() { "$TAGSPAN" "$@" 2>"$err_file" | head -n 1 >"$out_file"; return "${PIPESTATUS[0]}"; }
attempt first_line trunk v1.0 v1.1
expect "a reader that closes the pipe after one line" 141 \
  'u         WW04.3 14:06   row 19999
'
# Where SIGPIPE cannot end tagspan, it exits quietly with the status that
# a shell shows for a death by it: SIGPIPE ignored by the caller (it stays
# ignored; the status is 200 + N for a death by signal N), and tagspan the
# first process of a PID namespace (where the kernel drops it).
ignoring_pipe() {
  python3 -c 'import subprocess, sys
run = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE,
                       restore_signals=False)
sys.stdout.buffer.write(run.stdout.readline())
run.stdout.close()
status = run.wait()
sys.exit(status if status >= 0 else 200 - status)' "$@"
}
first_line_in_pid_namespace() {
  unshare -pf --mount-proc "$TAGSPAN" "$@" 2>"$err_file" | head -n 1 >"$out_file"
  return "${PIPESTATUS[0]}"
}
attempt ignoring_pipe "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
expect_exact "a reader gone, SIGPIPE ignored by the caller" 141 \
  'u         WW04.3 14:06   row 19999
' ''
if not_under_qemu "a reader gone, tagspan first in a PID namespace" "qemu-user waits for the death by SIGPIPE it raises, which the kernel drops there"; then
  :
elif unshare -pf --mount-proc true 2>/dev/null; then
  attempt first_line_in_pid_namespace trunk v1.0 v1.1
  expect_exact "a reader gone, tagspan first in a PID namespace" 141 \
    'u         WW04.3 14:06   row 19999
' ''
else
  echo "skipped: a reader gone with tagspan first in a PID namespace (unshare -pf --mount-proc cannot run here)"
fi

# A fossil that dies. popen runs fossil under sh, which reports a child
# killed by signal N as exit status 128+N.
mkdir "$work/dying"
cat >"$work/dying/fossil" <<'STUB'
#!/bin/sh
cat "$STUB_FILE"
[ -z "$STUB_SIGNAL" ] || kill -"$STUB_SIGNAL" $$
exit "${STUB_STATUS:-0}"
STUB
chmod +x "$work/dying/fossil"
dying() { PATH=$work/dying:$PATH run_tagspan trunk v1.0 v1.1; }
while IFS='|' read -r name signal exit_status document message; do
  printf '%s' "$document" >"$STUB_FILE"
  STUB_SIGNAL=$signal STUB_STATUS=$exit_status dying
  expect "$name" 1 "" "^tagspan: $message"
done <<CASES
killed before it printed anything|9|0||fossil printed no JSON \(it was killed by signal 9 \(Killed\)\); check that fossil works in this directory
killed half way through its answer|9|0|${GOOD:0:40}|fossil's answer is cut short: the JSON document ends unfinished after 40 bytes \(it was killed by signal 9 \(Killed\)\)$
terminated half way through its answer|15|0|${GOOD:0:40}|fossil's answer is cut short: the JSON document ends unfinished after 40 bytes \(it was killed by signal 15 \(Terminated\)\)$
cut short with a clean exit|||${GOOD:0:40}|fossil's answer is cut short: the JSON document ends unfinished after 40 bytes \(it exited with status 0\)$
cut short with a failed exit||3|${GOOD:0:40}|fossil's answer is cut short: the JSON document ends unfinished after 40 bytes \(it exited with status 3\)$
a status the shell gives a child killed by a signal||130||fossil printed no JSON \(it exited with status 130\); check that fossil works
an exit status beyond any signal||200||fossil printed no JSON \(it exited with status 200\); check that fossil works
CASES
printf '%s' "$GOOD" >"$STUB_FILE"
STUB_SIGNAL=9 dying
# fossil is the shell's last command, run in its place: no shell is left
# to say "Killed".
expect_exact "killed after a whole answer: the report stands" 0 "$REPORT" ''

# Ended by a signal while fossil is still at work: fossil and the shell
# that started it end with tagspan, which dies of that signal. The stub
# writes the shell's process and its own, then waits as a busy fossil does.
mkdir "$work/slow"
cat >"$work/slow/fossil" <<'STUB'
#!/bin/sh
echo "$PPID $$" >"$STUB_PIDS.new" && mv "$STUB_PIDS.new" "$STUB_PIDS"
printf '{"payload":{"timeline":['
exec sleep 1000
STUB
chmod +x "$work/slow/fossil"
for signal in INT TERM HUP; do
  checks=$((checks + 1))
  rm -f "$work/pids"
  result=$(PATH=$work/slow:$PATH STUB_PIDS=$work/pids python3 - "$TAGSPAN" "$signal" <<'PY'
import os, signal, subprocess, sys, time
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(s, signal.SIG_DFL)  # as an interactive shell leaves them
# Into a file: a pipe would stay open as long as fossil does.
output = open(os.environ["STUB_PIDS"] + ".out", "w+b")
run = subprocess.Popen([sys.argv[1], "trunk", "v1.0", "v1.1"],
                       stdout=output, stderr=output)
while not os.path.exists(os.environ["STUB_PIDS"]):
    time.sleep(0.01)
run.send_signal(getattr(signal, "SIG" + sys.argv[2]))
run.wait()

def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False

started = [int(p) for p in open(os.environ["STUB_PIDS"]).read().split()]
# The signal is on its way to them once tagspan is gone; give the system
# ample time to deliver it.
for _ in range(1000):
    if not any(alive(p) for p in started):
        break
    time.sleep(0.01)
left = [p for p in started if alive(p)]
for p in left:
    os.kill(p, signal.SIGKILL)
output.seek(0)
print(run.returncode, "left:", *left, repr(output.read()))
PY
)
  want="-$(kill -l "$signal") left: b''"
  [ "$result" = "$want" ] || fail "ended by SIG$signal: fossil and its shell end too" "got $result, want $want"
done

# The same with dash and with bash as /bin/sh (bash runs its last command
# in its own place), with fossil itself waiting or a wrapper script whose
# child does, inside a PID namespace that sees another one's /proc, as the
# first process of a PID namespace (whose signals at itself the kernel
# drops), with a second signal at once after the first, with SIGINT ignored
# by the caller, and SIGQUIT and SIGPIPE sent from outside; a decoy beside
# tagspan must be left alone (tests/lib/signals.py).
signal_cases=()
for shell in dash bash; do
  for fossil in stub wrapper; do
    for signals in INT TERM HUP QUIT PIPE INT+TERM TERM+TERM ignored-INT; do
      signal_cases+=("$shell/$fossil/here/$signals")
    done
    for signals in INT TERM+INT; do
      signal_cases+=("$shell/$fossil/pidns/$signals")
    done
    for signals in INT TERM HUP QUIT PIPE; do
      signal_cases+=("$shell/$fossil/init/$signals")
    done
  done
done
if ! not_under_qemu "ended by a signal, with a decoy" "signals.py finds tagspan's process by its executable, which under qemu-user is qemu's; qemu adds its own line to an end by SIGQUIT"; then
  python3 "$here/lib/signals.py" "$TAGSPAN" "$work/signals" "${signal_cases[@]}" |
    while IFS= read -r line; do
      case $line in
        ok\ *) checks=$((checks + 1)) ;;
        skipped:*) echo "$line" ;;
        *) checks=$((checks + 1)) && fail "ended by a signal: $line" ;;
      esac
    done
fi
# A case that cannot find tagspan's process (here a shell's child) ends
# what it started all the same, fossil's stub in its own group too.
printf '#!/bin/sh\n"%s" "$@"\n' "$TAGSPAN" >"$work/hidden-tagspan"
chmod +x "$work/hidden-tagspan"
checks=$((checks + 1))
line=$(python3 "$here/lib/signals.py" "$work/hidden-tagspan" "$work/signals" dash/stub/here/TERM)
stub=$(cat "$work/signals/ready")
for _ in $(seq 50); do kill -0 "$stub" 2>/dev/null || break; sleep 0.1; done
if [[ $line != "FAIL "*": tagspan or the decoy not found" ]]; then
  fail "a signal case that cannot find tagspan: $line"
elif kill -0 "$stub" 2>/dev/null; then
  kill -9 "$stub"
  fail "a signal case that cannot find tagspan left fossil's stub running"
fi

# Standard descriptors closed at start. tagspan holds their slots with
# /dev/null, so fossil starts with all three open and the pipe from it
# takes none of them; this stub prints its answer only if that holds.
mkdir "$work/slots"
cat >"$work/slots/fossil" <<'STUB'
#!/bin/sh
for fd in 0 1 2; do
  eval "true 9<&$fd" || exit $((10 + fd))
done
cat "$STUB_FILE"
STUB
chmod +x "$work/slots/fossil"
printf '%s' "$GOOD" >"$STUB_FILE"
slots() { PATH=$work/slots:$PATH attempt "$TAGSPAN" "$@"; }
: >"$err_file"
slots trunk v1.0 v1.1 <&- >"$out_file" 2>"$err_file"
expect "standard input closed: fossil gets one" 0 "$REPORT"
: >"$err_file"
slots trunk v1.0 v1.1 >"$out_file" 2>&-
expect "standard error closed: fossil gets one" 0 "$REPORT"
: >"$err_file"
slots trunk v1.0 v1.1 <&- >"$out_file" 2>&-
expect "standard input and error closed: fossil gets both" 0 "$REPORT"
: >"$out_file"
slots trunk v1.0 v1.1 <&- >&- 2>"$err_file"
expect "standard input and output closed" 1 "" \
  '^tagspan: cannot write the report: Bad file descriptor$'
: >"$err_file"
slots <&- >"$out_file" 2>&-
expect "standard input and error closed, usage" 0 \
  'Usage: tagspan branch start-tag end-tag
'
printf '' >"$STUB_FILE"
: >"$err_file"
slots trunk v1.0 v1.1 <&- >"$out_file" 2>&-
expect "standard error closed, a failure: nothing on standard output" 1 ""

# A value that cannot be stored, end to end: a comment of 4 GiB, one byte
# past what a text may hold. The guard replaces it, describes it on standard
# output before the report, and the run ends with the count and status 1.
# It takes half a minute and 6 GB of memory, so it runs only when asked:
# TAGSPAN_TEST_HUGE=1.
if [ "${TAGSPAN_TEST_HUGE:-}" = 1 ]; then
  mkdir "$work/huge"
  cat >"$work/huge/fossil" <<STUB
#!/bin/sh
printf '%s' '{"payload":{"timeline":[$E3,{"uuid":"c2","timestamp":1706700000,"user":"bob","comment":"'
head -c 4294967296 /dev/zero | tr '\0' x
printf '%s' '","tags":["trunk"]},$E1]}}'
STUB
  chmod +x "$work/huge/fossil"
  PATH=$work/huge:$PATH run_tagspan trunk v1.0 v1.1
  x60=$(printf '%060d' 0 | tr 0 x)
  expect "a comment of 4 GiB" 1 "to_alist: could not convert the text (text of more than 4294967295 bytes); it is now the empty value
  in to_alist(document)
  in to_alist(member \"payload\")
  in to_alist(member \"timeline\")
  in to_alist(element 1)
  in to_alist(member \"comment\")
  node: \"$x60...\" (4294967296 bytes)
alice     WW04.3 14:07   three
bob       WW04.3 11:20   (empty)
carol     WW04.3 08:33   one
" '^tagspan: 1 value\(s\) in fossil.s answer could not be read \(see above\); the report may be missing check-ins$'
fi

finish
