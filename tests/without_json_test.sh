#!/usr/bin/env bash
# The two ways of reading the timeline, compared byte for byte: for each
# fossil built with JSON (the one on PATH, and each in ../shared/fossil or
# in the subfolders of $TAGSPAN_FOSSIL_VERSIONS), repositories with odd
# texts are read through "fossil json" and, through a fossil that says it
# has no JSON command as a fossil built without it does, through "fossil
# sql"; reports, notes and exit status must agree. The second way must
# leave the repository, the checkout and fossil's settings as they were,
# and a name that holds SQL must change nothing.
# Usage: without_json_test.sh TAGSPAN
set -euo pipefail
TAGSPAN=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/lib/check.sh"
source "$here/lib/sample_repo.sh"

work=$(mktemp -d)
trap 'rm -rf "$work" "$out_file" "$err_file"' EXIT
export TZ=UTC LC_ALL=C.UTF-8 USER=admin

fossils=()
# with_json FOSSIL: whether FOSSIL was built with JSON.
with_json() {
  [[ $("$1" json version 2>&1) != *"unknown command: json"* ]]
}
if with_json "$(command -v fossil)"; then
  fossils+=("$(command -v fossil)")
else
  echo "SKIP $(command -v fossil): it has no JSON to compare with"
fi
if [ -n "${TAGSPAN_FOSSIL_VERSIONS-}" ]; then
  root=$TAGSPAN_FOSSIL_VERSIONS
else
  root=$here/../../shared/fossil
