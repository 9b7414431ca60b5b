#!/usr/bin/env python3
"""What a user might write instead of tagspan: the same window and columns.

fossil json timeline checkin -n 0 | peer.py BRANCH START-TAG END-TAG
"""
import json
import sys
import time


def main():
    branch, start, end = sys.argv[1:4]
    timeline = json.load(sys.stdin)["payload"]["timeline"]
    started = ended = False
    rows = []
    for entry in reversed(timeline):
        tags = entry.get("tags")
        # On the branch when any tag names it; the others are window tags.
        if not isinstance(tags, list) or branch not in tags:
            continue
        others = [t for t in tags if t != branch]
        if start in others:
            started = True
        if started and not ended:
            label = time.strftime("WW%U.%w %H:%M", time.localtime(entry["timestamp"]))
            rows.append((entry.get("user") or "", label, entry.get("comment") or ""))
        if end in others:
            ended = True
    out = []
    for user, label, comment in reversed(rows):
        line = user.ljust(10) + label.rjust(3)
        out.append(line.ljust(25) + comment.rjust(3))
    sys.stdout.write("".join(l + "\n" for l in out))


if __name__ == "__main__":
    main()
