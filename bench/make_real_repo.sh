#!/usr/bin/env bash
# Builds a real Fossil repository of N check-ins with real fossil, through a
# git fast-import stream: trunk, a tag v1, v2, ... every 500 check-ins. fossil
# lists these tags before the branch (["v1","trunk"]), the way it lists tags
# given at commit time; the benchmark's window trunk v25 v75 has 25,001 rows.
# Usage: make_real_repo.sh N DIR   (the checkout is DIR/checkout)
set -euo pipefail
n=$1 dir=$2
mkdir -p "$dir/checkout"
export USER=bench
python3 - "$n" >"$dir/stream.fi" <<'PY'
import sys
n = int(sys.argv[1])
out = sys.stdout
t = 1262304000
users = ["alice", "bob", "carol", "dave", "erin", "frank", "grace"]
for i in range(1, n + 1):
    msg = "Change %d: adjust the parser and the docs" % i
    data = "line %d\n" % i
    u = users[i % len(users)]
    out.write("commit refs/heads/master\nmark :%d\ncommitter %s <%s@example.com> %d +0000\n"
              "data %d\n%s\n" % (i, u, u, t + i * 600, len(msg), msg))
    if i > 1:
        out.write("from :%d\n" % (i - 1))
    out.write("M 644 inline file%d.txt\ndata %d\n%s\n" % (i % 50, len(data), data))
    if i % 500 == 0:
        out.write("tag v%d\nfrom :%d\ntagger T <t@example.com> %d +0000\ndata 0\n\n"
                  % (i // 500, i, t + i * 600))
PY
fossil import --git --rename-master trunk "$dir/repo.fossil" <"$dir/stream.fi" >/dev/null
rm "$dir/stream.fi"
cd "$dir/checkout"
fossil open "$dir/repo.fossil" >/dev/null
