#!/usr/bin/env bash
# End to end: the built binary in a real Fossil repository made by real fossil.
# Usage: e2e_test.sh PATH-TO-TAGSPAN
set -euo pipefail
TAGSPAN=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/lib/check.sh"
source "$here/lib/sample_repo.sh"

work=$(mktemp -d)
# fossil keeps its global settings in ~/.fossil; suites running at once
# would race to create it.
export FOSSIL_HOME="$work"
trap 'rm -rf "$work" "$out_file" "$err_file"' EXIT
make_sample_repo "$work"
cd "$work/checkout"
export TZ=UTC

release='alice     WW05.3 12:00   Release 1.1
a_very_long_user_nameWW04.3 14:07Two lines:
the second
björn     WW03.3 16:45   Überarbeitung des Parsers — 修正
bob       WW02.1 10:30   Start the 1.0 release
'
after='bob       WW06.3 12:00   After the release
'

# The window, on real fossil output.
run_tagspan trunk v1.0 v1.1
expect "trunk window skips the feature branch between the tags" 0 "$release"
run_tagspan feature v1.0 v1.1
expect "both tags on one check-in give one row" 0 \
  'carol     WW02.3 11:00   Feature work
'
run_tagspan trunk v1.0 no-such-tag
expect "a missing end tag runs to the newest check-in" 0 "$after$release"
run_tagspan trunk v1.1 v1.0
expect "an end tag before the start tag gives nothing" 0 ""
run_tagspan trunk v1.0 v1.0
expect "equal tags give the start check-in alone" 0 \
  'bob       WW02.1 10:30   Start the 1.0 release
'
run_tagspan v2.0 v2.0 v2.0
expect "a branch named like the tag never opens the window" 0 ""
run_tagspan Trunk v1.0 v1.1
expect "names are compared exactly" 0 ""
run_tagspan "" "" ""
expect "empty arguments are accepted" 0 ""
run_tagspan -h --help -v
expect "dashes are ordinary arguments" 0 ""

# Release workflows. Each expected report is what `fossil timeline -t ci -b
# BRANCH` shows between the two tags, checked by hand. Fossil 2.21 listed
# the tags of Release 1.0 as ["v1.0","trunk"], of Release 1.1 as
# ["release","v1.1","trunk"], of Release 2.0 as ["v2.0","trunk","stable"],
# of Release 2.1 as ["trunk","stable","v2.1"], of the moved check-in as
# ["idea","attic"].
make_release_repo "$work/releases"
cd "$work/releases/checkout"
while IFS='|' read -r name args rows; do
  # shellcheck disable=SC2086
  run_tagspan $args
  printf -v rows '%b' "$rows"
  expect "$name" 0 "$rows"
done <<'CASES'
tags given at commit time open and close the window|trunk v1.0 v1.1|alice     WW09.5 12:00   Release 1.1\ncarol     WW09.2 11:00   Fix the parser\nbob       WW09.1 10:00   Release 1.0\n
two tags at one commit; the feature's v2.0 closes nothing|trunk release v2.0|alice     WW10.5 12:00   Release 2.0\ncarol     WW10.3 11:00   Harden the reader\nbob       WW10.2 10:00   After 1.1\nalice     WW09.5 12:00   Release 1.1\n
a feature branch made at commit time with trunk's tag names has its own window|feature v1.1 v2.0|dave      WW10.1 09:00   Finish the feature\ndave      WW09.6 09:00   Start the feature\n
a propagated tag puts the branch in the middle|trunk stable v2.1|alice     WW11.3 15:00   Release 2.1\nbob       WW11.1 14:00   Fix after 2.0\nalice     WW10.5 12:00   Release 2.0\ncarol     WW10.3 11:00   Harden the reader\nbob       WW10.2 10:00   After 1.1\n
a check-in moved off trunk by amend --branch leaves its window|trunk v2.0 v2.1|alice     WW11.3 15:00   Release 2.1\nbob       WW11.1 14:00   Fix after 2.0\nalice     WW10.5 12:00   Release 2.0\n
the moved check-in is on its new branch|attic idea idea|erin      WW10.6 13:00   Try an idea\n
the moved check-in's tag opens nothing on trunk|trunk idea v2.1|
amend --branch drops the propagated tag from the moved check-in|attic stable idea|
the branch name never opens the window|trunk trunk v2.1|
the branch name never closes the window|trunk v2.1 trunk|alice     WW11.3 15:00   Release 2.1\n
CASES

