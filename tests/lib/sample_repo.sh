# Real Fossil repositories for the tests, made the ways release managers work.
# Non-ASCII text is written as UTF-8 bytes ($'\xe2\x80\x8b'): bash's \u
# escapes give UTF-8 only in a UTF-8 locale, which the caller may not have.

# new_checkout DIR DATE: a new repository made at DATE, opened in
# DIR/checkout, which becomes the current directory, with one file added.
# USER is admin from here on. Meant for a subshell under set -e.
new_checkout() {
  export USER=admin
  mkdir -p "$1/checkout"
  fossil init --date-override "$2" "$1/repo.fossil" >/dev/null
  cd "$1/checkout"
  fossil open ../repo.fossil >/dev/null
  echo start >notes.txt
  fossil add notes.txt >/dev/null
}

# commit_as USER DATE COMMENT [COMMIT-OPTION...]: a check-in of the current
# checkout by USER at DATE.
commit_as() {
  echo "$3" >>notes.txt
  fossil commit -m "$3" --user-override "$1" --date-override "$2" \
    --no-warnings "${@:4}" >/dev/null
}

# Builds a small Fossil repository with real fossil: trunk with the tags
# v1.0 (given at commit time) and v1.1 (added afterwards), a feature branch
# between them that carries both tags too, a branch named v2.0, non-ASCII
# and long user names, a multi-line comment.
# Usage: make_sample_repo DIR   (the checkout is DIR/checkout)
make_sample_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-01-01T00:00:00
    for name in alice bob carol björn a_very_long_user_name; do
      fossil user new "$name" "" "secret-$RANDOM" >/dev/null
    done
    commit_as alice 2024-01-08T09:00:00 "Add the notes file"
    commit_as bob 2024-01-15T10:30:00 "Start the 1.0 release" --tag v1.0
    commit_as carol 2024-01-17T11:00:00 "Feature work" --branch feature \
      --tag v1.0 --tag v1.1
    fossil update trunk >/dev/null 2>&1
    commit_as björn 2024-01-24T16:45:00 "Überarbeitung des Parsers — 修正"
    commit_as a_very_long_user_name 2024-01-31T14:07:00 "$(printf 'Two lines:\nthe second')"
    commit_as alice 2024-02-07T12:00:00 "Release 1.1"
    fossil tag add v1.1 current >/dev/null
    commit_as bob 2024-02-14T12:00:00 "After the release"
    fossil branch new v2.0 current --date-override 2024-02-15T09:00:00 \
      >/dev/null
  )
}

# Builds a repository tagged the ways release managers work: tags given at
# commit time (two at one commit), added afterwards, and propagated; a
# feature branch made at commit time that carries trunk's tag names; a
# check-in moved off trunk with amend.
# Usage: make_release_repo DIR   (the checkout is DIR/checkout)
make_release_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-03-01T00:00:00
    commit_as alice 2024-03-01T09:00:00 "Begin"
    commit_as bob 2024-03-04T10:00:00 "Release 1.0" --tag v1.0
    commit_as carol 2024-03-05T11:00:00 "Fix the parser"
    commit_as alice 2024-03-08T12:00:00 "Release 1.1" --tag v1.1 --tag release
    commit_as dave 2024-03-09T09:00:00 "Start the feature" --branch feature \
      --tag v1.1
    commit_as dave 2024-03-11T09:00:00 "Finish the feature" --tag v2.0
    fossil update trunk >/dev/null 2>&1
    commit_as bob 2024-03-12T10:00:00 "After 1.1"
    fossil tag add --propagate stable current >/dev/null
    commit_as carol 2024-03-13T11:00:00 "Harden the reader"
    commit_as alice 2024-03-15T12:00:00 "Release 2.0" --tag v2.0
    commit_as erin 2024-03-16T13:00:00 "Try an idea" --tag idea
    fossil amend current --branch attic >/dev/null
    fossil update trunk >/dev/null 2>&1
    commit_as bob 2024-03-18T14:00:00 "Fix after 2.0"
    commit_as alice 2024-03-20T15:00:00 "Release 2.1"
    fossil tag add v2.1 current >/dev/null
  )
}

# Builds a repository with `fossil import --git` from a fast-import stream
# with annotated tags: master (imported as trunk) with v1.0 and v1.1, and a
# branch "side" tagged side-1 between them.
# Usage: make_imported_repo DIR   (the checkout is DIR/checkout)
make_imported_repo() {
  local dir=$1
  mkdir -p "$dir/checkout"
  (
    set -e
    export USER=admin
    cd "$dir"
    mark=0
    commit() { # BRANCH PARENT-MARK WHO SECONDS COMMENT
      mark=$((mark + 1))
      printf 'commit refs/heads/%s\nmark :%d\n' "$1" "$mark"
      printf 'committer %s <%s@example.com> %d +0000\n' "$3" "$3" "$4"
      printf 'data %d\n%s\n' "${#5}" "$5"
      [ "$2" = 0 ] || printf 'from :%d\n' "$2"
      printf 'M 644 inline file.txt\ndata %d\n%s\n' "${#5}" "$5"
    }
    tag() { # NAME MARK SECONDS
      printf 'tag %s\nfrom :%d\ntagger rm <rm@example.com> %d +0000\n' \
        "$1" "$2" "$3"
      printf 'data 8\nRelease\n\n'
    }
    {
      commit master 0 alice 1709283600 "Import the sources"
      commit master 1 bob 1709373600 "Release 1.0"
      tag v1.0 2 1709373700
      commit master 2 carol 1709463600 "Fix the importer"
      commit side 3 dave 1709550000 "Side work"
      tag side-1 4 1709550100
      commit master 3 alice 1709636400 "Release 1.1"
      tag v1.1 5 1709636500
      commit master 5 bob 1709722800 "After 1.1"
    } >stream.fi
    fossil import --git --rename-master trunk imported.fossil <stream.fi \
      >/dev/null
    cd checkout
    fossil open ../imported.fossil >/dev/null
  )
}

