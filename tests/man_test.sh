#!/usr/bin/env bash
# The man page renders without a single groff warning and shows the version.
# Usage: man_test.sh PATH-TO-tagspan.1 VERSION
set -euo pipefail
page=$1 version=$2
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf 'FAIL groff warns about %s:\n%s\n' "$page" "$warnings" >&2
  exit 1
fi
text=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION OUTPUT "EXIT STATUS" ENVIRONMENT \
  DIAGNOSTICS EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$text" || { echo "FAIL no section $section" >&2; exit 1; }
done
grep -q "tagspan $version" <<<"$text" || { echo "FAIL no version $version" >&2; exit 1; }
echo "man page renders cleanly"
