"""Types at an interactive shell in a terminal and collects the edited lines.

Usage: terminal.py OUT KEYS... -- COMMAND...
Starts COMMAND in a pseudo-terminal, waits for the prompt "READY> ", then for
each KEYS types it followed by Ctrl-X Ctrl-D, which the shell's start-up file
binds to appending the edited line to OUT and clearing it.
"""
import os
import pty
import select
import sys
import time

args = sys.argv[1:]
out, keys = args[0], args[1:args.index('--')]
command = args[args.index('--') + 1:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)


def lines():
    try:
        with open(out, 'rb') as f:
            return f.read().count(b'\n')
    except FileNotFoundError:
        return 0


def wait(done, what):
    # A shell that hangs must not hang the suite.
    seen = b''
    deadline = time.monotonic() + 60
    while not done(seen):
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            sys.exit('terminal.py: no %s; the terminal showed %r' %
                     (what, seen[-400:]))
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                seen += os.read(fd, 65536)
            except OSError:  # the shell has gone
                sys.exit('terminal.py: the shell exited; it showed %r' %
                         seen[-400:])


wait(lambda seen: b'READY> ' in seen, 'prompt')
for n, k in enumerate(keys, 1):
    os.write(fd, k.encode() + b'\x18\x04')
    wait(lambda seen: lines() >= n, 'line after typing %r' % k)
os.kill(pid, 9)
os.waitpid(pid, 0)
