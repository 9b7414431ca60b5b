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
# A fossil that only leaves a mark that it ran.
stubs=$work/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\ntouch "%s/fossil-ran"\n' "$work" >"$stubs/fossil"
chmod +x "$stubs/fossil"
# Under wine (tests/windows_test.sh) tagspan.exe and fossil.exe run; a
# case that cannot apply to Windows says why and is skipped.
windows=${TAGSPAN_WINDOWS:-}
# not_on_windows NAME REASON: true under wine, after saying what is skipped.
not_on_windows() {
  [ -n "$windows" ] || return 1
  echo "skipped on Windows: $1 ($2)"
}
# fossil.exe names a file by its drive, Z: for wine's root folder.
# Arguments reach a Windows program as UTF-16, which cannot carry bytes that
# are not UTF-8: there, repositories holding them are made by this system's
# fossil, whose timeline is fossil.exe's.
raw_bytes_path=${TAGSPAN_RAW_BYTES_FOSSIL:+$TAGSPAN_RAW_BYTES_FOSSIL:}$PATH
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

# fossil reached by another name: a wrapper that runs it by its path (a
# fossil without JSON names itself so in its reply), and bash as /bin/sh
# tracing the command, whose trace comes before fossil's words.
if ! not_on_windows "fossil run by a wrapper" "tagspan.exe starts fossil.exe itself"; then
  mkdir -p "$work/wrapper"
  printf '#!/bin/sh\nexec "%s" "$@"\n' "$(command -v fossil)" >"$work/wrapper/fossil"
  chmod +x "$work/wrapper/fossil"
  PATH=$work/wrapper:$PATH run_tagspan trunk v1.0 v1.1
  expect "fossil run by its path from a wrapper" 0 "$release"
  if unshare -m bash -c 'mount --bind /usr/bin/bash /bin/sh' 2>/dev/null; then
    attempt unshare -m bash -c 'mount --bind /usr/bin/bash /bin/sh &&
      exec env SHELLOPTS=xtrace "$0" trunk v1.0 v1.1' "$TAGSPAN" >"$out_file" 2>"$err_file"
    expect "bash as /bin/sh tracing the command" 0 "$release" \
      '^\+ exec fossil json timeline checkin -n 0$'
  else
    echo "skipped: bash as /bin/sh tracing the command (unshare -m with mount --bind cannot run here)"
  fi
fi

# short_uuid COMMENT: the ten digits that fossil shows of the hash of the
# check-in with the one-line COMMENT. Every fossil tested has this line form
# ("HH:MM:SS [digits] *MARK* comment (user: ..."); 2.12 has no -F.
short_uuid() {
  fossil timeline -t ci -n 0 -W 0 |
    awk -v c="$1 (user: " 'substr($0, 9, 2) == " [" {
      rest = substr($0, 23)
      sub(/^(\*[A-Z]+\* )*/, "", rest)
      if (index(rest, c) == 1) print substr($0, 11, 10)
    }'
}

# The window, on real fossil output; a note on standard error wherever it
# did not open or close.
v10=$(short_uuid "Start the 1.0 release")
run_case "trunk window skips the feature branch between the tags" 0 \
  "$release" "" trunk v1.0 v1.1
run_case "both tags on one check-in give one row" 0 \
  'carol     WW02.3 11:00   Feature work
' "" feature v1.0 v1.1
run_case "a missing end tag runs to the newest check-in" 0 "$after$release" \
  "tagspan: no check-in of the branch 'trunk' carries the end tag 'no-such-tag', so the report runs to its newest check-in
" trunk v1.0 no-such-tag
run_case "an end tag before the start tag gives nothing" 0 "" \
  "tagspan: the end tag 'v1.0' is on check-in $v10 of the branch 'trunk', older than the first one that carries the start tag 'v1.1', so the window closed before it opened and the report is empty
" trunk v1.1 v1.0
run_case "equal tags give the start check-in alone" 0 \
  'bob       WW02.1 10:30   Start the 1.0 release
' "" trunk v1.0 v1.0
run_case "a branch named like the tag never opens the window" 0 "" \
  "tagspan: no check-in of the branch 'v2.0' carries the start tag 'v2.0', so the report is empty; a branch's own name never opens the window
" v2.0 v2.0 v2.0
run_case "names are compared exactly" 0 "" \
  "tagspan: no check-in is on the branch 'Trunk', so the report is empty; did you mean 'trunk'?
" Trunk v1.0 v1.1
run_case "empty arguments are accepted" 0 "" \
  "tagspan: no check-in is on the branch '', so the report is empty
" "" "" ""
run_case "dashes are ordinary arguments" 0 "" \
  "tagspan: no check-in is on the branch '-h', so the report is empty
" -h --help -v

# Release workflows. Each expected report is what `fossil timeline -t ci -b
# BRANCH` shows between the two tags, checked by hand. Made by fossil 2.21,
# the repository lists the tags of Release 1.0 as ["v1.0","trunk"], of
# Release 1.1 as ["release","v1.1","trunk"], of Release 2.0 as
# ["v2.0","trunk","stable"], of Release 2.1 as ["trunk","stable","v2.1"], of
# the moved check-in as ["idea","attic"]; made by 2.25, each alphabetically.
make_release_repo "$work/releases"
cd "$work/releases/checkout"
while IFS='|' read -r name args rows note; do
  # shellcheck disable=SC2086
  run_tagspan $args
  printf -v rows '%b' "$rows"
  expect_exact "$name" 0 "$rows" "${note:+tagspan: $note$'\n'}"