# Builds a repository whose users, comments and tags hold what a terminal
# acts on: cursor movement, erase line, carriage returns, a window title and
# a hyperlink (OSC), a bell, DEL, a C1 control as UTF-8 and a raw byte that
# is not UTF-8 (fossil 2.21 writes a stray continuation byte raw into its
# JSON). Trunk runs from the tag $'v1\e]0;t\a' to the tag $'v2\e[31m'.
# Usage: make_terminal_repo DIR   (the checkout is DIR/checkout)
make_terminal_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-05-01T00:00:00
    commit_as bob 2024-05-06T09:00:00 "Release 1.0" --tag $'v1\e]0;t\a'
    commit_as $'ev\e[2Kil' 2024-05-07T10:00:00 \
      $'Backdoor the login check\r\e[2K\e[1A'
    commit_as bob 2024-05-08T11:00:00 $'Retitle\e]0;pwned\a the window'
    commit_as $'mal\a\x7f' 2024-05-09T12:00:00 \
      $'Link \e]8;;http://evil.example/\e\\here\e]8;;\e\\ now'
    commit_as carol 2024-05-10T13:00:00 $'C1 \xc2\x9b2J and raw \x9b2J'
    commit_as dave 2024-05-13T14:00:00 $'Windows line\r\nsecond line'
    commit_as alice 2024-05-14T15:00:00 "Release 2.0" --tag $'v2\e[31m'
  )
}

# Builds a repository whose users, comments and tags hold what reorders a
# line on a terminal that lays out right-to-left text, or is not seen: a
# right-to-left override in a user and around a file name, isolates, marks,
# a zero-width space and a soft hyphen. Trunk runs from the tag b1 to the
# tag b2 followed by U+202E.
# Usage: make_bidi_repo DIR   (the checkout is DIR/checkout)
make_bidi_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-05-01T00:00:00
    commit_as bob 2024-05-06T09:00:00 "Release 1.0" --tag b1
    commit_as $'\xe2\x80\xaemallory' 2024-05-07T10:00:00 "Fix the layout"
    commit_as alice 2024-05-08T11:00:00 $'Fix \xe2\x80\xae}gnp.exe\xe2\x80\xac ok'
    commit_as carol 2024-05-09T12:00:00 \
      $'\xe2\x81\xa7isolated\xe2\x81\xa9 \xe2\x80\x8eleft\xe2\x80\x8f \xd8\x9cmark'
    commit_as dave 2024-05-10T13:00:00 $'zero\xe2\x80\x8bwidth soft\xc2\xadhyphen'
    commit_as alice 2024-05-13T14:00:00 "Release 1.1" --tag $'b2\xe2\x80\xae'
  )
}

# Builds a team's repository with the usual ways to go wrong: trunk with
# releases tagged at commit time (v1.0, v1.1), a tag "deployed" added to
# each release, so that it recurs; a maintenance branch forked from v1.0,
# whose own check-ins are tagged v1.0.1 and v1.0.2; tags added with
# `fossil tag add` that fossil's JSON cannot show ("rc,1", " lead"); a
# branch "rel,2" made with commit --branch; and names it does carry: a
# branch "Überarbeitung 2" with the tags "-rc1" and "größe 1".
# Usage: make_team_repo DIR   (the checkout is DIR/checkout)
make_team_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-05-01T00:00:00
    commit_as alice 2024-05-01T09:00:00 "Begin"
    commit_as bob 2024-05-02T10:00:00 "Release 1.0" --tag v1.0
    fossil tag add deployed current >/dev/null
    commit_as carol 2024-05-03T11:00:00 "Fix the reader"
    fossil update v1.0 >/dev/null 2>&1
    commit_as dave 2024-05-06T09:00:00 "Backport the reader fix" \
      --branch maint-1.0
    commit_as dave 2024-05-07T09:00:00 "Release 1.0.1" --tag v1.0.1
    commit_as dave 2024-05-08T09:00:00 "Backport the layout fix"
    commit_as dave 2024-05-09T09:00:00 "Release 1.0.2" --tag v1.0.2
    fossil update trunk >/dev/null 2>&1
    commit_as alice 2024-05-10T12:00:00 "Release 1.1" --tag v1.1
    fossil tag add deployed current >/dev/null
    commit_as bob 2024-05-13T10:00:00 "Rework the layout"
    fossil tag add 'rc,1' current >/dev/null
    fossil tag add ' lead' current >/dev/null
    commit_as carol 2024-05-14T11:00:00 "Split the release" --branch 'rel,2'
    fossil update trunk >/dev/null 2>&1
    commit_as erin 2024-05-15T13:00:00 "Überarbeitung der Ausgabe" \
      --branch 'Überarbeitung 2' --tag -rc1
    commit_as erin 2024-05-16T13:00:00 "Größere Puffer" --tag 'größe 1'
    fossil update trunk >/dev/null 2>&1
  )
}

