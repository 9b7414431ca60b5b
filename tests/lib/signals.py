"""How tagspan ends when a signal ends it while fossil is at work.

Usage: signals.py TAGSPAN WORK-DIR CASE...

Each CASE is SHELL/FOSSIL/PLACE/SIGNALS with SHELL dash or bash (bash bound
over /bin/sh in a mount namespace of its own), FOSSIL stub (fossil itself
waits) or wrapper (a script whose child waits), PLACE here, pidns (a PID
namespace that sees the outer /proc) or init (tagspan the first process of
a PID namespace, as a container's entrypoint is), SIGNALS one signal name or two joined
by "+" (the second sent at once after the first) or "ignored-INT" (the
caller ignores SIGINT, then TERM ends the run). Beside tagspan runs a
decoy. One second after the signal nothing of tagspan's children may be
left, fossil must have got the signal, tagspan must have died of it with
nothing on standard error, and the decoy must be untouched. Prints one
line per case: "ok NAME", "FAIL NAME: why" or "skipped: why".
"""
import os
import signal
import subprocess
import sys
import time

TAGSPAN = os.path.realpath(sys.argv[1])
WORK = sys.argv[2]

STUB = r'''import os, signal, sys, time
work = os.environ["SIGNAL_WORK"]
def got(number, frame):
    with open(work + "/got", "a") as f:
        f.write("%d\n" % number)
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
               signal.SIGPIPE):
    if number == signal.SIGPIPE or signal.getsignal(number) != signal.SIG_IGN:
        signal.signal(number, got)
sys.stdout.write('{"payload":{"timeline":[')
sys.stdout.flush()
with open(work + "/ready.new", "w") as f:
    f.write(str(os.getpid()))
os.rename(work + "/ready.new", work + "/ready")
while True:
    time.sleep(1000)
'''


def setup():
    os.makedirs(WORK + "/stub", exist_ok=True)
    os.makedirs(WORK + "/wrapper", exist_ok=True)
    with open(WORK + "/waiting.py", "w") as f:
        f.write(STUB)
    with open(WORK + "/stub/fossil", "w") as f:
        f.write('#!/bin/sh\nexec python3 "$SIGNAL_WORK/waiting.py" "$@"\n')
    with open(WORK + "/wrapper/fossil", "w") as f:
        f.write('#!/bin/sh\npython3 "$SIGNAL_WORK/waiting.py" "$@"\n'
                'exit $?\n')
    for kind in ("stub", "wrapper"):
        os.chmod(WORK + "/" + kind + "/fossil", 0o755)