done <<'CASES'
tags given at commit time open and close the window|trunk v1.0 v1.1|alice     WW09.5 12:00   Release 1.1\ncarol     WW09.2 11:00   Fix the parser\nbob       WW09.1 10:00   Release 1.0\n
two tags at one commit; the feature's v2.0 closes nothing|trunk release v2.0|alice     WW10.5 12:00   Release 2.0\ncarol     WW10.3 11:00   Harden the reader\nbob       WW10.2 10:00   After 1.1\nalice     WW09.5 12:00   Release 1.1\n
a feature branch made at commit time with trunk's tag names has its own window|feature v1.1 v2.0|dave      WW10.1 09:00   Finish the feature\ndave      WW09.6 09:00   Start the feature\n
a propagated tag puts the branch in the middle|trunk stable v2.1|alice     WW11.3 15:00   Release 2.1\nbob       WW11.1 14:00   Fix after 2.0\nalice     WW10.5 12:00   Release 2.0\ncarol     WW10.3 11:00   Harden the reader\nbob       WW10.2 10:00   After 1.1\n
a check-in moved off trunk by amend --branch leaves its window|trunk v2.0 v2.1|alice     WW11.3 15:00   Release 2.1\nbob       WW11.1 14:00   Fix after 2.0\nalice     WW10.5 12:00   Release 2.0\n
the moved check-in is on its new branch|attic idea idea|erin      WW10.6 13:00   Try an idea\n
the moved check-in's tag opens nothing on trunk|trunk idea v2.1||no check-in of the branch 'trunk' carries the start tag 'idea', so the report is empty; 'idea' is on a check-in of another branch (tagged 'attic')
amend --branch drops the propagated tag from the moved check-in|attic stable idea||no check-in of the branch 'attic' carries the start tag 'stable', so the report is empty; 'stable' is on check-ins of other branches (tagged 'trunk')
the branch name never opens the window|trunk trunk v2.1||no check-in of the branch 'trunk' carries the start tag 'trunk', so the report is empty; a branch's own name never opens the window
the branch name never closes the window|trunk v2.1 trunk|alice     WW11.3 15:00   Release 2.1\n|no check-in of the branch 'trunk' carries the end tag 'trunk', so the report runs to its newest check-in; a branch's own name never closes the window
CASES
# A branch's one check-in carries its tags as often as its branch. A
# repository made by fossil 2.21 lists them as ["zeta","alpha","beta"], one
# made by 2.25 as ["alpha","beta","zeta"]: the note is the same.
(
  set -e
  export USER=admin
  commit_as dave 2024-03-21T10:00:00 "Spike the cache" --branch zeta \
    --tag beta --tag alpha
  fossil update trunk >/dev/null 2>&1
)
run_case "of equally common tags, the note names the first by name" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'beta', so the report is empty; 'beta' is on a check-in of another branch (tagged 'alpha')
" trunk beta v2.1

make_imported_repo "$work/imported"
cd "$work/imported/checkout"
# fossil 2.12 writes two lines of warning before every answer here; they
# reach standard error.
warned=
if [ "$(fossil tag list 2>/dev/null | head -n 1)" = \
  'WARNING: The repository database has been replaced by a clone.' ]; then
  warned='^WARNING: The repository database has been replaced by a clone\.'
fi
while IFS='|' read -r name args rows; do
  # shellcheck disable=SC2086
  run_tagspan $args
  printf -v rows '%b' "$rows"
  expect "$name" 0 "$rows" "$warned"
done <<'CASES'
import --git: annotated tags on trunk|trunk v1.0 v1.1|alice@example.comWW09.2 11:00Release 1.1\ncarol@example.comWW09.0 11:00Fix the importer\nbob@example.comWW08.6 10:00Release 1.0\n
import --git: an annotated tag on a side branch|side side-1 side-1|dave@example.comWW09.1 11:00Side work\n
CASES
# fossil 2.12 writes two lines of warning to standard output before every
# answer in a repository made by "fossil import"; they reach standard error
# as they are, and the report is read from the JSON after them.
fossil_212=${TAGSPAN_FOSSIL_VERSIONS:-$here/../../shared/fossil}/2.12
if not_on_windows "fossil 2.12's warning before the answer" "tagspan.exe runs the fossil.exe of the Windows PATH"; then
  :
elif [ -x "$fossil_212/fossil" ]; then
  fossil_212=$(realpath "$fossil_212")
  PATH=$fossil_212:$PATH make_imported_repo "$work/imported-2.12"
  cd "$work/imported-2.12/checkout"
  PATH=$fossil_212:$PATH run_tagspan trunk v1.0 v1.1
  expect_exact "fossil 2.12's warning before the answer" 0 \
    'alice@example.comWW09.2 11:00Release 1.1
carol@example.comWW09.0 11:00Fix the importer
bob@example.comWW08.6 10:00Release 1.0
' 'WARNING: The repository database has been replaced by a clone.
Bisect history and undo have been lost.
'
else
  echo "skipped: fossil 2.12's warning before the answer (no 2.12 in TAGSPAN_FOSSIL_VERSIONS or ../shared/fossil beside the project)"
fi
# The ways a team's report goes wrong: the exact output, note and status of
# each. Made by fossil 2.21, it lists the tags of "Rework the layout"
# (tagged "rc,1" and " lead") as ["trunk","rc","1","lead"], and of "Split the
# release" (branch "rel,2") as ["rel","2"]; made by 2.25, the first as
# ["lead","rc","1","trunk"].
make_team_repo "$work/team"
cd "$work/team/checkout"
r10=$(short_uuid "Release 1.0")
trunk_window='alice     WW18.5 12:00   Release 1.1
carol     WW17.5 11:00   Fix the reader
bob       WW17.4 10:00   Release 1.0
'
maint_window='dave      WW18.4 09:00   Release 1.0.2
dave      WW18.3 09:00   Backport the layout fix
dave      WW18.2 09:00   Release 1.0.1
'
to_newest="bob       WW19.1 10:00   Rework the layout
$trunk_window"
comma="contains a comma, and fossil's JSON timeline splits names at commas, so no check-in can match it; use a name without commas"
space="starts with white space, which fossil's JSON timeline drops from names, so no check-in can match it; use a name without leading white space"
run_case "a window that opens and closes writes nothing to stderr" 0 \
  "$trunk_window" "" trunk v1.0 v1.1
run_case "a typo in the branch" 0 "" \
  "tagspan: no check-in is on the branch 'trunkk', so the report is empty; did you mean 'trunk'?
" trunkk v1.0 v1.1
run_case "the branch in the wrong case" 0 "" \
  "tagspan: no check-in is on the branch 'TRUNK', so the report is empty; did you mean 'trunk'?
" TRUNK v1.0 v1.1
run_case "a branch that is nowhere near a name" 0 "" \
  "tagspan: no check-in is on the branch 'nosuch', so the report is empty
