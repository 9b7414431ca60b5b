#!/usr/bin/env bash
# End to end: the built binary in a real Fossil repository made by real fossil.
# Usage: e2e_test.sh PATH-TO-TAGSPAN
set -euo pipefail
TAGSPAN=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/lib/check.sh"
source "$here/lib/sample_repo.sh"

work=$(mktemp -d)
trap 'rm -rf "$work" "$out_file" "$err_file"' EXIT
make_sample_repo "$work"
cd "$work/checkout"
export TZ=UTC

release='alice     WW05.3 12:00   Release 1.1
a_very_long_user_nameWW04.3 14:07Two lines:
the second
björn     WW03.3 16:45   Überarbeitung des Parsers — 修正
bob       WW02.1 10:30   Start the 1.0 release
'
after='bob       WW06.3 12:00   After the release
'

# The window, on real fossil output.
run_tagspan trunk v1.0 v1.1
expect "trunk window skips the feature branch between the tags" 0 "$release"
run_tagspan feature v1.0 v1.1
expect "both tags on one check-in give one row" 0 \
  'carol     WW02.3 11:00   Feature work
'
run_tagspan trunk v1.0 no-such-tag
expect "a missing end tag runs to the newest check-in" 0 "$after$release"
run_tagspan trunk v1.1 v1.0
expect "an end tag before the start tag gives nothing" 0 ""
run_tagspan trunk v1.0 v1.0
expect "equal tags give the start check-in alone" 0 \
  'bob       WW02.1 10:30   Start the 1.0 release
'
run_tagspan v2.0 v2.0 v2.0
expect "a branch named like the tag never opens the window" 0 ""
run_tagspan Trunk v1.0 v1.1
expect "names are compared exactly" 0 ""
run_tagspan "" "" ""
expect "empty arguments are accepted" 0 ""
run_tagspan -h --help -v
expect "dashes are ordinary arguments" 0 ""

# The time label follows TZ, including zones off the whole hour.
TZ=IST-5:30 run_tagspan feature v1.0 v1.1
expect "India" 0 'carol     WW02.3 16:30   Feature work
'
TZ=NPT-5:45 run_tagspan trunk v1.1 v1.1
expect "Nepal" 0 'alice     WW05.3 17:45   Release 1.1
'
TZ=HST10 run_tagspan trunk v1.0 v1.0
expect "Hawaii" 0 'bob       WW02.1 00:30   Start the 1.0 release
'
if [ -e /usr/share/zoneinfo/Pacific/Auckland ]; then
  TZ=Pacific/Auckland run_tagspan trunk v1.1 v1.1
  expect "New Zealand, in summer time" 0 'alice     WW05.4 01:00   Release 1.1
'
fi

# The usage line, for any other count, without starting fossil.
stubs=$work/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\ntouch "%s/fossil-ran"\n' "$work" >"$stubs/fossil"
chmod +x "$stubs/fossil"
for args in "" "trunk" "trunk v1.0" "trunk v1.0 v1.1 extra" "a b c d e"; do
  # shellcheck disable=SC2086
  PATH=$stubs:$PATH run_tagspan $args
  expect "usage with '$args'" 0 'Usage: tagspan branch start-tag end-tag
'
done
[ ! -e "$work/fossil-ran" ] || fail "fossil was started for a usage line"

# Outside a checkout fossil answers with an error document.
cd "$work"
run_tagspan trunk v1.0 v1.1
expect "outside a checkout" 1 "" \
  '^tagspan: fossil answered with an error: FOSSIL-[0-9]+: .*Fossil checkout'

finish
