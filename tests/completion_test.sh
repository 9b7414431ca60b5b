#!/usr/bin/env bash
# Drives the bash and zsh completion of tagspan in a real Fossil checkout
# whose tag names are shell syntax: the bash function directly, then both
# shells at a real terminal. Every completed line is read back by the shell
# and run with tagspan, whose report must show the tagged check-in.
# Usage: completion_test.sh TAGSPAN
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tagspan=$(realpath "$1")
source "$here/../completions/tagspan.bash"
source "$here/lib/terminal.sh"
source "$here/lib/sample_repo.sh"
work=$(mktemp -d)
# fossil keeps its global settings in ~/.fossil; suites running at once
# would race to create it.
export FOSSIL_HOME="$work"
trap 'rm -rf "$work"' EXIT
# fossil update asks who is working.
export LC_ALL=C.UTF-8 TZ=UTC USER=admin
failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# Tags that run a command, split, glob, look like an option or recall history
# when a shell expands them. Check-in N of trunk ("Check-in N") carries tags[N].
# Beside them, names that tagspan refuses and completion must never offer.
make_shell_names_repo "$work"
tags=("${shell_names[@]}")
checkout=$work/checkout
mkdir -p "$work/scratch"
touch "$work/scratch/glob-bait" # an unquoted * expands to it

# check_no_file CONTEXT: no name was run as a command.
check_no_file() {
  local dir
  for dir in "$checkout" "$work/scratch"; do
    if [ -e "$dir/FILE" ]; then
      fail "$1: a name was run as a command ($dir/FILE exists)"
      rm -f "$dir/FILE"
    fi
  done
}