" nosuch v1.0 v1.1
run_case "a typo in the start tag" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'v1.O', so the report is empty; did you mean 'v1.0'?
" trunk v1.O v1.1
run_case "a start tag as close to two tags" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'v1.x', so the report is empty; did you mean 'v1.0' or 'v1.1'?
" trunk v1.x v1.2
run_case "a typo in the end tag runs to the newest check-in" 0 "$to_newest" \
  "tagspan: no check-in of the branch 'trunk' carries the end tag 'v1.2', so the report runs to its newest check-in; did you mean 'v1.1'?
" trunk v1.0 v1.2
run_case "an empty end tag asks for the newest check-in, and says so" 0 \
  "$maint_window" \
  "tagspan: no check-in of the branch 'maint-1.0' carries the end tag '', so the report runs to its newest check-in
" maint-1.0 v1.0.1 ""
run_case "swapped tags" 0 "" \
  "tagspan: the end tag 'v1.0' is on check-in $r10 of the branch 'trunk', older than the first one that carries the start tag 'v1.1', so the window closed before it opened and the report is empty
" trunk v1.1 v1.0
run_case "a recurring end tag closes the window before it opens" 0 "" \
  "tagspan: the end tag 'deployed' is on check-in $r10 of the branch 'trunk', older than the first one that carries the start tag 'v1.1', so the window closed before it opened and the report is empty
" trunk v1.1 deployed
run_case "a branch forked from a tagged release does not carry its tag" 0 "" \
  "tagspan: no check-in of the branch 'maint-1.0' carries the start tag 'v1.0', so the report is empty; 'v1.0' is on a check-in of another branch (tagged 'trunk')
" maint-1.0 v1.0 v1.0.2
run_case "a recurring tag on another branch" 0 "" \
  "tagspan: no check-in of the branch 'maint-1.0' carries the start tag 'deployed', so the report is empty; 'deployed' is on check-ins of other branches (tagged 'trunk')
" maint-1.0 deployed v1.0.2
run_case "the forked branch's own tags" 0 "$maint_window" "" \
  maint-1.0 v1.0.1 v1.0.2
run_case "an end tag on another branch says where it is" 0 "$to_newest" \
  "tagspan: no check-in of the branch 'trunk' carries the end tag 'v1.0.2', so the report runs to its newest check-in; 'v1.0.2' is on a check-in of another branch (tagged 'maint-1.0')
" trunk v1.0 v1.0.2
# fossil's internal names of tags, which `fossil tag list --raw` shows.
checks=$((checks + 1))
fossil tag list --raw | tr -d '\r' | grep -qx sym-trunk ||
  fail "fossil tag list --raw does not show sym-trunk"
run_case "fossil's internal name of the trunk tag" 0 "" \
  "tagspan: no check-in is on the branch 'sym-trunk', so the report is empty; did you mean 'trunk' ('sym-trunk' is fossil's internal name of the tag)?
" sym-trunk v1.0 v1.1
run_case "fossil's internal name of a branch's tag" 0 "" \
  "tagspan: no check-in is on the branch 'sym-maint-1.0', so the report is empty; did you mean 'maint-1.0' ('sym-maint-1.0' is fossil's internal name of the tag)?
" sym-maint-1.0 v1.0.1 v1.0.2
run_case "the branch and the start tag swapped" 0 \
  'bob       WW17.4 10:00   Release 1.0
' "tagspan: no check-in of the branch 'v1.0' carries the end tag 'v1.1', so the report runs to its newest check-in; the arguments look swapped: 'v1.0' is on 1 check-in and 'trunk' on 6, and the order 'trunk' 'v1.0' 'v1.1' would match
" v1.0 trunk v1.1
run_case "a maintenance branch and its tag swapped" 0 \
  'dave      WW18.2 09:00   Release 1.0.1
' "tagspan: no check-in of the branch 'v1.0.1' carries the end tag 'v1.0.2', so the report runs to its newest check-in; the arguments look swapped: 'v1.0.1' is on 1 check-in and 'maint-1.0' on 4, and the order 'maint-1.0' 'v1.0.1' 'v1.0.2' would match
" v1.0.1 maint-1.0 v1.0.2
run_case "a branch with a comma is refused" 1 "" \
  "tagspan: the branch 'rel,2' $comma
" 'rel,2' v1.0 v1.1
run_case "a start tag with a comma is refused" 1 "" \
  "tagspan: the start tag 'rc,1' $comma
" trunk 'rc,1' v1.1
run_case "an end tag with a leading space is refused" 1 "" \
  "tagspan: the end tag ' lead' $space
" trunk v1.1 ' lead'
# A line feed in a name shows as \n: the message stays one line.
for white in $'\t' $'\n' $'\v' $'\f' $'\r'; do
  run_case "a start tag after fossil's white space ${white@Q} is refused" 1 "" \
    "tagspan: the start tag '${white//$'\n'/\\n}lead' $space
" trunk "${white}lead" v1.1
done
run_case "a refusal names the first argument it refuses" 1 "" \
  "tagspan: the start tag ' a' $space
" trunk ' a' 'b,c'
run_case "white space inside a name is no reason to refuse" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'a b', so the report is empty
" trunk 'a b' 'c '
run_case "the pieces of a name with a comma match, as fossil lists them" 0 \
  'carol     WW19.2 11:00   Split the release
' "" rel 2 2
run_case "names with spaces, dashes and non-ASCII" 0 \
  'erin      WW19.4 13:00   Größere Puffer
erin      WW19.3 13:00   Überarbeitung der Ausgabe
' "" 'Überarbeitung 2' -rc1 'größe 1'
run_case "a non-ASCII branch in the wrong case" 0 "" \
  "tagspan: no check-in is on the branch 'überarbeitung 2', so the report is empty; did you mean 'Überarbeitung 2'?
" 'überarbeitung 2' -rc1 'größe 1'
run_case "a non-ASCII end tag two edits away" 0 \
  'erin      WW19.4 13:00   Größere Puffer
