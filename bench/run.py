#!/usr/bin/env python3
"""The tagspan benchmark: tagspan against the floors and against its peers.

Run through scripts/bench, which builds tagspan and parse_floor and installs
jq and gnuplot. Every command runs several times on the same files in one
run, the commands interleaved round by round; the table gives medians. Peak
RSS comes from wait4() of each command, which covers the whole pipeline.

Every timed run's report goes to a file in memory, and is checked before the
next run: tagspan's must be byte for byte the report captured before timing
(whose rows were counted and matched against the window's known size), the
peers' the same rows with padding aside. A run that printed a wrong or empty
report stops the benchmark instead of being timed.

--against PATH times a second tagspan in the same rounds, each run of one
next to the same run of the other, and first checks that both print the
same bytes for every input and window in three time zones.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Generated timelines and repositories: reused between runs, never committed.
DATA = os.environ.get("TAGSPAN_BENCH_DATA") or os.path.join(HERE, "data")
STUB_BIN = os.path.join(DATA, "bin")
SIZES = {"10k": 10_000, "100k": 100_000, "200k": 200_000, "1M": 1_000_000}
FOSSIL = "fossil json timeline checkin -n 0"
# Zones whose labels differ from UTC's by a half hour and by a day change.
ZONES = ["UTC", "Asia/Kolkata", "America/New_York"]
FLOOR_CAT = "floor: stub piped to cat"
FLOOR_PARSE = "floor: parse only"
LABEL = re.compile(r"WW\d\d\.[0-6] \d\d:\d\d")


def fail(message):
    sys.exit("bench: " + message)


def ensure_stub():
    os.makedirs(STUB_BIN, exist_ok=True)
    stub = os.path.join(STUB_BIN, "fossil")
    with open(stub, "w") as f:
        f.write('#!/bin/sh\n# Prints the chosen timeline, as fossil would.\n'
                'exec cat "$TAGSPAN_BENCH_FILE"\n')
    os.chmod(stub, 0o755)


def ensure_timeline(name, n):
    path = os.path.join(DATA, "t%s.json" % name)
    meta = os.path.join(DATA, "t%s.meta" % name)
    if not (os.path.exists(path) and os.path.exists(meta)) or "wide_rows" not in open(meta).read():
        print("generating %s check-ins ..." % name, file=sys.stderr)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_timeline.py"),
                        str(n), path, meta], check=True)
    with open(meta) as f:
        return path, json.load(f)


def width(text):
    """Display columns, as a terminal shows them."""
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def count_rows(report):
    """Rows of a report, whose comments may span lines.

    A row's line has the time label where the layout puts it: at column 10
    after a padded user, or straight after a user of 10 columns or more. A
    comment's later line would have to imitate that exactly to be counted.
    """
    rows = 0
    for line in report.split("\n"):
        label = LABEL.search(line)
        if not label:
            continue
        user = line[:label.start()]
        if width(user) == 10 or (width(user) > 10 and not user.endswith(" ")):
            rows += 1
    return rows


def same_rows(a, b):
    """Whether two reports hold the same rows, padding aside: the peers pad
    by code points where tagspan counts display columns."""
    squeeze = lambda text: re.sub(r"[ \t]+", " ", text)
    return squeeze(a) == squeeze(b)


def first_difference(a, b):
    for number, (x, y) in enumerate(zip(a.split("\n"), b.split("\n")), 1):
        if x != y:
            return "line %d: %r against %r" % (number, x, y)
    return "one report is longer (%d against %d lines)" % (a.count("\n"), b.count("\n"))


def quote(args):
    return " ".join(shlex.quote(a) for a in args)


def capture(line, env, cwd=None):
    """The report `line` prints, untimed; stops the benchmark if it fails."""
    result = subprocess.run(["sh", "-c", line], env=env, cwd=cwd, capture_output=True)
    if result.returncode != 0:
        fail("command failed (%d): %s\n%s" % (result.returncode, line,
                                               result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="surrogateescape")


class Command:
    """One timed command: what runs, and what its report must be.

    check is None (output discarded), "exact" (byte for byte the reference)
    or "rows" (the reference's rows, padding aside).
    """

    def __init__(self, label, line, check=None, reference=None, rows=None, window=""):
        self.label, self.line, self.check, self.window = label, line, check, window
        self.reference, self.rows = reference, rows
        self.times, self.cpu, self.rss = [], [], 0


class Runner:
    def __init__(self, pin):
        self.prefix = ["taskset", "-c", pin] if pin else []
        shm = "/dev/shm"
        self.dir = tempfile.mkdtemp(prefix="tagspan-bench-",
                                    dir=shm if os.access(shm, os.W_OK) else None)
        self.usage = os.path.join(self.dir, "usage")
        self.sink = os.path.join(self.dir, "report")

    def close(self):
        for name in (self.usage, self.sink):
            if os.path.exists(name):
                os.remove(name)
        os.rmdir(self.dir)

    def time(self, command, env, cwd=None):
        """Times one run of `command`, then checks what it printed.

        GNU time starts the command, so that the peak RSS is that of the
        command's own processes, not of this Python process that forked them.
        It also gives their CPU time (user and system, to 10 ms), kept in
        runs.json: where it spreads as the wall time does, the noise is the
        machine's, not waiting.
        """
        with open(self.sink, "wb") as out:
            start = time.perf_counter()
            result = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", self.usage]
                                    + self.prefix + ["sh", "-c", command.line],
                                    env=env, cwd=cwd,
                                    stdout=out if command.check else subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
        if result.returncode != 0:
            fail("command failed (%d): %s" % (result.returncode, command.line))
        with open(self.usage) as f:
            peak, user, system = f.read().split("\n")[-2].split()
        command.times.append(elapsed)
        command.cpu.append(float(user) + float(system))
        command.rss = max(command.rss, int(peak) * 1024)
        if command.check:
            with open(self.sink, "rb") as f:
                printed = f.read().decode(errors="surrogateescape")
            same = same_rows if command.check == "rows" else str.__eq__
            if not same(printed, command.reference):
                fail("%s printed another report than the one checked before timing "
                     "(%s): %s" % (command.label, first_difference(printed, command.reference),
                                   command.line))


def measure(runner, commands, pairs, env, runs, tag, cwd=None):
    """Runs the commands in turn, `runs` rounds, so that a slow spell of a
    shared machine falls on all of them alike. The commands of pairs that
    share one run next to each other as a group, in turn first and last."""
    groups = []
    for pair in pairs:
        joined = [g for g in groups if set(g) & set(pair)]
        group = [c for g in joined for c in g]
        group += [c for c in pair if c not in group]
        groups = [g for g in groups if g not in joined] + [group]
    group_of = {c: g for g in groups for c in g}
    for round_ in range(runs):
        done = set()
        for command in commands:
            if command in done:
                continue
            group = list(group_of.get(command, [command]))
            if round_ % 2:
                group.reverse()
            for c in group:
                runner.time(c, env, cwd)
                done.add(c)
    for c in commands:
        print("  %-5s %-38s %8.3f s  (min %.3f)" % (tag, c.label, statistics.median(c.times),
                                                  min(c.times)), file=sys.stderr)


def check_window(report, expected, what):
    rows = count_rows(report)
    if rows != expected:
        fail("%s printed %d rows, expected %d" % (what, rows, expected))
    return rows


def identical_reports(new, old, windows, env, cwd=None):
    """Checks that both builds print the same bytes for every window, in
    every zone of ZONES."""
    for zone in ZONES:
        if zone != "UTC" and not os.path.exists(os.path.join("/usr/share/zoneinfo", zone)):
            fail("time zone %s is not installed (tzdata); the check would compare UTC" % zone)
        zone_env = dict(env, TZ=zone)
        for window in windows:
            a = capture(quote([new] + window), zone_env, cwd)
            b = capture(quote([old] + window), zone_env, cwd)
            if a != b:
                fail("the two builds print different reports for %s in TZ=%s (%s)"
                     % (" ".join(window), zone, first_difference(a, b)))


class Input:
    """One benchmark input, its timed commands and what was found."""

    def __init__(self, name, checkins, size):
        self.name, self.checkins, self.size = name, checkins, size
        self.commands, self.pairs, self.windows = [], [], {}
        # (fossil's own command, tagspan's way with it): timed next to each
        # other like the pairs, reported as tagspan ÷ fossil.
        self.ways = []

    def get(self, label):
        return next((c for c in self.commands if c.label == label), None)


def tagspan_commands(entry, args, env, windows, cwd=None):
    """tagspan's (and the other build's) command for each window, after the
    untimed checks: rows counted, and both builds alike in every zone."""
    if args.against:
        identical_reports(args.tagspan, args.against, [w for w, _ in windows.values()],
                          env, cwd)
    for name, (window, expected) in windows.items():
        line = quote([args.tagspan] + window)
        report = capture(line, env, cwd)
        rows = check_window(report, expected, "%s on %s" % (line, entry.name))
        entry.windows[name] = (window, rows, report)
        new = Command("tagspan, %s window" % name, line, "exact", report, rows, name)
        entry.commands.append(new)
        if args.against:
            old = Command("old build, %s window" % name,
                          quote([args.against] + window), "exact", report, rows, name)
            entry.commands.append(old)
            entry.pairs.append((new, old))


def synthetic(runner, args, names):
    entries = []
    for name in names:
        path, meta = ensure_timeline(name, SIZES[name])
        entry = Input(name, SIZES[name], os.path.getsize(path))
        env = dict(os.environ, PATH=STUB_BIN + ":" + os.environ["PATH"],
                   TAGSPAN_BENCH_FILE=path, TZ="UTC")
        entry.commands = [
            Command(FLOOR_CAT, "%s | cat" % FOSSIL),
            Command(FLOOR_PARSE, "%s | %s" % (FOSSIL, shlex.quote(args.parse_floor)), "exact",
                    "%d bytes\n" % entry.size),
        ]
        windows = {"wide": (meta["wide"], meta["wide_rows"]),
                   "narrow": (meta["narrow"], meta["narrow_rows"])}
        tagspan_commands(entry, args, env, windows)
        if SIZES[name] <= args.peers_up_to:
            wide, rows, report = entry.windows["wide"]
            jq = "%s | %s" % (FOSSIL, quote(["jq", "-r", "--arg", "branch", wide[0],
                                             "--arg", "from", wide[1], "--arg", "to", wide[2],
                                             "-f", os.path.join(HERE, "peer.jq")]))
            py = "%s | %s" % (FOSSIL, quote(["python3", os.path.join(HERE, "peer.py")] + wide))
            for label, line in (("jq peer, wide window", jq), ("python peer, wide window", py)):
                peer = capture(line, env)
                if not same_rows(peer, report):
                    fail("%s prints other rows than tagspan (%s)"
                         % (label, first_difference(peer, report)))
                entry.commands.append(Command(label, line, "rows", report, rows))
        measure(runner, entry.commands, entry.pairs, env, args.runs, name)
        entries.append(entry)
    return entries


def real_fossil(runner, args):
    checkins = args.real
    repo_dir = os.path.join(DATA, "real-%d" % checkins)
    checkout = os.path.join(repo_dir, "checkout")
    if not os.path.isdir(checkout):
        subprocess.run(["bash", os.path.join(HERE, "make_real_repo.sh"),
                        str(checkins), repo_dir], check=True)
    env = dict(os.environ, TZ="UTC")
    # A tag every 500 check-ins: the window spans half of them, both ends in.
    last = checkins // 500
    first, final = last // 4, 3 * last // 4
    window = ["trunk", "v%d" % first, "v%d" % final]
    expected = (final - first) * 500 + 1
    if expected < 1000:
        fail("a real repository of %d check-ins is too small for a window" % checkins)
    size = len(capture(FOSSIL, env, checkout).encode(errors="surrogateescape"))
    entry = Input("real", checkins, size)
    entry.commands = [Command("fossil alone", FOSSIL)]
    tagspan_commands(entry, args, env, {"wide": (window, expected)}, checkout)
    # A user's usual question, one release: the 501 check-ins between two
    # neighbouring tags, timed without JSON only (its JSON way is the wide's).
    narrow = ["trunk", "v%d" % (last // 2 - 1), "v%d" % (last // 2)]
    report = capture(quote([args.tagspan] + narrow), env, checkout)
    entry.windows["narrow"] = (narrow, check_window(report, 501, "the narrow window"), report)
    sql_alone, *without = without_json(args, env, checkout, entry.windows)
    entry.commands += [sql_alone] + without
    for ours in without:
        entry.ways.append((sql_alone, ours))
        if args.against:
            old = Command(ours.label.replace("tagspan", "old build", 1),
                          ours.line.replace(quote([args.tagspan]), quote([args.against]), 1),
                          "exact", ours.reference, ours.rows, ours.window)
            entry.commands.append(old)
            entry.pairs.append((ours, old))
    measure(runner, entry.commands, entry.pairs + entry.ways, env, args.runs, "real",
            checkout)
    return entry


def without_json(args, env, checkout, windows):
    """The way without JSON on the same fossil: a fossil on PATH that answers
    "json" as one built without it does (which costs what such a fossil's
    own run costs), "fossil sql" alone with tagspan's arguments, and tagspan
    for each window, whose report must be the JSON way's byte for byte."""
    real = shutil.which("fossil", path=env.get("PATH"))
    bin_dir = os.path.join(DATA, "without-json-bin")
    os.makedirs(bin_dir, exist_ok=True)
    with open(os.path.join(bin_dir, "fossil"), "w") as f:
        f.write('#!/bin/sh\n# Answers "json" as a fossil built without JSON does.\n'
                'if [ "$1" = json ]; then\n'
                '  printf \'fossil: unknown command: json\\nfossil: use "help" for more '
                'information\\n\' >&2\n  exit 1\nfi\n'
                '[ -z "$TAGSPAN_BENCH_ARGS" ] || printf \'%%s\\0\' "$@" >"$TAGSPAN_BENCH_ARGS"\n'
                'exec %s "$@"\n' % shlex.quote(real))
    os.chmod(os.path.join(bin_dir, "fossil"), 0o755)
    commands = []
    for name, (window, rows, report) in windows.items():
        line = quote(["env", "PATH=%s:%s" % (bin_dir, env["PATH"]), args.tagspan] + window)
        with tempfile.NamedTemporaryFile() as recorded:
            seen = capture(line, dict(env, TAGSPAN_BENCH_ARGS=recorded.name), checkout)
            sql_args = open(recorded.name, "rb").read().decode().split("\0")[:-1]
        if seen != report:
            fail("tagspan without JSON prints another report for the %s window (%s)"
                 % (name, first_difference(seen, report)))
        commands.append(Command("tagspan without JSON, %s window" % name, line, "exact",
                                report, rows, name + " without JSON"))
    return [Command("fossil sql alone", quote([real] + sql_args))] + commands