def can(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def state(pid):
    """The process state letter of `pid`; None if it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
        if parent == pid:
            found.append(int(entry))
    return found


def descendants(pid):
    found = []
    todo = [pid]
    while todo:
        for child in children(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def exe(pid):
    try:
        return os.path.realpath("/proc/%d/exe" % pid)
    except OSError:
        return ""


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def wait_for(what, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.01)
    return what()


def run_case(case):
    shell, fossil, place, signals = case.split("/")
    ignored = signals.startswith("ignored-")
    if ignored:
        sent = [signals[len("ignored-"):], "TERM"]
    else:
        sent = signals.split("+")
    numbers = [getattr(signal, "SIG" + name) for name in sent]
    for name in ("ready", "got", "status", "out", "err", "decoy"):
        try:
            os.remove(WORK + "/" + name)
        except FileNotFoundError:
            pass
    launcher = ('ulimit -c 0; %s sleep 1001 & echo $! >"$SIGNAL_WORK/decoy"; '
                '%s"$TAGSPAN" trunk v1.0 v1.1 >"$SIGNAL_WORK/out" '
                '2>"$SIGNAL_WORK/err"; echo $? >"$SIGNAL_WORK/status"; wait'
                % ("trap '' INT;" if ignored else "",
                   "unshare -pf --mount-proc " if place == "init" else ""))
    command = ["bash", "-c", launcher]
    if shell == "bash":
        command = ["unshare", "-m", "bash", "-c",
                   "mount --bind /usr/bin/bash /bin/sh || exit 99; " + launcher]
    if place == "pidns":
        command = ["unshare", "-p", "-f"] + command
    env = dict(os.environ, SIGNAL_WORK=WORK, TAGSPAN=TAGSPAN,
               PATH=WORK + "/" + fossil + ":" + os.environ["PATH"])
    # As an interactive shell leaves them for what it starts.
    run = subprocess.Popen(command, env=env, start_new_session=True,
                           stderr=subprocess.DEVNULL,
                           preexec_fn=lambda: [signal.signal(n, signal.SIG_DFL)
                                               for n in numbers])
    problems = []
    decoy = None
    group = []
    try:
        if not wait_for(lambda: os.path.exists(WORK + "/ready"), 20):
            return "FAIL %s: fossil never started" % case
        tagspan = [p for p in descendants(run.pid) if exe(p) == TAGSPAN]
        decoys = [p for p in descendants(run.pid)
                  if cmdline(p)[:2] == [b"sleep", b"1001"]]
        if len(tagspan) != 1 or len(decoys) != 1:
            return "FAIL %s: tagspan or the decoy not found" % case
        tagspan, decoy = tagspan[0], decoys[0]
        group = descendants(tagspan)
        if ignored:
            os.kill(tagspan, numbers[0])
            time.sleep(0.3)
            if state(tagspan) in (None, "Z"):
                problems.append("an ignored SIG%s ended tagspan" % sent[0])
            numbers = numbers[1:]
        for index, number in enumerate(numbers):
            try:
                os.kill(tagspan, number)
            except ProcessLookupError:
                # The first signal may end tagspan before the second is
                # sent; a tagspan gone before the first is a fault.
                if index == 0:
                    return "FAIL %s: tagspan ended before the signal" % case
        signalled = time.monotonic()
        if not wait_for(lambda: os.path.exists(WORK + "/status"), 10):
            return "FAIL %s: tagspan did not end" % case
        wait_for(lambda: all(state(p) in (None, "Z") for p in group),
                 1 - (time.monotonic() - signalled))
        left = ["%d (%s)" % (p, state(p)) for p in group
                if state(p) not in (None, "Z")]
        if left:
            problems.append("left running or stopped: " + ", ".join(left))
        with open(WORK + "/status") as f:
            status = int(f.read())
        if status - 128 not in numbers:
            problems.append("tagspan's status %d, not a death by %s"
                            % (status, "/".join(sent)))
        got = []
        if os.path.exists(WORK + "/got"):
            with open(WORK + "/got") as f:
                got = [int(line) for line in f]
        # When the first process of a namespace ends, the kernel kills the
        # rest: fossil may die of that before it can tell what it got.
        if not set(got) & set(numbers) and place != "init":
            problems.append("fossil got %s, not SIG%s" % (got, sent[-1]))
        if ignored and signal.SIGINT in got:
            problems.append("fossil got the ignored SIGINT")
        with open(WORK + "/err", "rb") as f:
            err = f.read()
        if err:
            problems.append("standard error: %r" % err)
        if state(decoy) in (None, "Z", "T"):
            problems.append("the decoy was hit (%s)" % state(decoy))
    finally:
        # Whatever the case found, nothing it started outlives it: fossil
        # runs in a process group of its own, which killing the session's
        # would miss. The list is taken whole before anything is killed,
        # since an orphan leaves the tree.
        started = set(group + descendants(run.pid) + ([decoy] if decoy else []))
        for pid in started:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            run.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    if problems:
        return "FAIL %s: %s" % (case, "; ".join(problems))
    return "ok " + case


def main():
    setup()
    mount_ns = can(["unshare", "-m", "bash", "-c",
                    "mount --bind /usr/bin/bash /bin/sh"])
    pid_ns = can(["unshare", "-p", "-f", "true"])
    init_ns = can(["unshare", "-p", "-f", "--mount-proc", "true"])
    said = set()
    for case in sys.argv[3:]:
        shell, _, place, _ = case.split("/")
        if shell == "bash" and not mount_ns:
            if "mount" not in said:
                print("skipped: the cases with bash as /bin/sh "
                      "(unshare -m with mount --bind cannot run here)")
                said.add("mount")
            continue
        if place == "pidns" and not pid_ns:
            if "pid" not in said:
                print("skipped: the cases in a PID namespace "
                      "(unshare -p -f cannot run here)")
                said.add("pid")
            continue
        if place == "init" and not init_ns:
            if "init" not in said:
                print("skipped: the cases with tagspan as a PID namespace's "
                      "first process (unshare -pf --mount-proc cannot run "
                      "here)")
                said.add("init")
            continue
        print(run_case(case), flush=True)


main()
