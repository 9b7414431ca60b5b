# bash completion for tagspan: a branch, then two tags of the repository
# that fossil finds from the current directory.
#
# Branch and tag names are data: they are read line by line, compared with
# the typed word literally and inserted quoted, never expanded or split.

# _tagspan_split LINE: finds the words of LINE as the shell would split them,
# without any expansion. Sets _tagspan_count (the number of words before the
# last) and _tagspan_raw (the last word as typed; empty after a blank).
_tagspan_split() {
  local line=$1 i c quote='' start=-1
  _tagspan_count=0 _tagspan_raw=''
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -z $quote && $c == [$' \t\n'] ]]; then
      if ((start >= 0)); then ((++_tagspan_count)); fi
      start=-1
      continue
    fi
    if ((start < 0)); then start=$i; fi
    if [[ $c == \\ && $quote != "'" ]]; then
      ((++i))
    elif [[ -z $quote && ($c == "'" || $c == '"') ]]; then
      quote=$c
    elif [[ $c == "$quote" ]]; then
      quote=''
    fi
  done
  if ((start >= 0)); then _tagspan_raw=${line:start}; fi
}

# _tagspan_dequote TEXT: sets _tagspan_value to TEXT without its quoting and
# _tagspan_quote to the quote still open at its end (', " or nothing).
_tagspan_dequote() {
  local text=$1 i c quote='' value=''
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=''; else value+=$c; fi
    elif [[ $quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        quote=''
      elif [[ $c == \\ && ${text:i+1:1} == [\"\\\$\`] ]]; then
        value+=${text:i+1:1}
        ((++i))
      else
        value+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    elif [[ $c == \\ ]]; then
      value+=${text:i+1:1}
      ((++i))
    else
      value+=$c
    fi
  done
  _tagspan_value=$value _tagspan_quote=$quote
}

# _tagspan_quoted TEXT QUOTE: sets _tagspan_word to TEXT written so that,
# inside the open QUOTE (', " or nothing), the shell reads it back as is.
_tagspan_quoted() {
  local text=$1
  case $2 in
    "'") _tagspan_word=${text//\'/\'\\\'\'} ;;
    '"')
      text=${text//\\/\\\\}
      text=${text//\"/\\\"}
      text=${text//\$/\\\$}
      text=${text//\`/\\\`}
      # At the prompt, history expansion reaches into double quotes and a
      # backslash there stays; only a ! outside them is safe.
      _tagspan_word=${text//!/\"\\!\"}
      ;;
    *) printf -v _tagspan_word '%q' "$text" ;;
  esac
}

# _tagspan_lines COMMAND...: sets _tagspan_lines to the lines COMMAND
# writes, less the two lines of warning that fossil 2.12 writes before
# everything in a repository made by `fossil import`.
_tagspan_lines() {
  local line
  _tagspan_lines=()
  while IFS= read -r line; do
    _tagspan_lines+=("$line")
  done < <("$@" 2>/dev/null)
  if [[ ${_tagspan_lines[0]-} == 'WARNING: The repository database has been replaced by a clone.' &&
    ${_tagspan_lines[1]-} == 'Bisect history and undo have been lost.' ]]; then
    _tagspan_lines=("${_tagspan_lines[@]:2}")
  fi
}

# _tagspan_branches: sets _tagspan_lines to the names of every branch.
# fossil puts a marker before each name: three columns from 2.17 on ("   ",
# " * " for the current branch, "#  " or "#* " for a private one), two
# before ("  ", "* "). A line shows the width when its marker does, or
# when its third column is not blank, which no three-column marker has; a
# line of three blanks fits both, so the width comes from the whole list.
_tagspan_branches() {
  local line width=3
  _tagspan_lines fossil branch list --all
  for line in ${_tagspan_lines[@]+"${_tagspan_lines[@]}"}; do
    case $line in
      \** | ' '?[!' ']*)
        width=2
        break
        ;;
      \#* | ?\**) break ;;
    esac
  done
  local -a names=()
  for line in ${_tagspan_lines[@]+"${_tagspan_lines[@]}"}; do
    # Anything else is not a branch.
    [[ $line == [' *#']* ]] && names+=("${line:width}")
  done
  _tagspan_lines=(${names[@]+"${names[@]}"})
}

_tagspan() {
  # The helpers set these; keep them out of the user's shell.
  local _tagspan_count _tagspan_raw _tagspan_value _tagspan_quote _tagspan_word
  local -a _tagspan_lines
  # Word numbers come from the line itself: COMP_WORDS also splits at the
  # characters of COMP_WORDBREAKS, such as the ':' in a tag name.
  _tagspan_split "${COMP_LINE:0:COMP_POINT}"
  local raw=$_tagspan_raw text=$2 name
  # Readline replaces only TEXT, the end of the word after a quote or break
  # character it opened; what comes before it stays on the line.
  [[ $raw == *"$text" ]] || return 0
  _tagspan_dequote "${raw:0:${#raw}-${#text}}"
  local kept=$_tagspan_value quote=$_tagspan_quote
  _tagspan_dequote "$raw"
  local typed=$_tagspan_value
  case $_tagspan_count in
    1) _tagspan_branches ;;
    2 | 3) _tagspan_lines fossil tag list ;;
    *) return 0 ;;
  esac
  COMPREPLY=()
  for name in ${_tagspan_lines[@]+"${_tagspan_lines[@]}"}; do
    [[ -n $name && $name == "$typed"* ]] || continue
    # fossil's JSON timeline splits names at commas and drops the white
    # space that starts one, so tagspan refuses such names: never offer them.
    [[ $name != *,* && $name != [$' \t\n\v\f\r']* ]] || continue
    _tagspan_quoted "${name:${#kept}}" "$quote"
    COMPREPLY+=("$_tagspan_word")
  done
  return 0
}
complete -F _tagspan tagspan