# sorted WORD...: the words sorted, joined by '|'.
sorted() {
  [ $# -eq 0 ] || printf '%s\n' "$@" | sort | paste -sd '|'
}

# offers WORD-NUMBER TYPED TEXT EXPECTED...: with TYPED at WORD-NUMBER and
# TEXT the end of it that readline replaces, _tagspan offers EXPECTED.
offers() {
  local number=$1 typed=$2 text=$3
  shift 3
  COMP_WORDS=(tagspan trunk v1 v2 v3)
  COMP_WORDS[number]=$typed
  COMP_WORDS=("${COMP_WORDS[@]:0:number+1}")
  COMP_CWORD=$number
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tagspan tagspan "$text" "${COMP_WORDS[number - 1]}" 2>"$work/stderr" ||
    fail "word $number '$typed': _tagspan failed"
  local got want
  got=$(sorted ${COMPREPLY[@]+"${COMPREPLY[@]}"})
  want=$(sorted "$@")
  [ "$got" = "$want" ] || fail "word $number '$typed': offered '$got', expected '$want'"
  [ ! -s "$work/stderr" ] || fail "word $number '$typed' wrote to stderr: $(cat "$work/stderr")"
  check_no_file "word $number '$typed'"
}

cd "$checkout"
# fossil marks the current branch (here trunk) and a private one before the
# name: 2.12 with two columns, later versions with three.
branches=('feature\ one' trunk '\#1\ fix' mine)
offers 1 "" "" "${branches[@]}"
offers 1 t t trunk
offers 1 '"feature o' 'feature o' 'feature one'
offers 1 '"#' '#' '#1 fix'
offers 2 "" "" '\$\(touch\ FILE\)' '\`touch\ FILE\`' 'release\ 1.1' '\*' \
  '-rc1' "a\\'b\\\"c" 'Überarbeitung—名前' 'x:y' 'wow\!x' 'feature\ one' \
  'on\ feature' trunk '\#1\ fix' mine
# The mark moves with the checkout: to a closed branch, a private one, one
# that starts like a mark.
for current in 'feature one' mine '#1 fix'; do
  fossil update "$current" >/dev/null 2>&1
  offers 1 "" "" "${branches[@]}"
done
fossil update trunk >/dev/null 2>&1
offers 2 rel rel 'release\ 1.1'
offers 2 '\`' '\`' '\`touch\ FILE\`'
offers 3 '"\$' '\$' '\$(touch FILE)'
offers 2 "'rel" rel 'release 1.1'
offers 2 '"a' a "a'b\\\"c"
offers 3 "'a" a "a'\\''b\"c"
offers 3 'x:' '' y
offers 2 '"w' w 'wow"\!"x'
offers 3 "'w" w 'wow!x'
offers 3 zz zz
# Names with a comma or leading white space, which tagspan refuses.
offers 2 rc rc
offers 3 "'rc" rc
offers 2 "' " ' '
offers 2 '\ ' ' '
offers 1 "' s" ' s'
offers 4 "" ""
cd "$work"
offers 1 "" ""
offers 2 r r

# In a repository made by `fossil import`, fossil 2.12 writes two lines of
# warning before every answer: they are no names.
make_imported_repo "$work/imported"
cd "$work/imported/checkout"
offers 1 "" "" side trunk
offers 2 "" "" side side-1 trunk v1.0 v1.1
offers 2 W W
offers 3 B B

# What is typed for the start and the end tag, and the tag it must become.
# (Once a word holds \`, bash 5.2 offers nothing for a later word with a
# backquote, without calling _tagspan; the function is checked above.)
tag_cases=(
  '\$' '$(touch FILE)'
  '"\$' '$(touch FILE)'
  "'$" '$(touch FILE)'
  "'\`" '`touch FILE`'
  rel 'release 1.1'
  '"release 1' 'release 1.1'
  "'rel" 'release 1.1'
  '\*' '*'
  - -rc1
  a "a'b\"c"
  '"a' "a'b\"c"
  "'a" "a'b\"c"
  Ü 'Überarbeitung—名前'
  x: x:y
  w 'wow!x'
  '"w' 'wow!x'
  "'w" 'wow!x'
)
# keys[N] is typed at the prompt; wants[N] is the line's last word, or
# nothing where only a list is shown.
keys=() wants=()
for ((i = 0; i < ${#tag_cases[@]}; i += 2)); do
  keys+=("tagspan trunk ${tag_cases[i]}"$'\t'"${tag_cases[i]}"$'\t')
  wants+=("${tag_cases[i + 1]}")
done
keys+=('tagspan fea'$'\t' 'tagspan "feature o'$'\t' 'tagspan trunk '$'\t\t' 'tagspan '$'\t\t')
wants+=('feature one' 'feature one' '' '')
# Names that tagspan refuses are not offered: the line stays as typed.
keys+=('tagspan trunk rc'$'\t' "tagspan trunk ' l"$'\t' "tagspan ' s"$'\t')
wants+=('=tagspan trunk rc' "=tagspan trunk ' l" "=tagspan ' s")

# check_lines SHELL: each line SHELL completed is the words wanted, as SHELL
# reads them back, and tagspan run with them reports the tagged check-in.
check_lines() {
  # Read back by an interactive shell, which expands history as the prompt
  # does.
  local shell=$1 reader=(--norc --noprofile -i) n=0 line name report row j
  [ "$shell" = bash ] || reader=(-f -i)
  local -a words expected
  while IFS= read -r line; do
    name=${wants[n]}
    n=$((n + 1))
    [ -n "$name" ] || continue
    if [ "${name:0:1}" = = ]; then
      [ "$line" = "${name:1}" ] ||
        fail "$shell completed '${name:1}' to '$line', a name tagspan refuses"
      continue
    fi
    words=()
    while IFS= read -r -d '' word; do words+=("$word"); done < <(
      cd "$work/scratch" &&
        printf 'set -- %s; printf "%%s\\0" "$@"\n' "$line" |
          HISTFILE=/dev/null "$shell" "${reader[@]}" 2>/dev/null
    )
    check_no_file "$shell '$line'"
    if [ "$name" = 'feature one' ]; then
      expected=(tagspan "$name")
    else
      expected=(tagspan trunk "$name" "$name")
    fi
    if [ "${words[*]@Q}" != "${expected[*]@Q}" ]; then
      fail "$shell completed '$line': words ${words[*]@Q}, expected ${expected[*]@Q}"
      continue
    fi
    if [ "$name" = 'feature one' ]; then
      report=$("$tagspan" "$name" 'on feature' 'on feature')
      row='Feature work'
    else
      report=$("$tagspan" "${words[@]:1}")
      for j in "${!tags[@]}"; do
        [ "${tags[j]}" != "$name" ] || row="Check-in $j"
      done
    fi
    [[ $report == *"   $row" && $report != *$'\n'* ]] ||
      fail "$shell '$line': tagspan reported '$report', expected the row of $row"
  done <"$work/$shell.out"
  [ "$n" -eq "${#keys[@]}" ] || fail "$shell completed $n lines, expected ${#keys[@]}"
}

cd "$checkout"
type_at bash "$work" "source $(printf '%q' "$here/../completions/tagspan.bash")" \
  "${keys[@]}"
check_no_file "bash at a terminal"
check_lines bash
type_at zsh "$work" "fpath=($(printf '%q' "$here/../completions") \$fpath)" \
  "${keys[@]}"
check_no_file "zsh at a terminal"
check_lines zsh

# The same at a terminal, in the imported repository: each line as it must
# be left.
cd "$work/imported/checkout"
imported_cases=(
  'tagspan s'$'\t' 'tagspan side '
  'tagspan trunk W'$'\t' 'tagspan trunk W'
  'tagspan trunk v1.0 side-'$'\t' 'tagspan trunk v1.0 side-1 '
  'tagspan trunk v1.0 B'$'\t' 'tagspan trunk v1.0 B'
)
mkdir -p "$work/imported/typed"
for shell in bash zsh; do
  setup="source $(printf '%q' "$here/../completions/tagspan.bash")"
  [ "$shell" = bash ] ||
    setup="fpath=($(printf '%q' "$here/../completions") \$fpath)"
  keys=()
  for ((i = 0; i < ${#imported_cases[@]}; i += 2)); do
    keys+=("${imported_cases[i]}")
  done
  type_at "$shell" "$work/imported/typed" "$setup" "${keys[@]}"
  i=0
  while IFS= read -r line; do
    want=${imported_cases[i + 1]}
    [ "$line" = "$want" ] ||
      fail "$shell in an imported repository: '${imported_cases[i]%$'\t'}' became '$line', expected '$want'"
    i=$((i + 2))
  done <"$work/imported/typed/$shell.out"
  [ "$i" -eq "${#imported_cases[@]}" ] ||
    fail "$shell in an imported repository completed $((i / 2)) lines"
done

[ "$failures" -eq 0 ] || exit 1
echo "completion offers every name as one quoted word, in bash and zsh"
