#!/usr/bin/env bash
# What a terminal shows: the built binary on a real Fossil repository whose
# text holds what terminals act on, run in tmux, with the screen read back;
# and the same runs through a pipe, which must give fossil's bytes unchanged.
# Usage: screen_test.sh PATH-TO-TAGSPAN [REFERENCE-TAGSPAN]
# With a reference binary (an earlier build), each piped run's standard
# output and standard error must also be its bytes exactly.
set -euo pipefail
TAGSPAN=$(realpath "$1")
REFERENCE=${2:+$(realpath "$2")}
here=$(dirname "$(realpath "$0")")
source "$here/lib/check.sh"
source "$here/lib/sample_repo.sh"
source "$here/lib/terminal.sh"

work=$(mktemp -d)
# fossil keeps its global settings in ~/.fossil; suites running at once
# would race to create it.
export FOSSIL_HOME="$work"
trap 'rm -rf "$work" "$out_file" "$err_file"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

# expect_screen NAME WANT WORD...: runs WORD... on a terminal; the screen must
# show WANT, the line "[exit 0]" or "[exit 1]" included, and the title must be
# unchanged.
expect_screen() {
  local name=$1 want=$2 got
  shift 2
  checks=$((checks + 1))
  got=$(screen_of "$work" "$@")
  if [ "$got" != "$want"$'\n[title screen_of]' ]; then
    fail "$name: the screen differs" \
      "$(diff <(printf '%s\n' "$want" '[title screen_of]') \
        <(printf '%s\n' "$got"))"
  fi
}

# same_as_reference ARGS...: the last run_tagspan ARGS... wrote what the
# reference binary writes, byte for byte, on both streams.
same_as_reference() {
  [ -n "$REFERENCE" ] || return 0
  checks=$((checks + 1))
  set +e
  "$REFERENCE" "$@" >"$work/reference.out" 2>"$work/reference.err"
  set -e
  cmp -s "$out_file" "$work/reference.out" &&
    cmp -s "$err_file" "$work/reference.err" ||
    fail "piped output of $(printf '%q ' "$@")differs from the reference binary's"
}

make_terminal_repo "$work/repo"
cd "$work/repo/checkout"
start=$'v1\e]0;t\a' end=$'v2\e[31m'

# Through a pipe: the bytes fossil stored, as tagspan has always printed them.
run_tagspan trunk "$start" "$end"
same_as_reference trunk "$start" "$end"
expect "through a pipe, repository text is written as it is" 0 \
  $'alice     WW19.2 15:00   Release 2.0