erin      WW19.3 13:00   Überarbeitung der Ausgabe
' "tagspan: no check-in of the branch 'Überarbeitung 2' carries the end tag 'grösse 1', so the report runs to its newest check-in; did you mean 'größe 1'?
" 'Überarbeitung 2' -rc1 'grösse 1'
# fossil carries a line feed inside a tag; a note that names one, given or
# suggested, stays one line.
(
  set -e
  new_checkout "$work/lines" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 "Release 1.0"
  fossil tag add $'v1\nfinal' current >/dev/null
)
cd "$work/lines/checkout"
run_case "a line feed in a name shows as \\n in a note" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'v1\\nfinale', so the report is empty; did you mean 'v1\\nfinal'?
" trunk $'v1\nfinale' v2
# A tag typed in another Unicode normalization form looks the same; fossil
# compares bytes (its timeline finds no check-in by the other form), and so
# does tagspan, but the note says what differs.
(
  set -e
  new_checkout "$work/forms" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 "Release 1.0" --tag $'caf\xc3\xa9'
  commit_as alice 2024-04-03T10:00:00 "Release 1.1" --tag $'nai\xcc\x88ve'
)
cd "$work/forms/checkout"
cafe_nfc=$'caf\xc3\xa9' cafe_nfd=$'cafe\xcc\x81'
naive_nfc=$'na\xc3\xafve' naive_nfd=$'nai\xcc\x88ve'
checks=$((checks + 1))
! fossil timeline "$cafe_nfd" -n 1 >/dev/null 2>&1 ||
  fail "fossil finds a tag by another normalization form"
run_case "a tag typed decomposed, stored composed" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag '$cafe_nfd', so the report is empty; did you mean '$cafe_nfc' (the same text in another Unicode form: U+00E9 where the name given has U+0065 U+0301)?
" trunk "$cafe_nfd" "$naive_nfd"
run_case "a tag typed composed, stored decomposed" 0 \
  'alice     WW13.3 10:00   Release 1.1
alice     WW13.2 10:00   Release 1.0
' "tagspan: no check-in of the branch 'trunk' carries the end tag '$naive_nfc', so the report runs to its newest check-in; did you mean '$naive_nfd' (the same text in another Unicode form: U+0069 U+0308 where the name given has U+00EF)?
" trunk "$cafe_nfc" "$naive_nfc"
cd "$work/team/checkout"
# A branch's name given as a tag: its check-ins' own tags are no branches.
run_case "the end tag is another branch's name" 0 \
  'bob       WW19.1 10:00   Rework the layout
alice     WW18.5 12:00   Release 1.1
carol     WW17.5 11:00   Fix the reader
bob       WW17.4 10:00   Release 1.0
' "tagspan: no check-in of the branch 'trunk' carries the end tag 'maint-1.0', so the report runs to its newest check-in; 'maint-1.0' is another branch's name, not a tag on a check-in of this one
" trunk v1.0 maint-1.0
run_case "the start tag is another branch's name" 0 "" \
  "tagspan: no check-in of the branch 'maint-1.0' carries the start tag 'trunk', so the report is empty; 'trunk' is another branch's name, not a tag on a check-in of this one
" maint-1.0 trunk v1.0.2

# Each example of the man page, run on this repository, prints what the page
# shows: its report lines as they are, its note joined back into one line.
python3 - "$here/../doc/tagspan.1.in" "$work/example" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
section = page.split(".SH EXAMPLES", 1)[1].split("\n.SH ", 1)[0]
words = {"\\-": "-", "\\(aq": "'", "\\(dq": '"', "\\e": "\\"}
for i, block in enumerate(re.findall(r"\.nf\n(.*?)\n\.fi", section, re.S)):
    for roff, text in words.items():
        block = block.replace(roff, text)
    lines = block.split("\n")
    assert lines[0].startswith("$ "), lines[0]
    notes = [n for n, line in enumerate(lines) if line.startswith("tagspan: ")]
    end = notes[0] if notes else len(lines)
    report, note = lines[1:end], lines[end:]
    for name, text in (("cmd", lines[0][2:] + "\n"),
                       ("out", "".join(line + "\n" for line in report)),
                       ("err", " ".join(note) + "\n" if note else "")):
        with open("%s.%d.%s" % (sys.argv[2], i, name), "w") as f:
            f.write(text)
PY
tagspan() { "$TAGSPAN" "$@"; }
examples=0
for cmd in "$work"/example.*.cmd; do
  examples=$((examples + 1))
  if grep -q 'TZ=[^ ]*/' "$cmd" &&
    not_on_windows "man page example: $(cat "$cmd")" "Windows reads no zone names in TZ"; then
    continue
  fi
  attempt eval "$(cat "$cmd")" >"$out_file" 2>"$err_file"
  want_out=$(cat "${cmd%cmd}out"; echo x) want_err=$(cat "${cmd%cmd}err"; echo x)
  expect_exact "man page example: $(cat "$cmd")" 0 "${want_out%x}" "${want_err%x}"
done
[ "$examples" -ge 4 ] || fail "only $examples examples found in the man page"
# A refused name never reaches fossil.
PATH=$stubs:$PATH run_tagspan 'rel,2' v1.0 v1.1
[ ! -e "$work/fossil-ran" ] || fail "fossil was started for a refused name"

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
if not_on_windows "New Zealand, in summer time" "Windows reads no zone names in TZ"; then
  :
elif [ -e /usr/share/zoneinfo/Pacific/Auckland ]; then
  TZ=Pacific/Auckland run_tagspan trunk v1.1 v1.1
  expect "New Zealand, in summer time" 0 'alice     WW05.4 01:00   Release 1.1
'
fi

# The walk follows fossil's time order, not ancestry, and the label has no
# zone: the cases that the man page shows.
make_skewed_repo "$work/skewed"
cd "$work/skewed/checkout"
slow=$(short_uuid "Fix from a slow clock")
run_case "a check-in from a slow clock falls outside the window" 0 \
  'alice     WW18.1 10:00   Release 1.1
bob       WW17.5 10:00   Fix the reader
alice     WW17.4 10:00   Release 1.0
' "" trunk v1.0 v1.1
run_case "an end tag from a slow clock closes the window before it opens" 0 "" \
  "tagspan: the end tag 'v1.0.1' is on check-in $slow of the branch 'trunk', older than the first one that carries the start tag 'v1.0', so the window closed before it opened and the report is empty
" trunk v1.0 v1.0.1
# Berlin's zone, written out so that it needs no time zone database.
TZ=CET-1CEST,M3.5.0,M10.5.0/3 run_tagspan trunk v1.1 v2.0
expect "the hour that repeats when summer time ends shows twice alike" 0 \
  'dave      WW43.0 02:30   Deploy at 02:30 winter time