def spread(values):
    return "%.2f–%.2f" % (min(values), max(values))


def synthetic_table(entries):
    mb = lambda b: b / 1e6
    lines = ["| check-ins | JSON MB | command | rows | median s | MB/s | × floor | × parse floor "
             "| × tagspan | peak RSS MB | RSS × JSON |",
             "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for e in entries:
        floor = statistics.median(e.get(FLOOR_CAT).times)
        parse = statistics.median(e.get(FLOOR_PARSE).times)
        ours = statistics.median(e.get("tagspan, wide window").times)
        for c in e.commands:
            t = statistics.median(c.times)
            peer = "%.1f" % (t / ours) if "peer" in c.label else ""
            rows = "{:,}".format(c.rows) if c.rows is not None else ""
            lines.append("| %s | %.1f | %s | %s | %.3f | %.0f | %.2f | %.2f | %s | %.1f | %.2f |"
                         % (e.name, mb(e.size), c.label, rows, t, mb(e.size) / t, t / floor,
                            t / parse, peer, mb(c.rss), c.rss / e.size))
    text = "\n".join(lines) + "\n"
    per_mb = {e.name: statistics.median(e.get("tagspan, wide window").times) / mb(e.size)
              for e in entries}
    if len(entries) >= 2 and "100k" in per_mb:
        text += "\n" + "".join("time per MB at %s / at 100k: %.2f\n"
                               % (name, per_mb[name] / per_mb["100k"]) for name in per_mb)
    return text


def against_table(entries, args):
    text = ("\nThis build (%s) against the other (%s), run by run in the same rounds; "
            "reports byte-identical in TZ=%s for every input and window.\n\n"
            "| input | window | rows | new median s | old median s | new ÷ old, median of pairs "
            "| pairs min–max | peak RSS new ÷ old |\n|---|---|---:|---:|---:|---:|---:|---:|\n"
            % (args.tagspan, args.against, ", ".join(ZONES)))
    for e in entries:
        for new, old in e.pairs:
            ratios = [n / o for n, o in zip(new.times, old.times)]
            text += ("| %s | %s | {:,} | %.3f | %.3f | %.2f | %s | %.2f |\n".format(new.rows)
                     % (e.name, new.window, statistics.median(new.times),
                        statistics.median(old.times), statistics.median(ratios),
                        spread(ratios), new.rss / old.rss))
    return text


def real_table(entry):
    window = " ".join(entry.windows["wide"][0])
    if "narrow" in entry.windows:
        window += " (narrow: %s)" % " ".join(entry.windows["narrow"][0])
    alone = statistics.median(entry.get("fossil alone").times)
    text = ("\nReal fossil, %d check-ins (%.1f MB of JSON), tagspan %s:\n\n"
            "| command | rows | median s | × fossil alone | peak RSS MB |\n"
            "|---|---:|---:|---:|---:|\n" % (entry.checkins, entry.size / 1e6, window))
    for c in entry.commands:
        t = statistics.median(c.times)
        rows = "{:,}".format(c.rows) if c.rows is not None else ""
        text += "| %s | %s | %.3f | %.3f | %.1f |\n" % (c.label, rows, t, t / alone, c.rss / 1e6)
    for fossil, ours in entry.ways:
        ratios = [o / f for f, o in zip(fossil.times, ours.times)]
        text += ("\n%s ÷ %s, median of interleaved pairs: %.3f (pairs %s)\n"
                 % (ours.label, fossil.label, statistics.median(ratios), spread(ratios)))
    return text


PLOTTED = [FLOOR_CAT, FLOOR_PARSE, "tagspan, wide window", "tagspan, narrow window",
           "jq peer, wide window", "python peer, wide window"]


def report(entries, real, args, load):
    pinned = ", pinned to CPUs " + args.pin if args.pin else ""
    text = ("Medians of %d run%s%s, on %d CPUs; load average %.1f before the run, %.1f after.\n\n"
            % (args.runs, "s" if args.runs > 1 else "", pinned, os.cpu_count(), load,
               os.getloadavg()[0]))
    text += synthetic_table(entries)
    if real:
        text += real_table(real)
    if args.against:
        text += against_table(entries + ([real] if real else []), args)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text)
    # Every run's time, in the order of the rounds, to look into the spread.
    with open(os.path.join(args.out, "runs.json"), "w") as f:
        json.dump([{"input": e.name, "command": c.label, "line": c.line, "seconds": c.times,
                    "cpu_seconds": c.cpu, "peak_rss": c.rss}
                   for e in entries + ([real] if real else []) for c in e.commands], f, indent=1)
    with open(os.path.join(args.out, "times.dat"), "w") as f:
        for e in entries:
            cells = [e.get(label) for label in PLOTTED]
            f.write("%d %s\n" % (e.checkins, " ".join(
                "%.4f" % statistics.median(c.times) if c else "NaN" for c in cells)))
    print(text)


