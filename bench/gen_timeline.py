#!/usr/bin/env python3
"""Writes a synthetic timeline shaped like `fossil json timeline checkin -n 0`.

Usage: gen_timeline.py CHECKINS OUT.json OUT.meta
Every member real fossil prints per check-in, tab-indented as fossil prints
it, non-ASCII as \\u escapes, some multi-line comments, a dozen branches and a
release tag every few hundred trunk check-ins. As in real fossil, a tag given
at commit time comes before the branch in "tags" (every other release and the
narrow window's start here), one added later after it. OUT.meta names the
tags of a wide window (about half of trunk) and of a narrow one (a few
check-ins), and how many rows each has.
"""
import hashlib
import json
import random
import sys

BRANCHES = ["trunk"] * 8 + ["feature-%d" % i for i in range(11)] + ["release-fixes"]
USERS = ["drh", "stephan", "jan.nijtmans", "mistachkin", "danield", "björn",
         "李明", "a_rather_long_user_name", "wyoung", "florian"]
WORDS = ("fix parser handle timeline branch merge tag release update docs test "
         "build speed memory json crash edge case windows unicode café naïve "
         "修正 改进 résumé").split()
RELEASE_EVERY = 300


def main():
    n, out_path, meta_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(42)
    start = 1262304000  # 2010-01-01
    rows = []  # oldest first
    trunk_index = 0
    trunk_rows = []  # positions of the trunk check-ins
    releases = []
    narrow = None
    for i in range(n):
        branch = rng.choice(BRANCHES)
        tags = [branch]
        if branch == "trunk":
            trunk_index += 1
            trunk_rows.append(i)
            if trunk_index % RELEASE_EVERY == 0:
                release = "version-%d" % len(releases)
                if len(releases) % 2:
                    tags.append(release)
                else:
                    tags.insert(0, release)
                releases.append(i)
            if narrow is None and i >= n // 2:
                narrow = trunk_index
                tags.insert(0, "narrow-start")
            elif narrow is not None and trunk_index == narrow + 3:
                tags.append("narrow-end")
        words = rng.sample(WORDS, rng.randint(5, 16))
        comment = " ".join(words).capitalize()
        if rng.random() < 0.1:
            comment += "\n\n" + " ".join(rng.sample(WORDS, 8))
        uuid = hashlib.sha256(b"%d" % i).hexdigest()
        parent = hashlib.sha256(b"%d" % (i - 1)).hexdigest()
        rows.append((uuid, start + i * 997, rng.choice(USERS), comment,
                     parent if i else None, tags))
    with open(out_path, "w", encoding="ascii") as out:
        out.write('{\n\t"fossil":"%s",\n\t"timestamp":%d,\n\t"command":"timeline/checkin",\n'
                  '\t"procTimeUs":123456,\n\t"procTimeMs":123,\n\t"payload":{\n'
                  '\t\t"limit":0,\n\t\t"timeline":[' % ("0" * 64, start + n * 997))
        for k, (uuid, ts, user, comment, parent, tags) in enumerate(reversed(rows)):
            e = lambda s: json.dumps(s, ensure_ascii=True)
            parents = '\n\t\t\t\t"parents":[%s],' % e(parent) if parent else ""
            if len(tags) == 1:
                tag_text = "[%s]" % e(tags[0])
            else:
                tag_text = "[\n" + ",\n".join("\t\t\t\t\t" + e(t) for t in tags) + "\n\t\t\t\t]"
            out.write('%s{\n\t\t\t\t"type":"checkin",\n\t\t\t\t"uuid":"%s",\n'
                      '\t\t\t\t"isLeaf":%s,\n\t\t\t\t"timestamp":%d,\n\t\t\t\t"user":%s,\n'
                      '\t\t\t\t"comment":%s,%s\n\t\t\t\t"tags":%s\n\t\t\t}'
                      % ("," if k else "\n\t\t\t", uuid, "true" if k < 12 else "false",
                         ts, e(user), e(comment), parents, tag_text))
        out.write("\n\t\t]\n\t}\n}\n")
    q = len(releases) // 4
    with open(meta_path, "w") as meta:
        wide_rows = sum(1 for i in trunk_rows if releases[q] <= i <= releases[3 * q])
        json.dump({"checkins": n, "wide": ["trunk", "version-%d" % q, "version-%d" % (3 * q)],
                   "wide_rows": wide_rows,
                   "narrow": ["trunk", "narrow-start", "narrow-end"], "narrow_rows": 4}, meta)


if __name__ == "__main__":
    main()