dave      WW43.0 02:30   Deploy at 02:30 summer time
alice     WW18.1 12:00   Release 1.1
'
USER=admin fossil amend "$slow" --date "2024-05-03 11:00:00" >/dev/null
run_case "amend --date puts the check-in back in its place" 0 \
  'carol     WW17.5 11:00   Fix from a slow clock
bob       WW17.5 10:00   Fix the reader
alice     WW17.4 10:00   Release 1.0
' "" trunk v1.0 v1.0.1
cd "$work/checkout"

# The usage line, for any other count, without starting fossil; there are
# no options (the downloads name the version instead).
for args in "" "trunk" "trunk v1.0" "trunk v1.0 v1.1 extra" "a b c d e" --version --help; do
  # shellcheck disable=SC2086
  PATH=$stubs:$PATH run_tagspan $args
  expect "usage with '$args'" 0 'Usage: tagspan branch start-tag end-tag
'
done
[ ! -e "$work/fossil-ran" ] || fail "fossil was started for a usage line"

# Outside a checkout fossil answers with an error document. A fossil
# without JSON fails as it reads the repository, and the line says so with
# its words and the same hint.
cd "$work"
failed='fossil answered with an error: FOSSIL-[0-9]+'
if [[ $(fossil json version 2>&1) == *"unknown command: json"* ]]; then
  failed='fossil could not read the timeline from the repository'
fi
failed_at() { # failed_at CODE: how the message of fossil's error begins
  if [[ $failed == *FOSSIL* ]]; then
    echo "fossil answered with an error: $1"
  else
    echo "$failed"
  fi
}
# said_re CODE TEXT: the regular expression of how the message quotes
# fossil's error: its code and text, or, without JSON, fossil's last line.
said_re() {
  if [[ $failed == *FOSSIL* ]]; then
    echo "fossil answered with an error: $1: $2"
  else
    echo "$failed: .*"
  fi
}
# Outside a checkout both ways say so in one short line, fossil's words
# after it as its own.
no_repository='(fossil said: use --repository or -R to specify the repository database)'
run_tagspan trunk v1.0 v1.1
expect_exact "outside a checkout" 1 "" "tagspan: not in a Fossil checkout: run tagspan inside one $no_repository
"

# fossil's own errors, each with the hint for its cause. Inside a checkout
# without HOME or FOSSIL_HOME, fossil finds no repository either.
cd "$work/checkout"
if ! not_on_windows "inside a checkout without HOME" "fossil.exe finds its home through LOCALAPPDATA"; then
  attempt env -u HOME -u FOSSIL_HOME "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
  expect_exact "inside a checkout without HOME" 1 "" "tagspan: fossil could not open the repository of this checkout: another process may have it locked, or fossil needs HOME or FOSSIL_HOME set; run tagspan again when no other fossil uses it $no_repository
"
fi
# A repository another process holds locked: fossil 2.21 and later wait 15
# seconds, then call it not a valid repository; older ones give up at once
# with FOSSIL-1103 (the version test runs this with each).
before_221=
if fossil version | grep -qE 'version 2\.(1[0-9]|20) '; then before_221=yes; fi
if not_on_windows "a repository locked by another process" "a lock of Linux's SQLite is not one that fossil.exe sees under wine"; then
  :
else
attempt python3 -c 'import sqlite3, subprocess, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
sys.exit(subprocess.run(sys.argv[2:]).returncode)' \
  "$work/repo.fossil" "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
if [ -z "$before_221" ]; then
  expect_exact "a repository locked by another process" 1 "" "tagspan: $(failed_at FOSSIL-4103): not a valid repository: $work/repo.fossil (it exited with status 1); another process has the repository locked: run tagspan again when it is done
"
else
  expect "a repository locked by another process" 1 "" \
    "^tagspan: fossil answered with an error: FOSSIL-1103: database is locked: .* \\(it exited with status 1\\); another process has the repository locked: run tagspan again when it is done\$"
fi
fi
# fossil 2.12 to 2.17 give up on a lock at once, and write their error
# twice; the first is read.
fossil_217=${TAGSPAN_FOSSIL_VERSIONS:-$here/../../shared/fossil}/2.17
if not_on_windows "a locked repository, with fossil 2.17" "tagspan.exe runs the fossil.exe of the Windows PATH"; then
  :
elif [ -x "$fossil_217/fossil" ]; then
  attempt env PATH="$(realpath "$fossil_217"):$PATH" python3 -c 'import sqlite3, subprocess, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
sys.exit(subprocess.run(sys.argv[2:]).returncode)' \
    "$work/repo.fossil" "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
  expect "a locked repository, with fossil 2.17" 1 "" \
    "^tagspan: fossil answered with an error: FOSSIL-1103: database is locked: .* \\(it exited with status 1\\); another process has the repository locked: run tagspan again when it is done\$"
else
  echo "skipped: a locked repository with fossil 2.17 (no 2.17 in TAGSPAN_FOSSIL_VERSIONS or ../shared/fossil beside the project)"
fi
# A damaged repository.
cp "$work/repo.fossil" "$work/repo.saved"
printf 'not a database at all' | dd of="$work/repo.fossil" conv=notrunc status=none
run_tagspan trunk v1.0 v1.1
damaged_hint="the repository of this checkout is damaged: fossil finds no database in it; restore it from a backup or a clone"
if [ -z "$before_221" ]; then
  expect_exact "a damaged repository" 1 "" "tagspan: $(failed_at FOSSIL-4103): not a valid repository: ${windows:+Z:}$work/repo.fossil (it exited with status 1); $damaged_hint
"
else
  expect "a damaged repository" 1 "" \
    "^tagspan: fossil answered with an error: FOSSIL-1103: file is not a database: .* \\(it exited with status 1\\); $damaged_hint\$"
fi
mv "$work/repo.saved" "$work/repo.fossil"
# The hints follow fossil's own words. The repository file replaced by
# another repository: fossil ends its text with a line feed (2.25 and later
# go on over lines), and the message is still one line.
(
  set -e
  export USER=admin
  mkdir "$work/other"
  cd "$work/other"
  fossil init "$work/other/other.fossil" >/dev/null
)
cp "$work/repo.fossil" "$work/repo.saved"
cp "$work/other/other.fossil" "$work/repo.fossil"
run_tagspan trunk v1.0 v1.1
expect "a repository replaced by another" 1 "" \
  "^tagspan: $(said_re FOSSIL-1103 'Unresolved RID values: [0-9]+(\\n[^(]*)?') \\(it exited with status 1\\); the checkout does not match its repository file, which another repository seems to have replaced: put back the repository this checkout was opened from, or make a new checkout of this one with fossil open\$"
