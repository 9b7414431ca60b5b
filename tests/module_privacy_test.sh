#!/usr/bin/env bash
# Module privacy, as the build keeps it: a module's own files (utils/M/...)
# are included only by the module itself (utils/M.cpp, utils/M.hpp and
# utils/M/*); every other file in utils/ includes its public header alone.
# The platform layer, utils/port/port.hpp, is the one shared by all.
# The white-box tests, the benchmark and the fuzzer are outside utils/ and
# may include any header. Also checks that a planted violation is caught.
# Usage: module_privacy_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(realpath "$1")

# violations DIR: prints each include in DIR's sources of another module's
# private header, or one that climbs out with "..".
violations() {
  local dir=$1 file rel owner header module
  while IFS= read -r file; do
    rel=${file#"$dir"/}
    # A file's module: its folder's, or for utils/M.cpp and utils/M.hpp, M.
    case $rel in
      */*) owner=${rel%%/*} ;;
      *) owner=${rel%.*} ;;
    esac
    while IFS= read -r header; do
      case $header in
        *..*) printf '%s: includes "%s"\n' "$rel" "$header" ;;
        port/port.hpp) ;;
        */*)
          module=${header%%/*}
          [ "$module" = "$owner" ] || printf '%s: includes "%s", private to %s\n' "$rel" "$header" "$module"
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)
}

status=0
found=$(violations "$source_dir/utils")
if [ -n "$found" ]; then
  printf 'FAIL private headers included from outside their module:\n%s\n' "$found" >&2
  status=1
fi
# A file beside the program that reaches into three modules is caught.
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
cp -r "$source_dir/utils" "$planted/utils"
printf '#include "report/layout.hpp"\n#include "history/close_names.hpp"\n#include "timeline/repairs.hpp"\n#include "../x.hpp"\n' \
  >"$planted/utils/reviewer.cpp"
caught=$(violations "$planted/utils" | wc -l)
if [ "$caught" != 4 ]; then
  echo "FAIL a planted file that includes three modules' private headers: $caught of 4 found" >&2
  status=1
fi
[ "$status" = 0 ] && echo "module privacy holds"
exit "$status"
