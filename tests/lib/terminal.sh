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

# screen_of DIR WORD...: runs the command WORD... in a terminal 200 columns
# wide and 50 lines high (tmux, its server's socket in DIR), and prints what
# the screen shows once the command has ended: its lines, joined where they
# wrapped, the line "[exit STATUS]" after them, and then "[title TITLE]", the
# window title the terminal was left with; it is "screen_of" before the
# command starts. The command runs in the current directory with the current
# environment. With screen_keys set, once the screen shows screen_cue, the
# keys it names are typed (tmux send-keys names: a word, Enter, C-c).
screen_of() {
  local dir=$1 socket=$1/tmux.sock screen typed=
  shift
  {
    # The shell outlives a Ctrl-C or Ctrl-\ typed at the command, to show
    # its status; the command gets those signals as ever.
    printf 'trap : INT QUIT\n'
    printf 'cd %q\n' "$PWD"
    printf "printf '\\e]2;screen_of\\e\\\\'\n"
    # tmux starts the shell with SIGTTIN and SIGTTOU ignored; an interactive
    # shell leaves them at their default for what it runs (and python's
    # own SIGPIPE and SIGXFSZ too).
    printf '%q ' python3 -c 'import os, signal, sys
for s in (signal.SIGTTIN, signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
    signal.signal(s, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
    printf '\nprintf "[exit %%s]" "$?"\nexec sleep 600\n'
  } >"$dir/screen.sh"
  # tmux's server now and then dies as it starts ("server exited
  # unexpectedly", seen with Debian 13's tmux when many start at once):
  # a fresh one is tried, twice at most.
  local attempt
  for attempt in 1 2 3; do
    env -u TMUX tmux -S "$socket" -f /dev/null -u new-session -d -x 200 -y 50 \
      "bash $(printf '%q' "$dir/screen.sh")" && break
    [ "$attempt" = 3 ] && return 1
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -f "$socket"
    sleep 0.5
  done
  local deadline=$((SECONDS + 60))
  until screen=$(tmux -S "$socket" capture-pane -p -J) &&
    [[ $screen == *'[exit '* ]]; do
    if [ -n "${screen_keys-}" ] && [ -z "$typed" ] &&
      [[ $screen == *"$screen_cue"* ]]; then
      # shellcheck disable=SC2086 # one key a word
      tmux -S "$socket" send-keys $screen_keys
      typed=1
    fi
    if [ "$SECONDS" -gt "$deadline" ]; then
      echo "screen_of: the command did not end; the screen showed:" >&2
      printf '%s\n' "$screen" >&2
      break
    fi
    sleep 0.05
  done
  # tmux 3.4 and later keep a tab in what they capture; the screen showed
  # blanks to the next tab stop.
  [[ $screen != *$'\t'* ]] || screen=$(printf '%s\n' "$screen" | expand_tabs)
  printf '%s\n' "${screen%"${screen##*[![:space:]]}"}"
  tmux -S "$socket" display-message -p '[title #{pane_title}]'
  tmux -S "$socket" kill-server
}

# expand_tabs: standard input with each tab turned into the blanks to the
# next stop of eight columns, the columns counted as a terminal does (two
# for a wide character, none for a combining or format one).
expand_tabs() {
  python3 -c '
import sys, unicodedata
def width(c):
    if unicodedata.combining(c) or unicodedata.category(c) in ("Me", "Cf"):
        return 0
    return 2 if unicodedata.east_asian_width(c) in "WF" else 1
for line in sys.stdin.read().split("\n")[:-1]:
    out, column = [], 0
    for c in line:
        if c == "\t":
            out.append(" " * (8 - column % 8))
            column += 8 - column % 8
        else:
            out.append(c)
            column += width(c)
    print("".join(out))'
}
