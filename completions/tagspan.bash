# bash completion for tagspan: a branch, then two tags of the repository
# that fossil finds from the current directory.

_tagspan() {
  local cur=${COMP_WORDS[COMP_CWORD]} words
  case $COMP_CWORD in
    1) words=$(fossil branch list 2>/dev/null | sed 's/^[* ]*//') ;;
    2 | 3) words=$(fossil tag list 2>/dev/null) ;;
    *) return 0 ;;
  esac
  local IFS=$'\n'
  # shellcheck disable=SC2207
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _tagspan tagspan
