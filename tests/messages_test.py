#!/usr/bin/env python3
"""The messages in the code and in the man page's DIAGNOSTICS, both ways.

Usage: messages_test.py PROJECT-DIR

Code to page: every string literal of prose in utils/ (adjacent literals
joined) must appear in DIAGNOSTICS, unless it is listed below as not a
message. Page to code: every bold text in DIAGNOSTICS must be made of the
code's literals, where a placeholder (an upper-case word such as NAME, a
number, a quoted placeholder) stands for what varies, unless it is listed
below as someone else's words.
"""
import os
import re
import sys

# Literals in utils/ that tagspan never writes as a message, and why.
NOT_MESSAGES = {
    # Words of fossil, SQLite or the system that tagspan looks for.
    "database is locked", "cannot find current working directory",
    "Unresolved RID values", "out of memory", "not a database",
    "not within an open check", "no such table", "no such column",
    "no such function", "syntax error",
    ": unknown command: json", ': use "help" for more information',
    # How fossil is run.
    'exec fossil "$@"',
    # A check in the code.
    "one key for each Member",
    # The guard's description of a value it could not store, on standard
    # output before the report (see "could not be read" in DIAGNOSTICS).
    "text of more than ", "to_alist: could not convert ",
    "); it is now the empty value\n  in to_alist(document)\n",
    "  in to_alist(", "member ", "element ", "  node: ", " bytes)\n",
    "the text", "the key of a member",
    # The usage line, in DESCRIPTION.
    "Usage: tagspan branch start-tag end-tag\n",
}

# Bold texts in DIAGNOSTICS that are not tagspan's words but fossil's, the
# shell's, or names of commands, options and variables.
NOT_OURS = {
    "use --repository or -R", "fossil sql --readonly", "fossil json version",
    "sh: 1: exec: fossil: not found", "fossil import",
    # Examples.
    "deployed", "tagspan v1.0 trunk v1.1", "café", "fossil tag list --raw",
}

# What varies in a message as the page writes it: an upper-case word, a
# number (0xN in hex), a code point, fossil's result code, a plural's "(s)".
PLACEHOLDER = re.compile(
    r"[A-Z][A-Z_]*[A-Z]|N|U\+XXXX|FOSSIL-[0-9]+|0x[0-9A-FN]+|[0-9]+|\(s\)")


def literals(source):
    """The string literals of C++ source with their lines, adjacent ones
    joined; char literals that are not letters or digits as one-character
    strings (a message closes with ')' or '?')."""
    found, chars = [], set()
    i, line, last = 0, 1, None
    escapes = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a",
               "e": "\x1b", '"': '"', "'": "'", "\\": "\\", "?": "?"}
    n = len(source)
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
        elif source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            line += source.count("\n", i, end)
            i = end + 2
        elif (char := re.match(r"(?:u8|u|U|L)?'", source[i:i + 3])) and not (
                i > 0 and (source[i - 1].isalnum() or source[i - 1] == "_")):
            j = i + char.end()
            while source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            text = source[i + char.end():j]
            text = escapes.get(text[1:], text) if text.startswith("\\") else text
            if len(text) == 1 and not text.isalnum():
                chars.add(text)
            i, last = j + 1, None
        elif (raw := re.match(r'(?:u8|u|U|L)?R"([^(]*)\(', source[i:i + 40])):
            close = ")" + raw.group(1) + '"'
            end = source.find(close, i + raw.end())
            found.append([line, source[i + raw.end():end]])
            line += source.count("\n", i, end)
            i, last = end + len(close), found[-1]
        elif (plain := re.match(r'(?:u8|u|U|L)?"', source[i:i + 3])) and not (
                i > 0 and (source[i - 1].isalnum() or source[i - 1] == "_")):
            j, text = i + plain.end(), []
            while source[j] != '"':
                if source[j] == "\\":
                    text.append(escapes.get(source[j + 1], source[j:j + 2]))
                    j += 2
                else:
                    text.append(source[j])
                    j += 1
            if last is not None:
                last[1] += "".join(text)
            else:
                found.append([line, "".join(text)])
                last = found[-1]
            i = j + 1
        else:
            if not c.isspace():
                last = None
            i += 1
    return found, chars