[[ $err != *'\n ('* ]] || fail "a repository replaced by another: a line feed before the status" "$err"
# The repository file gone: the hint names it, not HOME.
rm "$work/repo.fossil"
run_tagspan trunk v1.0 v1.1
repo_named="${windows:+Z:}$work/(checkout/\\.\\./)?repo\\.fossil"
expect "a repository file that is gone" 1 "" \
  "^tagspan: $(said_re FOSSIL-4102 "repository does not exist or is in an unreadable directory: $repo_named") \\(it exited with status 1\\); the repository file of this checkout, $repo_named, is missing or cannot be read: put it back \\(from a backup, or with fossil clone\\), or make a new checkout of another repository with fossil open\$"
mv "$work/repo.saved" "$work/repo.fossil"
# The current directory deleted under tagspan's feet; the shell says so
# first. (fossil 2.12 then aborts.)
if ! not_on_windows "a current directory that is gone" "wine starts a program whose folder is gone in the Windows folder"; then
  mkdir "$work/gone"
  attempt bash -c 'cd "$1" && rmdir "$1" && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" "$work/gone" >"$out_file" 2>"$err_file"
  if [[ $failed == *FOSSIL* ]]; then
    expect "a current directory that is gone" 1 "" \
      "tagspan: fossil answered with an error: FOSSIL-1103: cannot find current working directory; No such file or directory \\(.*\\); the current directory is gone \\(deleted or moved away\\): change to the checkout again and run tagspan there\$"
  else
    # The shell's words come before fossil's reply that it has no JSON:
    # they reach the user, and the repository is read the other way.
    expect "a current directory that is gone, with a fossil without JSON" 1 "" \
      "^tagspan: fossil could not read the timeline from the repository: cannot find current working directory; No such file or directory \\(.*\\); the current directory is gone \\(deleted or moved away\\): change to the checkout again and run tagspan there\$"
  fi
fi
# A repository in WAL mode where it cannot be written: SQLite cannot make
# its -wal file, and says so among fossil's warnings. A read-only bind
# mount, in a mount namespace of its own, needs root.
(
  set -e
  new_checkout "$work/wal" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 "In WAL mode" --tag w1
)
python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute("PRAGMA journal_mode=WAL")' "$work/wal/repo.fossil"
mkdir "$work/wal-ro"
if not_on_windows "a repository in WAL mode on a read-only mount" "wine cannot start in a folder of another mount namespace"; then
  :
elif unshare -m bash -c 'mount --bind "$1" "$2" && mount -o remount,bind,ro "$2"' \
  _ "$work/wal" "$work/wal-ro" 2>/dev/null; then
  attempt unshare -m bash -c 'mount --bind "$1" "$2" && mount -o remount,bind,ro "$2" &&
    cd "$2/checkout" && exec "$0" trunk w1 w1' "$TAGSPAN" "$work/wal" "$work/wal-ro" >"$out_file" 2>"$err_file"
  ro_repo="$work/wal-ro/(checkout/\\.\\./)?repo\\.fossil"
  expect "a repository in WAL mode on a read-only mount" 1 "" \
    "^tagspan: $(said_re 'FOSSIL-(4103|1103)' '.*') \\(it exited with status 1\\); the database $ro_repo is in WAL mode, which SQLite cannot read without making $ro_repo-wal beside it: its folder is read-only, or this user may not write there; make it writable, or take the database out of WAL mode where it can be written \\(fossil sql \"PRAGMA journal_mode=DELETE\"\\)\$"
else
  echo "skipped: a repository in WAL mode on a read-only mount (no mount namespace: needs root)"
