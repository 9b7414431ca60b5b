# Types at bash or zsh in a real terminal, set up as a user has them, and
# collects the edited lines.
terminal_lib=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# type_at SHELL DIR SETUP KEYS...: starts SHELL (bash or zsh) interactively
# in a terminal, with bash-completion or zsh's compinit, and the line SETUP
# where a completion not installed is made known. Types each KEYS, then the
# key that appends the edited line to DIR/SHELL.out. Its start-up files are
# written in DIR.
type_at() {
  local shell=$1 dir=$2 setup=$3 out=$2/$1.out
  shift 3
  if [ "$shell" = bash ]; then
    cat >"$dir/bashrc" <<END
PS1='READY> '
source /usr/share/bash-completion/bash_completion
$setup
dump() { printf '%s\n' "\$READLINE_LINE" >>$(printf '%q' "$out"); READLINE_LINE=; }
bind -x '"\C-x\C-d": dump'
END
    : >"$dir/inputrc"
    INPUTRC=$dir/inputrc HISTFILE=/dev/null python3 "$terminal_lib/terminal.py" \
      "$out" "$@" -- bash --noprofile --rcfile "$dir/bashrc" -i
  else
    mkdir -p "$dir/zdot"
    cat >"$dir/zdot/.zshrc" <<END
PS1='READY> '
$setup
autoload -Uz compinit && compinit -u -D
bindkey -e
dump() { print -r -- "\$BUFFER" >>$(printf '%q' "$out"); BUFFER=; }
zle -N dump
bindkey '^X^D' dump
END
    ZDOTDIR=$dir/zdot HISTFILE=/dev/null python3 "$terminal_lib/terminal.py" \
      "$out" "$@" -- zsh -d -i
  fi
}
