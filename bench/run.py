#!/usr/bin/env python3
"""The tagspan benchmark: tagspan against the floor and against its peers.

Run through scripts/bench, which builds tagspan and installs jq and gnuplot.
Every command runs several times on the same files in one run; the table
gives medians. Peak RSS comes from wait4() of each command, which covers the
whole pipeline that it runs.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(HERE, "data")
STUB_BIN = os.path.join(DATA, "bin")
SIZES = {"10k": 10_000, "100k": 100_000, "200k": 200_000, "1M": 1_000_000}
FOSSIL = "fossil json timeline checkin -n 0"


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


def run_once(command, env, usage):
    """Wall time in seconds and peak RSS in bytes of one run of `command`.

    GNU time starts the command, so that the peak RSS is that of the command's
    own processes, not of this Python process that forked them.
    """
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", usage.name,
                             "sh", "-c", command], env=env,
                            stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("command failed (%d): %s" % (result.returncode, command))
    usage.seek(0)
    return elapsed, int(usage.read().split()[-1]) * 1024


def measure(commands, env, runs, tag):
    """Runs the commands in turn, `runs` rounds, so that a slow spell of a
    shared machine falls on all of them alike. Returns, per label, the
    median wall time and the largest peak RSS."""
    times = {label: [] for label, _ in commands}
    rss = {label: 0 for label, _ in commands}
    with tempfile.NamedTemporaryFile("r") as usage:
        for _ in range(runs):
            for label, command in commands:
                elapsed, peak = run_once(command, env, usage)
                times[label].append(elapsed)
                rss[label] = max(rss[label], peak)
    results = {}
    for label, _ in commands:
        results[label] = (statistics.median(times[label]), rss[label])
        print("  %-5s %-28s %8.3f s  (min %.3f)" % (tag, label, results[label][0],
                                                  min(times[label])), file=sys.stderr)
    return results


def quote(args):
    return " ".join("'%s'" % a for a in args)


def synthetic(tagspan, names, runs, peers_up_to):
    rows = []
    for name in names:
        path, meta = ensure_timeline(name, SIZES[name])
        size = os.path.getsize(path)
        env = dict(os.environ, PATH=STUB_BIN + ":" + os.environ["PATH"],
                   TAGSPAN_BENCH_FILE=path, TZ="UTC")
        wide, narrow = meta["wide"], meta["narrow"]
        jq = ("%s | jq -r --arg branch '%s' --arg from '%s' --arg to '%s' -f %s"
              % (FOSSIL, wide[0], wide[1], wide[2], os.path.join(HERE, "peer.jq")))
        py = "%s | python3 %s %s" % (FOSSIL, os.path.join(HERE, "peer.py"), quote(wide))
        commands = [
            ("floor: stub piped to cat", "%s | cat > /dev/null" % FOSSIL),
            ("tagspan, wide window", "%s %s" % (tagspan, quote(wide))),
            ("tagspan, narrow window", "%s %s" % (tagspan, quote(narrow))),
        ]
        if SIZES[name] <= peers_up_to:
            commands += [("jq peer, wide window", jq), ("python peer, wide window", py)]
        counts = {"wide": meta["wide_rows"], "narrow": meta["narrow_rows"]}
        rows.append((name, SIZES[name], size, measure(commands, env, runs, name), counts))
    return rows


def real_fossil(tagspan, checkins, runs):
    repo_dir = os.path.join(DATA, "real-%d" % checkins)
    checkout = os.path.join(repo_dir, "checkout")
    if not os.path.isdir(checkout):
        subprocess.run(["bash", os.path.join(HERE, "make_real_repo.sh"),
                        str(checkins), repo_dir], check=True)
    env = dict(os.environ, TZ="UTC")
    last = checkins // 500
    window = "trunk v%d v%d" % (last // 4, 3 * last // 4)
    # Every comment of this repository is one line, so lines are rows. A
    # window that came out empty would time nothing worth knowing.
    out = subprocess.run("cd %s && %s %s" % (checkout, tagspan, window), shell=True,
                         env=env, check=True, capture_output=True, text=True).stdout
    rows = out.count("\n")
    if rows < 1000:
        sys.exit("the real repository's window %s has %d rows" % (window, rows))
    commands = [
        ("fossil alone", "cd %s && %s > /dev/null" % (checkout, FOSSIL)),
        ("tagspan, wide window", "cd %s && %s %s > /dev/null" % (checkout, tagspan, window)),
    ]
    return measure(commands, env, runs, "real"), window, rows


def report(rows, real, out_dir, checkins_real):
    mb = lambda b: b / 1e6
    lines = ["| check-ins | JSON MB | command | rows | median s | MB/s | × floor | × tagspan | peak RSS MB | RSS × JSON |",
             "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, n, size, results, counts in rows:
        floor = results["floor: stub piped to cat"][0]
        ours = results["tagspan, wide window"][0]
        for label, (t, rss) in results.items():
            peer = "%.1f" % (t / ours) if "peer" in label else ""
            count = next(("{:,}".format(c) for k, c in counts.items() if k in label), "")
            lines.append("| %s | %.1f | %s | %s | %.3f | %.0f | %.2f | %s | %.1f | %.2f |"
                         % (name, mb(size), label, count, t, mb(size) / t, t / floor, peer,
                            mb(rss), rss / size))
    text = "\n".join(lines) + "\n"
    if len(rows) >= 2:
        per_mb = {name: results["tagspan, wide window"][0] / mb(size)
                  for name, n, size, results, counts in rows}
        if "100k" in per_mb:
            for name in per_mb:
                text += "\ntime per MB at %s / at 100k: %.2f" % (name, per_mb[name] / per_mb["100k"])
            text += "\n"
    if real:
        real, window, count = real
        alone = real["fossil alone"][0]
        text += ("\nReal fossil, %d check-ins, tagspan %s:\n\n| command | rows | median s | × fossil alone | peak RSS MB |\n|---|---:|---:|---:|---:|\n"
                 % (checkins_real, window))
        for label, (t, rss) in real.items():
            shown = "{:,}".format(count) if "tagspan" in label else ""
            text += "| %s | %s | %.3f | %.3f | %.1f |\n" % (label, shown, t, t / alone, mb(rss))
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "results.md"), "w") as f:
        f.write(text)
    with open(os.path.join(out_dir, "times.dat"), "w") as f:
        labels = ["floor: stub piped to cat", "tagspan, wide window", "tagspan, narrow window",
                  "jq peer, wide window", "python peer, wide window"]
        for name, n, size, results, counts in rows:
            f.write("%d %s\n" % (n, " ".join("%.4f" % results[l][0] if l in results else "NaN"
                                             for l in labels)))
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
set title 'tagspan against the floor and its peers'
plot '%s' using 1:2 with linespoints title 'floor: fossil stub | cat', \\
     '' using 1:3 with linespoints title 'tagspan, wide window', \\
     '' using 1:4 with linespoints title 'tagspan, narrow window', \\
     '' using 1:5 with linespoints title 'jq peer', \\
     '' using 1:6 with linespoints title 'python peer'
""" % (png, os.path.join(out_dir, "times.dat"))
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tagspan", default=os.path.join(ROOT, "build", "tagspan"))
    parser.add_argument("--sizes", default="10k,100k,200k,1M")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peers-up-to", type=int, default=200_000,
                        help="run jq and python only up to this many check-ins")
    parser.add_argument("--real", type=int, default=50_000,
                        help="check-ins of the real fossil repository (0: skip)")
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    parser.add_argument("--plot", default="", help="PNG file for the plot")
    args = parser.parse_args()
    ensure_stub()
    names = args.sizes.split(",")
    rows = synthetic(args.tagspan, names, args.runs, args.peers_up_to)
    real = real_fossil(args.tagspan, args.real, args.runs) if args.real else None
    report(rows, real, args.out, args.real)
    if args.plot:
        plot(args.out, args.plot)


if __name__ == "__main__":
    main()