fi
# fossil's own failure, whose text quotes its SQL over many lines: with a
# timeline too large for SQLite's memory and no descriptor left for the
# temporary file, the message is still one line.
if ! not_on_windows "fossil's own failure over many lines" "ulimit -n does not reach fossil.exe under wine"; then
  bash "$here/../bench/make_real_repo.sh" 16000 "$work/large" >/dev/null
  cd "$work/large/checkout"
  attempt bash -c 'for fd in /proc/self/fd/*; do
      fd=${fd##*/}; [ "$fd" -le 2 ] || eval "exec $fd>&-"
    done
    ulimit -n 6 && exec "$0" trunk v1 v2' "$TAGSPAN" >"$out_file" 2>"$err_file"
  if [[ $failed == *FOSSIL* ]]; then
    expect "fossil's own failure over many lines" 1 "" \
      '^tagspan: fossil answered with an error: FOSSIL-1103: unable to open database file: \{INSERT OR IGNORE INTO json_timeline SELECT\\n  NULL,\\n  blob\.rid,\\n.* \(it exited with status 1\); fossil itself failed: most often its disk is full \(TMPDIR.s too\), or it has no file descriptors \(ulimit -n\) or memory \(ulimit -v\) left$'
    [ "$(printf '%s' "$err" | wc -l)" = 1 ] || fail "fossil's own failure: more than one line" "$err"
  else
    # No descriptor is left for a pipe from fossil's standard error, which
    # it then writes to tagspan's: its words stay, and tagspan, which cannot
    # read that it has no JSON, says that it could not hear it.
    expect "no descriptor left, with a fossil without JSON" 1 "" \
      '^fossil: unknown command: json$'
    expect "no descriptor left: tagspan could not hear fossil" 1 "" \
      '^tagspan: fossil printed no JSON \(it exited with status 1\); tagspan could not hear what fossil said, which is above, if anything: no file descriptor was left for its standard error; raise the limit on open files \(ulimit -n\) and run tagspan again$'
  fi
  # Under a limit on memory that fossil, reading this timeline, runs into,
  # it may end with status 1 and not a word: the hint names the limit.
  # A sanitizer build cannot start under such a limit.
  if not_under_qemu "fossil silent under a limit on memory" "qemu itself needs address space under ulimit -v and aborts"; then
    :
  else
    silent=
    if (ulimit -v 500000 && "$TAGSPAN" >/dev/null 2>&1); then
      for ((limit = 16000; limit <= 64000; limit += 2000)); do
        attempt bash -c 'ulimit -v "$1" && exec fossil json timeline checkin -n 0' _ "$limit" >"$out_file" 2>"$err_file"
        if [ "$status" = 1 ] && [ ! -s "$out_file" ] && [ -z "$err" ]; then
          silent=$limit
          break
        fi
      done
    fi
    if [ -n "$silent" ]; then
      attempt bash -c 'ulimit -v "$1" && exec "$0" trunk v1 v2' "$TAGSPAN" "$silent" >"$out_file" 2>"$err_file"
      expect_exact "fossil silent under a limit on memory" 1 "" "tagspan: fossil printed no JSON (it exited with status 1); a limit on memory is in force (ulimit -v $silent), which fossil may have run into: raise it and run tagspan again
"
    else
      echo "skipped: no limit on memory under which fossil ends without a word"
    fi
  fi
fi

# A fossil that is installed but cannot start: under a limit on memory that
# tagspan fits in but fossil's loader does not, the shell says 127, as for a
# fossil that is missing; the hint says it was found.
if not_on_windows "limits on memory" "ulimit -v limits wine itself, not a Windows program"; then
  :
elif not_under_qemu "limits on memory" "qemu itself needs address space under ulimit -v and aborts"; then
  :
elif (ulimit -v 500000 && "$TAGSPAN" >/dev/null 2>&1); then
  cd "$work/checkout"
  loader_failed=
  for ((limit = 6400; limit < 40000; limit += 128)); do
    attempt bash -c 'ulimit -v "$1" && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" "$limit" >"$out_file" 2>"$err_file"
    # Near the limit tagspan needs, it may run out of memory itself.
    if [ "$status" = 1 ] && printf '%s' "$err" | grep -q '^fossil: error while loading shared libraries' &&
      ! printf '%s' "$err" | grep -q '^tagspan: out of memory'; then
      loader_failed=1
      expect "fossil's loader fails under a limit on memory" 1 "" \
        "^tagspan: fossil printed no JSON \\(it exited with status 127\\); the shell found fossil \\($(command -v fossil)\\) but could not start it; see the message before this one \\(the limit on memory in force, ulimit -v $limit, can be the cause\\)\$"
      break
    fi
  done
  [ -n "$loader_failed" ] || echo "skipped: no limit on memory where tagspan starts and fossil's loader fails"
  # Over the limits where fossil itself runs short, every run ends in the
  # report or in one line of tagspan's, with status 1; never in a signal.
  for ((limit = 12000; limit < 20000; limit += 200)); do
    attempt bash -c 'ulimit -v "$1" && exec "$0" trunk v1.0 v1.1' "$TAGSPAN" "$limit" >"$out_file" 2>"$err_file"
    checks=$((checks + 1))
    last=$(printf '%s' "$err" | tail -n 1)
    case $status in
      0) [ "$out" = "$release" ] || fail "a limit on memory of $limit KB: a wrong report" "$out" ;;
      1) [ -z "$out" ] && [[ $last == "tagspan: "* ]] || fail "a limit on memory of $limit KB: no message of tagspan's" "$err" ;;
      *) fail "a limit on memory of $limit KB: exit status $status" "$err" ;;
    esac
  done
fi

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
if ! not_on_windows "standard input and output closed" "wine gives a Windows program a handle for a closed descriptor"; then
  : >"$out_file"
  attempt "$TAGSPAN" trunk v1.0 v1.1 <&- >&- 2>"$err_file"
  expect "standard input and output closed" 1 "" \
    '^tagspan: cannot write the report: Bad file descriptor$'
fi

# Stored bytes that are not UTF-8. fossil 2.21 writes a byte 0x80-0xBF that
# follows no lead byte raw, and a lead byte that nothing follows as the
# character of that number: a raw 0xE9 is é in the answer, in tags too.
(
  set -e
  PATH=$raw_bytes_path
  new_checkout "$work/bytes" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 $'lone \x8f, caf\xe9 ok' --tag $'t\xe9g'
)
cd "$work/bytes/checkout"
run_tagspan trunk tég tég
expect "bytes that are not UTF-8, as fossil writes them" 0 \
  $'alice     WW13.2 10:00   lone \x8f, café ok\n'
if ! not_on_windows "a tag stored with a raw 0xE9 is named with é" "an argument of bytes that are not UTF-8 cannot reach a Windows program"; then
  run_tagspan trunk $'t\xe9g' $'t\xe9g'
  expect "a tag stored with a raw 0xE9 is named with é" 0 "" \
    "^tagspan: no check-in of the branch 'trunk' carries the start tag 't.g', so the report is empty; did you mean 'tég'\\?\$"
fi

# Stored characters beyond U+10FFFF: fossil 2.21 writes F4 90 80 80 as
# \udc00\udc00, F7 BF BF BF as \udfbf\udfff and FC 84 80 80 80 80 as
# \uffc0\udc00, surrogates that pair with nothing. Each reads as U+FFFD,
# in the window and out of it, and the rest of the repository is unharmed.
(
  set -e
  PATH=$raw_bytes_path
  new_checkout "$work/beyond" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 $'a \xf4\x90\x80\x80 b' --tag r1
  commit_as bob 2024-04-03T10:00:00 $'\xf7\xbf\xbf\xbf and \xfc\x84\x80\x80\x80\x80'
  commit_as carol 2024-04-04T10:00:00 $'side \xf4\x90\x80\x80' --branch side --tag s1
  fossil update trunk >/dev/null 2>&1
  commit_as alice 2024-04-05T10:00:00 "Release" --tag r2
)
cd "$work/beyond/checkout"
fffd=$'\xef\xbf\xbd'
run_tagspan trunk r1 r2
expect "characters beyond U+10FFFF read as U+FFFD" 0 \
  "alice     WW13.5 10:00   Release
bob       WW13.3 10:00   $fffd$fffd and "$'\xef\xbf\x80'"$fffd
alice     WW13.2 10:00   a $fffd$fffd b
"
run_tagspan side s1 s1
expect "and on another branch" 0 "carol     WW13.4 10:00   side $fffd$fffd
"