fi
if [ -d "$root" ]; then
  for dir in "$root"/*/; do
    [ -x "$dir/fossil" ] && with_json "$dir/fossil" && fossils+=("$(realpath "$dir/fossil")")
  done
else
  echo "SKIP other fossil versions: no folder $root"
fi

# without_json FOSSIL DIR: a fossil in DIR that answers "json" as a fossil
# built without JSON does, and runs FOSSIL for everything else.
without_json() {
  mkdir -p "$2"
  cat >"$2/fossil" <<EOF
#!/bin/sh
if [ "\$1" = json ]; then
  printf 'fossil: unknown command: json\nfossil: use "help" for more information\n' >&2
  exit 1
fi
exec '$1' "\$@"
EOF
  chmod +x "$2/fossil"
}

# make_odd_repo DIR: check-ins whose users, comments and tags hold what
# fossil's JSON writes in its own ways; then the database is changed where
# fossil's commands cannot go. Tags: "first" on the oldest check-in,
# "last" on the newest.
make_odd_repo() {
  (
    set -e
    mkdir -p "$1/checkout"
    fossil init --date-override 2024-01-01T00:00:00 "$1/repo.fossil" >/dev/null
    cd "$1/checkout"
    fossil open ../repo.fossil >/dev/null
    n=0
    commit() {
      n=$((n + 1))
      echo "$n" >>file.txt
      [ "$n" -gt 1 ] || fossil add file.txt >/dev/null
      fossil commit --no-warnings --allow-empty -m "$1" --user-override "$2" \
        --date-override "$3" "${@:4}" >/dev/null
    }
    commit 'plain' alice 2024-01-02T10:00:00 --tag first
    commit "$(printf 'tab\there, CR\r\nand CRLF\r\n, ESC \033[31mred\033[0m, BEL \a')" \
      "$(printf 'bo\tb')" 2024-01-03T10:00:00
    commit "line sep "$'\xe2\x80\xa8'" and para "$'\xe2\x80\xa9'", wide 修正, emoji 😀" \
      björn 2024-01-04T10:00:00 --tag 'release 1.0'
    commit 'same time one' carol 2024-01-05T10:00:00
    commit 'same time two' dave 2024-01-05T10:00:00
    commit 'same time three' erin 2024-01-05T10:00:00
    commit 'to be amended' alice 2024-01-06T10:00:00 --tag amended
    fossil amend current --comment 'amended comment' --author mallory >/dev/null
    commit 'hidden one' alice 2024-01-07T10:00:00 --tag hidden-tag
    fossil amend current --hide >/dev/null
    commit 'tag cancelled' alice 2024-01-08T10:00:00 --tag gone
    fossil tag cancel gone current >/dev/null
    commit 'private one' alice 2024-01-09T10:00:00 --private
    fossil update trunk >/dev/null 2>&1
    commit 'on a branch' bob 2024-01-10T10:00:00 --branch feature
    fossil update trunk >/dev/null 2>&1
    for i in 1 2 3 4 5 6 7 8 9; do
      commit "byte case $i" alice "2024-01-11T10:0$i:00"
    done
    commit 'two thousand tags' alice 2024-01-12T10:00:00 --tag many
    commit 'newest' alice 2024-01-13T10:00:00 --tag last
    # Bytes that no command takes, written where fossil keeps them; the
    # leaves' file is not touched, so the checkout stays as it was.
    fossil sql "
      UPDATE event SET comment = X'C3A9E9C0AF' || ' lone ' || X'8F' WHERE comment = 'byte case 1';
      UPDATE event SET comment = X'F4908080' || X'F7BFBFBF' || X'E282' WHERE comment = 'byte case 2';
      UPDATE event SET comment = X'EDA080' || X'EDBFBF' || X'EFBFBE' || X'FC8480808080' WHERE comment = 'byte case 3';
      UPDATE event SET user = CAST(X'616200637574' AS TEXT), comment = 'NUL in the user' WHERE comment = 'byte case 4';
      UPDATE event SET user = NULL, comment = NULL WHERE comment = 'byte case 5';
      UPDATE event SET user = 42, comment = 1.5 WHERE comment = 'byte case 6';
      UPDATE event SET comment = X'7F01021F' || ' DEL and C0, ' || X'C29B' || ' CSI' WHERE comment = 'byte case 7';
      INSERT INTO tagxref(tagid, tagtype, srcid, origid, value, mtime, rid)
        SELECT 3, 1, 0, objid, NULL, mtime, objid FROM event WHERE comment = 'byte case 8';
      INSERT INTO tag(tagname) VALUES ('sym- lead, x,,y'), ('sym-' || X'E9');
      INSERT INTO tagxref(tagid, tagtype, srcid, origid, value, mtime, rid)
        SELECT tag.tagid, 1, 0, objid, NULL, mtime, objid FROM tag, event
        WHERE tagname IN ('sym- lead, x,,y', 'sym-' || X'E9') AND comment = 'byte case 9';
      WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000)
        INSERT INTO tag(tagname) SELECT printf('sym-t%04d', i) FROM k;
      INSERT INTO tagxref(tagid, tagtype, srcid, origid, value, mtime, rid)
        SELECT tag.tagid, 1, 0, objid, NULL, mtime, objid FROM tag, event
        WHERE tagname GLOB 'sym-t[0-9][0-9][0-9][0-9]' AND comment = 'two thousand tags';
    " >/dev/null
  )
}

# state: the bytes and times of the repository, the checkout's database and
# fossil's settings.
state() {
  local file
  for file in "$1/repo.fossil" "$1/checkout/.fslckout" "$FOSSIL_HOME/.fossil"; do
    if [ -e "$file" ]; then
      printf '%s %s %s\n' "$file" "$(stat -c '%s %y' "$file")" "$(sha256sum <"$file")"
    else
      printf '%s missing\n' "$file"
    fi
  done
}

# compare NAME ARG...: tagspan with the ARGs through both ways.
compare() {
  local name=$1 want_status want_out want_err
  shift
  run_tagspan "$@"
  want_status=$status want_out=$(cat "$out_file"; echo x) want_err=$err
  PATH="$nojson:$PATH" run_tagspan "$@"
  expect_exact "$name ($version)" "$want_status" "${want_out%x}" "$want_err"
}

if [ ${#fossils[@]} -eq 0 ]; then
  echo "SKIP no fossil with JSON: nothing to compare the way without it with"
  exit 0
fi
n=0
for fossil in "${fossils[@]}"; do
  n=$((n + 1))
  dir=$work/$n
  mkdir -p "$dir/bin" "$dir/home"
  export FOSSIL_HOME=$dir/home
  ln -s "$fossil" "$dir/bin/fossil"
  nojson=$dir/nojson
  without_json "$fossil" "$nojson"
  export PATH="$dir/bin:$PATH"
  version=$(fossil version | sed -n 's/^This is fossil version \([^ ]*\).*/fossil \1/p')
  make_odd_repo "$dir"
  cd "$dir/checkout"

  # A fossil without JSON is read the other way; one with it, as ever.
  run_tagspan trunk first last
  [ "$status" = 0 ] && [ -s "$out_file" ] ||
    fail "the whole window through fossil json ($version)" "$err"
  before=$(state "$dir")
  compare "the whole window" trunk first last
  compare "a window from a tag with a space" trunk 'release 1.0' amended
  compare "a window that never closes: the note names close tags" trunk first lasst
  compare "a start tag that no check-in carries" trunk firts last
  compare "the tags of a check-in read from the database" trunk ' lead' y
  compare "a tag stored as a lone byte" trunk é last
  compare "a tag on the hidden check-in" trunk hidden-tag last
  compare "a cancelled tag" trunk gone last
  compare "one tag of two thousand" trunk t1999 last
  compare "a feature branch" feature first last
  compare "a branch no check-in is on" nowhere first last
  checks=$((checks + 1))
  [ "$before" = "$(state "$dir")" ] ||
    fail "the way without JSON wrote to the repository, the checkout or fossil's settings ($version)" \
      "$(diff <(printf '%s\n' "$before") <(state "$dir"))"

  # A real fossil without JSON run by its path from a wrapper names itself
  # so in its reply: it is read the other way all the same.
  if [ "$n" = 1 ]; then
    for real in "${TAGSPAN_FOSSIL_WITHOUT_JSON:-$here/../../shared/fossil-without-json}"/*/fossil; do
      [ -x "$real" ] || continue
      mkdir -p "$work/by-path"
      printf '#!/bin/sh\nexec "%s" "$@"\n' "$(realpath "$real")" >"$work/by-path/fossil"
      chmod +x "$work/by-path/fossil"
      nojson=$work/by-path compare "$real run by its path" trunk first last
    done
  fi

  # A name holding SQL is only ever a name: the query is fixed text.
  injection="x'); DROP TABLE event; --"
  (fossil tag add "$injection" current >/dev/null)
  compare "a tag whose name is SQL" trunk "$injection" last
  PATH="$nojson:$PATH" run_tagspan trunk "$injection" "$injection"
  expect "a tag whose name is SQL, read without JSON ($version)" 0 \
    "alice     WW01.6 10:00   newest
" ""
  checks=$((checks + 1))
  [ "$(fossil sql --readonly -init /dev/null -batch -list -noheader 'SELECT count(*) FROM event')" -gt 20 ] ||
    fail "a tag whose name is SQL changed the repository ($version)"

  # Tagged the ways release managers tag: at commit time, afterwards,
  # propagated, a check-in moved by amend --branch; and a git import, where
  # fossil 2.12 writes a warning before every answer.
  make_release_repo "$dir/releases"
  cd "$dir/releases/checkout"
  compare "tags given at commit time" trunk v1.0 v1.1
  compare "a propagated tag" trunk stable v2.1
  compare "a tag added afterwards" trunk v2.0 v2.1
  compare "a check-in moved by amend" attic idea idea
  compare "a feature branch forked from a release" feature v1.1 v2.0
  make_imported_repo "$dir/imported"
  cd "$dir/imported/checkout"
  compare "a git import" trunk v1.0 v1.1
  compare "a git import's side branch" side side-1 side-1

  # Outside a checkout, both ways end in the same line.
  cd "$work"
  compare "outside a checkout" trunk first last
  expect_exact "outside a checkout ($version)" 1 "" "tagspan: not in a Fossil checkout: run tagspan inside one (fossil said: use --repository or -R to specify the repository database)
"
  export PATH=${PATH#"$dir/bin:"}
done

# What goes wrong on the way without JSON is told in fossil sql's words:
# SQLite's error, not its caret line, for a repository that lacks a column
# the query reads; the line of fossil sql's output that is wrong; a full
# disk's hint as the JSON way gives it. A wrapper changes what the fossil
# on PATH prints where a real fossil prints nothing wrong.
real=$(command -v fossil)
odd=$work/odd
mkdir -p "$odd"
cat >"$odd/fossil" <<EOF
#!/bin/sh
if [ "\$1" = json ]; then
  printf 'fossil: unknown command: json\nfossil: use "help" for more information\n' >&2
  exit 1
fi
case \${ODD-} in
  after) '$real' "\$@"; echo 'after the rows'; exit ;;
  before) i=0; while [ \$i -lt 1500 ]; do echo "WARNING: line \$i"; i=\$((i + 1)); done ;;
  full) echo 'Database error: database or disk is full' >&2; exit 1 ;;
esac
exec '$real' "\$@"
EOF
chmod +x "$odd/fossil"
cd "$work/1/releases/checkout"
ODD=after PATH="$odd:$PATH" run_tagspan trunk v1.0 v1.1
expect "text after the rows of fossil sql" 1 "" \
  '^tagspan: the timeline that "fossil sql" printed from the repository is not the query.s: text follows the end on line [0-9]+; check that the fossil on PATH is the Fossil version-control client$'
run_tagspan trunk v1.0 v1.1
want_out=$(cat "$out_file")
ODD=before PATH="$odd:$PATH" run_tagspan trunk v1.0 v1.1
expect_exact "more than 16 KiB of lines before the rows of fossil sql" 0 "$want_out
" "$(seq -f 'WARNING: line %g' 0 1499)
"
ODD=full PATH="$odd:$PATH" run_tagspan trunk v1.0 v1.1
expect_exact "a full disk without JSON" 1 "" "tagspan: fossil could not read the timeline from the repository: Database error: database or disk is full (it exited with status 1); fossil itself failed: most often its disk is full (TMPDIR's too), or it has no file descriptors (ulimit -n) or memory (ulimit -v) left
"
cp "$work/1/releases/repo.fossil" "$work/nomtime.fossil"
mkdir "$work/nomtime"
cd "$work/nomtime"
fossil open "$work/nomtime.fossil" >/dev/null
fossil sql "DROP INDEX event_i1; ALTER TABLE event DROP COLUMN mtime" >/dev/null
PATH="$odd:$PATH" run_tagspan trunk v1.0 v1.1
expect "a repository without the column event.mtime" 1 "" \
  '^tagspan: fossil could not read the timeline from the repository: [^^]*no such column: event\.mtime \(it exited with status [01]\); this fossil has no JSON support and its repository is not as tagspan reads it; use a fossil built with JSON support \(\./configure --json\)$'

finish