def plot(out_dir, png):
    script = """
set terminal pngcairo size 900,600 font ",11"
set output '%s'
set logscale xy
set xlabel 'check-ins'
set ylabel 'seconds (median)'
set key top left
set grid
set title 'tagspan against the floors and its peers'
plot '%s' using 1:2 with linespoints title 'floor: fossil stub | cat', \\
     '' using 1:3 with linespoints title 'floor: fossil stub | parse only', \\
     '' using 1:4 with linespoints title 'tagspan, wide window', \\
     '' using 1:5 with linespoints title 'tagspan, narrow window', \\
     '' using 1:6 with linespoints title 'jq peer', \\
     '' using 1:7 with linespoints title 'python peer'
""" % (png, os.path.join(out_dir, "times.dat"))
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def executable(path):
    path = os.path.abspath(path)
    if not os.access(path, os.X_OK):
        raise argparse.ArgumentTypeError("%s is not an executable file" % path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tagspan", type=executable,
                        default=os.path.join(ROOT, "build", "tagspan"))
    parser.add_argument("--against", type=executable, metavar="PATH",
                        help="another tagspan binary to time beside it and compare reports with")
    parser.add_argument("--parse-floor", type=executable,
                        default=os.path.join(ROOT, "build", "bench", "parse_floor"))
    parser.add_argument("--pin", metavar="CPUS", default="",
                        help="run every timed command under taskset -c CPUS (e.g. 0,1)")
    parser.add_argument("--sizes", default="10k,100k,200k,1M")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peers-up-to", type=int, default=200_000,
                        help="run jq and python only up to this many check-ins")
    parser.add_argument("--real", type=int, default=50_000,
                        help="check-ins of the real fossil repository (0: skip)")
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    parser.add_argument("--plot", default="", help="PNG file for the plot")
    args = parser.parse_args()
    names = args.sizes.split(",")
    unknown = [n for n in names if n not in SIZES]
    if unknown:
        parser.error("unknown size %s (known: %s)" % (", ".join(unknown), ", ".join(SIZES)))
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.pin and subprocess.run(["taskset", "-c", args.pin, "true"]).returncode != 0:
        parser.error("cannot pin to CPUs %s" % args.pin)
    ensure_stub()
    load = os.getloadavg()[0]
    runner = Runner(args.pin)
    try:
        entries = synthetic(runner, args, names)
        real = real_fossil(runner, args) if args.real else None
    finally:
        runner.close()
    report(entries, real, args, load)
    if args.plot:
        plot(args.out, args.plot)


if __name__ == "__main__":
    main()
