# Building a static tagspan for another CPU with Debian's cross compilers
# and running it under qemu-user. Sourced by scripts/test and scripts/dist,
# after scripts/deps.sh; the utf8proc sources come as for Windows.
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"

# cross_unavailable CPU: empty when CPU's build can be made and run here;
# otherwise the reason, for the caller's one skip line.
cross_unavailable() {
  local cpu=$1 packages
  read -ra packages <<<"$(cross_packages "$cpu")"
  ensure_packages "${packages[@]}" >/dev/null 2>&1 ||
    { echo "${packages[*]} cannot be installed"; return; }
  local probe
  probe=$(mktemp -d)
  printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
  if ! "$cpu-linux-gnu-gcc" -static -o "$probe/probe" "$probe/probe.c" 2>/dev/null; then
    echo "$cpu-linux-gnu-gcc cannot link a static program"
  elif ! "qemu-$cpu-static" "$probe/probe" 2>/dev/null; then
    echo "qemu-$cpu-static cannot run a program of that CPU here"
  fi
  rm -rf "$probe"
}

# cross_configure DIR CPU [CMAKE-ARGUMENTS...]: configures in DIR CPU's
# static tagspan and its unit tests.
cross_configure() {
  local dir=$1 cpu=$2 source
  shift 2
  source=$(windows_utf8proc_source "$dir/_deps") || return 1
  # CMake reads the toolchain file on the first run only, and warns after.
  local toolchain=()
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(--toolchain "cmake/$cpu-linux-gnu.cmake")
  cmake -S . -B "$dir" "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DTAGSPAN_UTF8PROC_SOURCE="$source" \
    -DTAGSPAN_GTEST_SOURCE=/usr/src/googletest -DTAGSPAN_BENCH=OFF "$@" \
    >/dev/null
}

# cross_runner BINARY CPU OUT: a program OUT that runs BINARY, of CPU, under
# qemu-user as if it were that program. It is compiled, since a shell
# script cannot start under ulimit -n 6.
cross_runner() {
  local qemu
  qemu=$(command -v "qemu-$2-static") || return 1
  cc -O2 -Wall -Wextra -Werror -DQEMU="\"$qemu\"" -DGUEST="\"$(realpath "$1")\"" \
    -o "$3" tests/lib/qemu_run.c
}