# A release-notes page: a CGI script under a Fossil server's /ext runs
# tagspan, whose fossil must not take the server's CGI variables for its
# own (it would answer "no such file: json"). fossil limits the memory of
# what it runs there, under which a sanitizer build cannot start.
if not_on_windows "a release-notes page under /ext" "the page is a shell script, which fossil.exe cannot run"; then
  :
elif ! (ulimit -v 500000 && "$TAGSPAN" >/dev/null 2>&1); then
  echo "skipped: a release-notes page under /ext (a sanitizer build cannot start under fossil's limit on memory)"
else
  mkdir "$work/ext"
  cat >"$work/ext/notes" <<CGI
#!/bin/sh
printf 'Content-Type: text/plain\n\n'
cd "$work/checkout" && FOSSIL_HOME="$work" TZ=UTC "$TAGSPAN" trunk v1.0 v1.1 2>&1
CGI
  chmod 755 "$work/ext/notes"
  checks=$((checks + 1))
  page=$(printf 'GET /ext/notes HTTP/1.0\r\nHost: localhost\r\n\r\n' |
    fossil http "$work/repo.fossil" --nojail --extroot "$work/ext" 2>&1 || true)
  for line in 'alice     WW05.3 12:00   Release 1.1' \
    'bob       WW02.1 10:30   Start the 1.0 release'; do
    case $page in
      *"$line"*) ;;
      *) fail "a release-notes page under /ext carries the report" "$(printf '%s' "$page" | grep -E 'tagspan|json' | head -3)"
        break ;;
    esac
  done
fi

# Suggestions that look like the name given say what differs; fossil's own
# spelling tag:NAME gets NAME; a check-in's hash says that tagspan takes tag
# names, and which that check-in has.
(
  set -e
  new_checkout "$work/alike" 2024-04-01T00:00:00
  commit_as alice 2024-04-02T10:00:00 "Release 1.0" --tag v1.0
  commit_as bob 2024-04-03T10:00:00 "Prepare" --tag $'r\xd0\xb5lease'
  commit_as alice 2024-04-04T10:00:00 "Release 1.1" --tag $'v1.1\xe2\x80\x8b' \
    --tag stable
)
cd "$work/alike/checkout"
run_case "a suggestion with a zero-width space names it" 0 \
  'alice     WW13.4 10:00   Release 1.1
bob       WW13.3 10:00   Prepare
alice     WW13.2 10:00   Release 1.0
' "tagspan: no check-in of the branch 'trunk' carries the end tag 'v1.1', so the report runs to its newest check-in; did you mean '"$'v1.1\xe2\x80\x8b'"' (a look-alike of the name given: U+200B where the name given has nothing)?
" trunk v1.0 v1.1
run_case "a suggestion with a Cyrillic letter names it" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'release', so the report is empty; did you mean '"$'r\xd0\xb5lease'"' (a look-alike of the name given: U+0435 where the name given has U+0065)?
" trunk release v1.0
run_case "fossil's tag: prefix" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag 'tag:stable', so the report is empty; did you mean 'stable' ('tag:stable' is how fossil's commands name the check-in that carries the tag)?
" trunk tag:stable v1.0
r11=$(short_uuid "Release 1.1")
run_case "a check-in's hash as the start tag" 0 "" \
  "tagspan: no check-in of the branch 'trunk' carries the start tag '$r11', so the report is empty; '$r11' is the start of the hash of check-in $r11, and tagspan takes tag names, not hashes; that check-in carries 'stable', 'trunk' and '"$'v1.1\xe2\x80\x8b'"'
" trunk "$r11" v1.0

# A comment from a file keeps the file's last line feed (commit -M), and
# one may end in blank lines: no blank line follows its row, so each
# check-in is its line or lines; inner blank lines stay.
(
  set -e
  new_checkout "$work/trailing" 2024-04-01T00:00:00
  printf 'Release 1.0\n' >"$work/trailing/m1"
  printf 'Two paragraphs\n\nthe second  \n\n\n' >"$work/trailing/m2"
  echo one >>notes.txt
  fossil commit -M "$work/trailing/m1" --tag t1 --user-override alice \
    --date-override 2024-04-02T10:00:00 --no-warnings >/dev/null
  echo two >>notes.txt
  fossil commit -M "$work/trailing/m2" --tag t2 --user-override bob \
    --date-override 2024-04-03T10:00:00 --no-warnings >/dev/null
)
cd "$work/trailing/checkout"
run_case "comments that end in line feeds end their rows" 0 \
  'bob       WW13.3 10:00   Two paragraphs

the second
alice     WW13.2 10:00   Release 1.0
' "" trunk t1 t2

# A caller that ignores SIGCHLD (a service may) changes nothing: fossil is
# still waited for and its status known, with JSON, without it (read the
# other way) and missing (the hint for that).
if not_on_windows "SIGCHLD ignored by the caller" "Windows has no signals"; then
  :
else
  # ignoring_child PATH COMMAND...: COMMAND with SIGCHLD ignored and PATH.
  ignoring_child() {
    python3 -c 'import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
for s in (signal.SIGPIPE, signal.SIGXFSZ):  # what python ignores itself
    signal.signal(s, signal.SIG_DFL)
os.environ["PATH"] = sys.argv[1]
os.execv(sys.argv[2], sys.argv[2:])' "$@"
  }
  mkdir "$work/no-fossil"
  paths=("$PATH" "$work/no-fossil")
  no_json=${TAGSPAN_FOSSIL_WITHOUT_JSON:-$here/../../shared/fossil-without-json}/2.26
  if [ -x "$no_json/fossil" ]; then
    paths+=("$(realpath "$no_json"):$PATH")
  else
    echo "skipped: SIGCHLD ignored, with a fossil without JSON (no $no_json/fossil)"
  fi
  for path in "${paths[@]}"; do
    attempt env PATH="$path" "$TAGSPAN" trunk v1.0 v1.1 >"$out_file" 2>"$err_file"
    default_out=$out default_err=$err default_status=$status
    attempt ignoring_child "$path" "$TAGSPAN" trunk v1.0 v1.1 \
      >"$out_file" 2>"$err_file"
    expect_exact "SIGCHLD ignored by the caller, PATH=${path%%:*}" \
      "$default_status" "$default_out" "$default_err"
  done
fi

finish