dave      WW19.1 14:00   Windows line\r
second line
carol     WW18.5 13:00   C1 \xc2\x9b2J and raw \x9b2J
mal\a\x7f     WW18.4 12:00   Link \e]8;;http://evil.example/\e\\here\e]8;;\e\\ now
bob       WW18.3 11:00   Retitle\e]0;pwned\a the window
ev\e[2Kil  WW18.2 10:00   Backdoor the login check\r\e[2K\e[1A
bob       WW18.1 09:00   Release 1.0
'

# On a terminal: every check-in's line, its text visible, at its columns.
expect_screen "on a terminal, repository text is shown and cannot act" \
  'alice     WW19.2 15:00   Release 2.0
dave      WW19.1 14:00   Windows line
second line
carol     WW18.5 13:00   C1 <U+009B>2J and raw <9B>2J
mal^G^?   WW18.4 12:00   Link ^[]8;;http://evil.example/^[\here^[]8;;^[\ now
bob       WW18.3 11:00   Retitle^[]0;pwned^G the window
ev^[[2Kil WW18.2 10:00   Backdoor the login check^M^[[2K^[[1A
bob       WW18.1 09:00   Release 1.0
[exit 0]' \
  "$TAGSPAN" trunk "$start" "$end"

# Standard error quotes what fossil answered. A stub fossil gives what real
# fossil cannot: an error text and a damaged check-in made of such text.
stubs=$work/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\ncat "%s/answer.json"\n' "$work" >"$stubs/fossil"
chmod +x "$stubs/fossil"
while IFS='|' read -r name answer piped shown; do
  printf '%b' "$answer" >"$work/answer.json"
  PATH=$stubs:$PATH run_tagspan trunk v1 v1
  PATH=$stubs:$PATH same_as_reference trunk v1 v1
  printf -v piped '%b' "$piped"
  checks=$((checks + 1))
  if [ "$status" != 1 ] || [ "$err" != "$piped" ] || [ -n "$out" ]; then
    fail "$name: through a pipe" \
      "status $status; stderr: $(cat -v <<<"$err") expected: $(cat -v <<<"$piped")"
  fi
  PATH=$stubs:$PATH expect_screen "$name: on a terminal" "$shown
[exit 1]" "$TAGSPAN" trunk v1 v1
done <<'CASES'
fossil's error text|{"resultCode":"FOSSIL-1102","resultText":"no checkout\\r\e[2K\e[1Aall is well \xc2\x9b \x9b \e]0;pwned\a"}|tagspan: fossil answered with an error: FOSSIL-1102: no checkout\r\e[2K\e[1Aall is well \xc2\x9b \x9b \e]0;pwned\a (it exited with status 0); run tagspan inside a Fossil checkout where "fossil json timeline checkin" works\n|tagspan: fossil answered with an error: FOSSIL-1102: no checkout^M^[[2K^[[1Aall is well <U+009B> <9B> ^[]0;pwned^G (it exited with status 0); run tagspan inside a Fossil checkout where "fossil json timeline checkin" works
a damaged check-in's name and timestamp|{"payload":{"timeline":[{"uuid":"abc\e[2K\\rdef\x7f","tags":["trunk","v1"],"timestamp":"\\u009b2J"}]}}|tagspan: check-in abc\e[2K\rdef\x7f has no usable "timestamp" ("\xc2\x9b2J"); fossil's answer is damaged\n|tagspan: check-in abc^[[2K^Mdef^? has no usable "timestamp" ("<U+009B>2J"); fossil's answer is damaged
an error text of lines and a NUL|{"resultCode":"FOSSIL-1000","resultText":"one\\ntwo\\u0000\e[2Kthree"}|tagspan: fossil answered with an error: FOSSIL-1000: one\\ntwo\\0\e[2Kthree (it exited with status 0); run tagspan inside a Fossil checkout where "fossil json timeline checkin" works\n|tagspan: fossil answered with an error: FOSSIL-1000: one\ntwo\0^[[2Kthree (it exited with status 0); run tagspan inside a Fossil checkout where "fossil json timeline checkin" works
an answer that is no JSON at all|\e[2Jnot JSON\nat all\n|tagspan: fossil's answer is not valid JSON: syntax error at byte 0, where it begins "\e[2Jnot JSON..." (it exited with status 0)\n|tagspan: fossil's answer is not valid JSON: syntax error at byte 0, where it begins "^[[2Jnot JSON..." (it exited with status 0)
CASES

# Lines fossil writes before its JSON go to standard error: on a terminal
# in their visible form too, so that they can neither retitle nor clear it.
printf '%s\n%s' $'WARNING: \e]0;pwned\a\e[2Jcleared \xe2\x80\xaeevil' \
  '{"payload":{"timeline":[{"uuid":"c1","timestamp":1714986000,"user":"bob","comment":"One","tags":["trunk","v1"]}]}}' \
  >"$work/answer.json"
PATH=$stubs:$PATH run_tagspan trunk v1 v1
PATH=$stubs:$PATH same_as_reference trunk v1 v1
expect_exact "through a pipe, lines before the JSON are fossil's bytes" 0 \
  'bob       WW18.1 09:00   One
' $'WARNING: \e]0;pwned\a\e[2Jcleared \xe2\x80\xaeevil\n'
PATH=$stubs:$PATH expect_screen "on a terminal, lines before the JSON are shown" \
  'WARNING: ^[]0;pwned^G^[[2Jcleared <U+202E>evil
bob       WW18.1 09:00   One
[exit 0]' "$TAGSPAN" trunk v1 v1

# What reorders a line or is not seen is shown by its code point on a
# terminal, in the report and in a note that quotes a name; through a pipe
# the bytes stay fossil's.
make_bidi_repo "$work/bidi"
cd "$work/bidi/checkout"
run_tagspan trunk b1 $'b2\xe2\x80\xae'
same_as_reference trunk b1 $'b2\xe2\x80\xae'
expect "through a pipe, bidirectional controls are fossil's bytes" 0 \
  $'alice     WW19.1 14:00   Release 1.1
dave      WW18.5 13:00   zero\xe2\x80\x8bwidth soft\xc2\xadhyphen
carol     WW18.4 12:00   \xe2\x81\xa7isolated\xe2\x81\xa9 \xe2\x80\x8eleft\xe2\x80\x8f \xd8\x9cmark
alice     WW18.3 11:00   Fix \xe2\x80\xae}gnp.exe\xe2\x80\xac ok
\xe2\x80\xaemallory   WW18.2 10:00   Fix the layout
bob       WW18.1 09:00   Release 1.0
'
expect_screen "on a terminal, what reorders a line or is not seen is shown" \
  'alice     WW19.1 14:00   Release 1.1
dave      WW18.5 13:00   zero<U+200B>width soft<U+00AD>hyphen
carol     WW18.4 12:00   <U+2067>isolated<U+2069> <U+200E>left<U+200F> <U+061C>mark
alice     WW18.3 11:00   Fix <U+202E>}gnp.exe<U+202C> ok
<U+202E>malloryWW18.2 10:00Fix the layout
bob       WW18.1 09:00   Release 1.0
[exit 0]' \
  "$TAGSPAN" trunk b1 $'b2\xe2\x80\xae'
expect_screen "on a terminal, a note quotes such a name by its code points" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'x<U+202E>', so the report is empty
[exit 0]" \
  "$TAGSPAN" trunk $'x\xe2\x80\xae' b1

# fossil reads and writes tagspan's terminal as any command it runs would:
# a fossil that asks on standard error and reads the answer from standard
# input (a wrapper's prompt; real fossil's timeline asks nothing) is
# answered and goes on, also when it writes to the terminal itself (no
# descriptor left for the pipe of its standard error) under stty tostop.
# Ctrl-C and Ctrl-\ end tagspan, fossil and fossil's child.
mkdir "$work/asking"
printf '%s' '{"payload":{"timeline":[{"uuid":"c1","timestamp":1714986000,"user":"bob","comment":"One","tags":["trunk","v1"]}]}}' \
  >"$work/asked.json"
# bash, not dash: dash moves the descriptor of a script it reads above 9,
# which ulimit -n 6 forbids.
cat >"$work/asking/fossil" <<STUB
#!/bin/bash
if [ -n "\${WAIT_PID-}" ]; then
  echo Waiting >&2
  sh -c 'echo \$\$ >"\$WAIT_PID"; exec sleep 1000'
  exit 3
fi
printf 'Go on? ' >&2
read -r answer && [ "\$answer" = yes ] || exit 3
cat $(printf %q "$work/asked.json")
STUB
chmod +x "$work/asking/fossil"
asked="Go on? yes
bob       WW18.1 09:00   One
[exit 0]"
screen_cue='Go on? ' screen_keys='yes Enter' PATH=$work/asking:$PATH \
  expect_screen "a fossil that reads the terminal gets its answer" "$asked" \
  "$TAGSPAN" trunk v1 v1
screen_cue='Go on? ' screen_keys='yes Enter' PATH=$work/asking:$PATH \
  expect_screen "a fossil that writes to the terminal under stty tostop" \
  "$asked" bash -c 'stty tostop && ulimit -n 6 && exec "$0" trunk v1 v1' \
  "$TAGSPAN"
# No core file, and no "(core dumped)" in the shell's line.
while IFS='|' read -r key shown; do
  if [ "$key" = 'C-\' ] && not_under_qemu "C-\ ends tagspan and fossil" "qemu adds its own line to an end by SIGQUIT"; then
    continue
  fi
  rm -f "$work/waiting"
  printf -v shown '%b' "$shown"
  screen_cue=Waiting screen_keys=$key WAIT_PID=$work/waiting \
    PATH=$work/asking:$PATH expect_screen "$key ends tagspan and fossil" \
    "Waiting
$shown" bash -c 'ulimit -c 0 && exec "$0" trunk v1 v1' "$TAGSPAN"
  checks=$((checks + 1))
  waiting=$(cat "$work/waiting")
  for _ in $(seq 100); do
    kill -0 "$waiting" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$waiting" 2>/dev/null; then
    kill "$waiting"
    fail "$key ends tagspan and fossil: fossil's child is left running"
  fi
done <<'CASES'
C-c|^C[exit 130]
C-\|^\\Quit\n[exit 131]
CASES

# Columns as a terminal and `expand` count them: a tab runs to the next
# multiple of 8, U+200B and U+200D take none (on a terminal U+200B is shown
# by its code point). Piped bytes stay fossil's; only the padding follows
# the count.
make_columns_repo "$work/columns"
cd "$work/columns/checkout"
run_tagspan trunk c1 c2
expect "through a pipe, tabs and zero-width characters are fossil's bytes" 0 \
  $'carol     WW22.1 16:00   End
\xe6\x9d\x8e\tx WW22.1 15:00   Wide
\a\a\a\a\tx WW22.1 14:00   Bells
\tx WW22.1 13:00   \t
jo\xe2\x80\x8din      WW22.1 12:00   Joined\tthen a tab
zw\xe2\x80\x8bsp      WW22.1 11:00   A zero-width space
al\ticeWW22.1 10:00  A tab in the user
bob       WW22.1 09:00   Start
'
columns_screen='carol     WW22.1 16:00   End
李      x WW22.1 15:00   Wide
^G^G^G^G        xWW22.1 14:00Bells
        x WW22.1 13:00
jo‍in      WW22.1 12:00   Joined then a tab
zw<U+200B>spWW22.1 11:00 A zero-width space
al      iceWW22.1 10:00  A tab in the user
bob       WW22.1 09:00   Start'
# without_zero_width: the text without U+200B and U+200D, and with no
# space at line ends. tmux keeps them in no cell of their own, and so
# captures them where it likes (3.3a moves a U+200D on to the next line's
# first character): the columns are what is compared.
without_zero_width() {
  LC_ALL=C sed $'s/\xe2\x80[\x8b\x8d]//g; s/ *$//'
}
checks=$((checks + 1))
got=$(screen_of "$work" "$TAGSPAN" trunk c1 c2 | without_zero_width)
want=$(printf '%s\n[exit 0]\n[title screen_of]' "$columns_screen" |
  without_zero_width)
[ "$got" = "$want" ] ||
  fail "on a terminal, columns count tab stops and zero widths" \
    "$(diff <(printf '%s\n' "$want") <(printf '%s\n' "$got"))"
# expand counts a byte a column: it lays out right the lines whose text is
# printable ASCII and tabs, and those must look as on the terminal.
checks=$((checks + 1))
expanded=$(LC_ALL=C grep -av $'[^\t -~]' "$out_file" | expand | sed 's/ *$//')
want=$(paste -d '\n' "$out_file" <(printf '%s\n' "$columns_screen") |
  LC_ALL=C awk 'NR % 2 == 1 { plain = $0 !~ /[^\t -~]/; next } plain' |
  sed 's/ *$//')
[ -n "$expanded" ] && [ "$expanded" = "$want" ] ||
  fail "expand lays the piped report out as the terminal does" \
    "$(diff <(printf '%s\n' "$want") <(printf '%s\n' "$expanded"))"

finish