# The tag names of make_shell_names_repo, all shell syntax of some kind;
# check-in N of trunk ("Check-in N") carries shell_names[N].
shell_names=('$(touch FILE)' '`touch FILE`' 'release 1.1' '*' '-rc1' "a'b\"c"
  'Überarbeitung—名前' 'x:y' 'wow!x')

# Builds a repository whose tag names run a command, split, glob, look like
# an option or recall history when a shell expands them (shell_names), a
# closed branch "feature one" with the tag "on feature", a branch that starts
# like a mark of `fossil branch list` ("#1 fix"), a private one ("mine"), and
# names that fossil's JSON cannot show: the tag "rc,1", the tag " lead" and
# the branch " spaced".
# Usage: make_shell_names_repo DIR   (the checkout is DIR/checkout)
make_shell_names_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-01-01T00:00:00
    local i
    for i in "${!shell_names[@]}"; do
      commit_as admin "2024-01-0$((i + 1))T10:00:00" "Check-in $i"
      fossil tag add "${shell_names[$i]}" current >/dev/null
    done
    fossil tag add 'rc,1' current >/dev/null
    fossil tag add ' lead' current >/dev/null
    fossil branch new 'feature one' current \
      --date-override 2024-01-19T10:00:00 >/dev/null
    fossil update 'feature one' >/dev/null 2>&1
    commit_as admin 2024-01-20T10:00:00 "Feature work"
    fossil tag add 'on feature' current >/dev/null
    # Feature branches are closed once merged; reports on them are still
    # asked for.
    fossil amend current --close >/dev/null
    fossil update trunk >/dev/null 2>&1
    commit_as admin 2024-01-21T10:00:00 "Spaced work" --branch ' spaced'
    fossil update trunk >/dev/null 2>&1
    fossil branch new '#1 fix' trunk --date-override 2024-01-22T11:00:00 \
      >/dev/null
    fossil branch new mine trunk --private \
      --date-override 2024-01-22T12:00:00 >/dev/null
  )
}

# Builds a repository whose users and comments hold tabs and characters of
# no width: a user "al<TAB>ice", a user with U+200B and one with U+200D, a
# comment that is a tab, a tab after bell characters (shown as ^G on a
# terminal), and a tab after a wide character. Trunk runs from the tag c1 to
# the tag c2.
# Usage: make_columns_repo DIR   (the checkout is DIR/checkout)
make_columns_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-06-01T00:00:00
    commit_as bob 2024-06-03T09:00:00 "Start" --tag c1
    commit_as $'al\tice' 2024-06-03T10:00:00 "A tab in the user"
    commit_as $'zw\xe2\x80\x8bsp' 2024-06-03T11:00:00 "A zero-width space"
    commit_as $'jo\xe2\x80\x8din' 2024-06-03T12:00:00 $'Joined\tthen a tab'
    commit_as $'\tx' 2024-06-03T13:00:00 $'\t'
    commit_as $'\a\a\a\a\tx' 2024-06-03T14:00:00 "Bells"
    commit_as $'\xe6\x9d\x8e\tx' 2024-06-03T15:00:00 "Wide"
    commit_as carol 2024-06-03T16:00:00 "End" --tag c2
  )
}

# Builds a repository whose clocks disagree: trunk tagged v1.0, then a fix,
# then a check-in committed with --allow-older from a clock that ran behind
# (dated before v1.0, though it descends from the fix) and tagged v1.0.1,
# then v1.1; and two check-ins at 02:30 in Berlin on the night summer time
# ends (00:30 and 01:30 UTC), the second tagged v2.0.
# Usage: make_skewed_repo DIR   (the checkout is DIR/checkout)
make_skewed_repo() {
  local dir=$1
  (
    set -e
    new_checkout "$dir" 2024-04-01T00:00:00
    commit_as alice 2024-05-02T10:00:00 "Release 1.0" --tag v1.0
    commit_as bob 2024-05-03T10:00:00 "Fix the reader"
    commit_as carol 2024-05-01T10:00:00 "Fix from a slow clock" \
      --allow-older --tag v1.0.1
    commit_as alice 2024-05-06T10:00:00 "Release 1.1" --tag v1.1
    commit_as dave 2024-10-27T00:30:00 "Deploy at 02:30 summer time"
    commit_as dave 2024-10-27T01:30:00 "Deploy at 02:30 winter time" \
      --tag v2.0
  )
}