make_imported_repo "$work/imported"
cd "$work/imported/checkout"
run_tagspan trunk v1.0 v1.1
expect "import --git: annotated tags on trunk" 0 \
  'alice@example.comWW09.2 11:00Release 1.1
carol@example.comWW09.0 11:00Fix the importer
bob@example.comWW08.6 10:00Release 1.0
'
run_tagspan side side-1 side-1
expect "import --git: an annotated tag on a side branch" 0 \
  'dave@example.comWW09.1 11:00Side work
'
# fossil 2.21 escapes only \b \f \n \r \t in its JSON strings and writes
# other control characters raw: a coloured log pasted into a comment must
# neither stop the run nor lose a byte.
(
  set -e
  new_checkout "$work/raw" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 $'Fix \e[31mred\e[0m output\a\x01' \
    --tag r1
)
cd "$work/raw/checkout"
run_tagspan trunk r1 r1
expect "control characters that fossil writes raw" 0 \
  $'alice     WW13.2 10:00   Fix \e[31mred\e[0m output\a\x01\n'

cd "$work/checkout"

# The time label follows TZ, including zones off the whole hour.
TZ=IST-5:30 run_tagspan feature v1.0 v1.1
expect "India" 0 'carol     WW02.3 16:30   Feature work
'
TZ=NPT-5:45 run_tagspan trunk v1.1 v1.1
expect "Nepal" 0 'alice     WW05.3 17:45   Release 1.1
'
TZ=HST10 run_tagspan trunk v1.0 v1.0
expect "Hawaii" 0 'bob       WW02.1 00:30   Start the 1.0 release
'
if [ -e /usr/share/zoneinfo/Pacific/Auckland ]; then
  TZ=Pacific/Auckland run_tagspan trunk v1.1 v1.1
  expect "New Zealand, in summer time" 0 'alice     WW05.4 01:00   Release 1.1
'
fi

# The usage line, for any other count, without starting fossil.
stubs=$work/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\ntouch "%s/fossil-ran"\n' "$work" >"$stubs/fossil"
chmod +x "$stubs/fossil"
for args in "" "trunk" "trunk v1.0" "trunk v1.0 v1.1 extra" "a b c d e"; do
  # shellcheck disable=SC2086
  PATH=$stubs:$PATH run_tagspan $args
  expect "usage with '$args'" 0 'Usage: tagspan branch start-tag end-tag
'
done
[ ! -e "$work/fossil-ran" ] || fail "fossil was started for a usage line"

# Outside a checkout fossil answers with an error document.
cd "$work"
run_tagspan trunk v1.0 v1.1
expect "outside a checkout" 1 "" \
  '^tagspan: fossil answered with an error: FOSSIL-[0-9]+: .*Fossil checkout'

# Standard descriptors closed at start: tagspan holds their slots, so the
# pipe from fossil never takes one, and the report still goes where it
# should.
cd "$work/checkout"
: >"$err_file"
attempt "$TAGSPAN" trunk v1.0 v1.1 <&- >"$out_file" 2>"$err_file"
expect "standard input closed" 0 "$release"
: >"$err_file"
attempt "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>&-
expect "standard error closed" 0 "$release"
: >"$err_file"
attempt "$TAGSPAN" trunk v1.0 v1.1 <&- >"$out_file" 2>&-
expect "standard input and error closed" 0 "$release"
: >"$out_file"
attempt "$TAGSPAN" trunk v1.0 v1.1 <&- >&- 2>"$err_file"
expect "standard input and output closed" 1 "" \
  '^tagspan: cannot write the report: Bad file descriptor$'

# Stored bytes that are not UTF-8. fossil 2.21 writes a byte 0x80-0xBF that
# follows no lead byte raw, and a lead byte that nothing follows as the
# character of that number: a raw 0xE9 is é in the answer, in tags too.
(
  set -e
  new_checkout "$work/bytes" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 $'lone \x8f, caf\xe9 ok' --tag $'t\xe9g'
)
cd "$work/bytes/checkout"
run_tagspan trunk tég tég
expect "bytes that are not UTF-8, as fossil writes them" 0 \
  $'alice     WW13.2 10:00   lone \x8f, café ok\n'
run_tagspan trunk $'t\xe9g' $'t\xe9g'
expect "a tag stored with a raw 0xE9 is named with é" 0 ""

finish