def roff_text(text):
    """A line of the page as it reads: escapes resolved, fonts dropped."""
    for escape, plain in (("\\(aq", "'"), ("\\(dq", '"'), ("\\-", "-"),
                          ("\\en", "\\n"), ("\\e0", "\\0"), ("\\e", "\\"),
                          ("\\fR", ""), ("\\fP", ""), ("\\fB", ""),
                          ("\\fI", ""), ("\\&", "")):
        text = text.replace(escape, plain)
    return re.sub(r"\\\[u([0-9A-F]{4})\]", lambda m: chr(int(m[1], 16)), text)


def macro_words(line):
    """The words of .B, .BR and the like: quoted ones whole."""
    return [w[1:-1] if w.startswith('"') else w
            for w in re.findall(r'"[^"]*"|\S+', line)]


def diagnostics(page):
    """DIAGNOSTICS as running text, and its bold texts with their lines."""
    lines = page.split("\n")
    start = lines.index(".SH DIAGNOSTICS")
    end = next(i for i in range(start + 1, len(lines))
               if lines[i].startswith(".SH "))
    running, bold = [], []
    for number in range(start + 1, end):
        line = lines[number]
        macro = re.match(r"\.(B|BR|BI|RB|IR|I|RI)\s+(.*)", line)
        if macro:
            words = [roff_text(w) for w in macro_words(macro[2])]
            running.append("".join(words))
            # Bold is the first word of .B and .BR, the second of .RB.
            picks = {"B": words, "BR": words[:1], "RB": words[1:2]}
            for text in picks.get(macro[1], []):
                bold.append((number + 1, " ".join(words) if macro[1] == "B"
                             else text))
        elif not line.startswith("."):
            running.append(roff_text(line))
        elif line.startswith(".SS "):
            running.append(roff_text(line[4:]))
    return " ".join(running), bold


def made_of_literals(text, pieces):
    """Whether text is a run of the code's literals and placeholders: whole
    literals, a literal's end at the start, its beginning at the end, or
    any part of one for the whole text."""
    if any(text in piece for piece in pieces):
        return True
    reach = [False] * (len(text) + 1)
    reach[0] = True
    for i in range(len(text) + 1):
        if not reach[i]:
            continue
        if i == len(text):
            return True
        # A placeholder, with or without the quotes around it.
        for at in (i, i + 1) if text.startswith("'", i) else (i,):
            gap = PLACEHOLDER.match(text, at)
            if gap and (at == 0 or not text[at - 1].isalnum() or
                        not text[at].isalnum()):
                reach[gap.end()] = True
                if text.startswith("'", gap.end()):
                    reach[gap.end() + 1] = True
        rest = text[i:]
        for piece in pieces:
            if rest.startswith(piece):
                reach[i + len(piece)] = True
            elif i == 0:
                for cut in range(1, len(piece)):
                    if rest.startswith(piece[cut:]):
                        reach[len(piece) - cut] = True
            if piece.startswith(rest):
                reach[len(text)] = True
    return reach[len(text)]


def main():
    root = sys.argv[1]
    code, chars = [], set()
    for folder, _, files in os.walk(os.path.join(root, "utils")):
        for name in sorted(files):
            if name.endswith((".cpp", ".hpp")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as source:
                    found, more = literals(source.read())
                chars |= more
                code += [(os.path.relpath(path, root), line, text)
                         for line, text in found]
    with open(os.path.join(root, "doc", "tagspan.1.in"),
              encoding="utf-8") as page:
        running, bold = diagnostics(page.read())

    failures = []
    prose = [(p, l, t) for p, l, t in code
             if " " in t and re.search("[a-z]{2}", t) and
             not t.startswith("SELECT ")]
    # A message the code writes whole is in the page with its placeholders.
    templates = [re.compile(".+".join(
        re.escape(part) for part in PLACEHOLDER.split(text)) + "$")
        for _, text in bold if re.search("[a-z]{2}", text)]
    for path, line, text in prose:
        if text not in NOT_MESSAGES and text not in running and not any(
                template.match(text) for template in templates):
            failures.append(f"{path}:{line}: the message text {text!r} is "
                            "not in the man page's DIAGNOSTICS")
    pieces = sorted({t for _, _, t in code if t} | chars, key=len, reverse=True)
    for line, text in bold:
        if text in NOT_OURS or not re.search("[a-z]{2}", text):
            continue
        if not made_of_literals(text, pieces):
            failures.append(f"doc/tagspan.1.in:{line}: {text!r} is not made "
                            "of what the code writes")
    for failure in failures:
        print("FAIL " + failure)
    checks = len(prose) + len(bold)
    if failures:
        print(f"{len(failures)} of {checks} checks failed")
        return 1
    print(f"all {checks} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
