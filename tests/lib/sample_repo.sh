# Builds a small Fossil repository with real fossil: trunk with the tags
# v1.0 and v1.1, a feature branch between them that carries both tags too,
# a branch named v2.0, non-ASCII and long user names, a multi-line comment.
# Usage: make_sample_repo DIR   (the checkout is DIR/checkout)

make_sample_repo() {
  local dir=$1
  mkdir -p "$dir/checkout"
  (
    set -e
    export USER=admin
    cd "$dir"
    fossil init --date-override 2024-01-01T00:00:00 sample.fossil >/dev/null
    for name in alice bob carol björn a_very_long_user_name; do
      fossil user new "$name" "" "secret-$RANDOM" -R sample.fossil >/dev/null
    done
    cd checkout
    fossil open ../sample.fossil >/dev/null
    commit() { # USER DATE COMMENT
      echo "$3" >>notes.txt
      fossil commit -m "$3" --user-override "$1" --date-override "$2" \
        --no-warnings >/dev/null
    }
    echo start >notes.txt
    fossil add notes.txt >/dev/null
    commit alice 2024-01-08T09:00:00 "Add the notes file"
    commit bob 2024-01-15T10:30:00 "Start the 1.0 release"
    fossil tag add v1.0 current >/dev/null
    fossil branch new feature current --date-override 2024-01-16T08:00:00 \
      >/dev/null
    fossil update feature >/dev/null 2>&1
    commit carol 2024-01-17T11:00:00 "Feature work"
    fossil tag add v1.0 current >/dev/null
    fossil tag add v1.1 current >/dev/null
    fossil update trunk >/dev/null 2>&1
    commit björn 2024-01-24T16:45:00 "Überarbeitung des Parsers — 修正"
    commit a_very_long_user_name 2024-01-31T14:07:00 "$(printf 'Two lines:\nthe second')"
    commit alice 2024-02-07T12:00:00 "Release 1.1"
    fossil tag add v1.1 current >/dev/null
    commit bob 2024-02-14T12:00:00 "After the release"
    fossil branch new v2.0 current --date-override 2024-02-15T09:00:00 \
      >/dev/null
  )
}
