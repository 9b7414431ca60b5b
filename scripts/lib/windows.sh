# Building tagspan for 64-bit Windows with mingw-w64 and running it under
# wine. Sourced by scripts/test and scripts/dist, after scripts/deps.sh.

# Debian packages for the Windows build and for running it.
TAGSPAN_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64)

# The fossil.exe the Windows tests run: TAGSPAN_FOSSIL_EXE, else the one
# beside the project in ../shared.
windows_fossil_exe() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  echo "${TAGSPAN_FOSSIL_EXE:-$here/../shared/fossil-windows/2.21/fossil.exe}"
}

# windows_unavailable: empty when the Windows tests can run here;
# otherwise the reason, for the caller's one skip line.
windows_unavailable() {
  [ -r "$(windows_fossil_exe)" ] ||
    { echo "no fossil.exe ($(windows_fossil_exe); TAGSPAN_FOSSIL_EXE names another)"; return; }
  ensure_packages "${TAGSPAN_WINDOWS_PACKAGES[@]}" >/dev/null 2>&1 ||
    { echo "mingw-w64 or wine cannot be installed"; return; }
  windows_find_wine || echo "wine's loader of 64-bit programs is missing"
}

# windows_find_wine: sets TAGSPAN_WINE to wine's loader of 64-bit programs
# and TAGSPAN_WINESERVER to its server, which Debian keeps in /usr/lib/wine
# up to 13 and in the multiarch folder after; fails when there is none.
windows_find_wine() {
  local dir name
  for dir in /usr/lib/wine "/usr/lib/$(uname -m)-linux-gnu/wine"; do
    for name in wine64 wine; do
      if [ -x "$dir/$name" ] && [ -x "$dir/wineserver" ]; then
        export TAGSPAN_WINE=$dir/$name TAGSPAN_WINESERVER=$dir/wineserver
        return 0
      fi
    done
  done
  return 1
}

# windows_utf8proc_source DIR: unpacks under DIR Debian's source of the
# utf8proc that the Linux build links, so that both builds share its
# Unicode data; prints the folder. Adds the archive's source lines to apt
# when it has none (as root).
windows_utf8proc_source() {
  local dir=$1 version
  version=$(dpkg-query -W -f='${source:Version}' libutf8proc-dev)
  local unpacked=$dir/utf8proc-${version%-*}
  if [ ! -f "$unpacked/utf8proc.c" ]; then
    mkdir -p "$dir"
    if ! apt-get source --print-uris "utf8proc=$version" >/dev/null 2>&1; then
      ensure_source_lines >&2 || return 1
    fi
    (cd "$dir" && apt-get source "utf8proc=$version" >/dev/null 2>&1) || {
      echo "cannot fetch Debian's source of utf8proc $version (apt-get source)" >&2
      return 1
    }
  fi
  echo "$unpacked"
}

# ensure_source_lines: apt's source lines for the archive it installs from:
# each "deb" entry again as "deb-src", in a file of tagspan's own.
ensure_source_lines() {
  local file=/etc/apt/sources.list.d/tagspan-deb-src.sources
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt has no source lines for Debian's archive: add deb-src lines, then run apt-get update" >&2
    return 1
  fi
  {
    for sources in /etc/apt/sources.list.d/*.sources; do
      [ "$sources" != "$file" ] && [ -r "$sources" ] || continue
      sed 's/^Types: deb$/Types: deb-src/' "$sources"
      echo
    done
  } >"$file.new"
  if [ -r /etc/apt/sources.list ]; then
    # One-line entries become deb822 ones in the same file.
    sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) \([^ ]*\) \(.*\)$/Types: deb-src\nURIs: \2\nSuites: \3\nComponents: \4\n/p' \
      /etc/apt/sources.list >>"$file.new"
  fi
  mv "$file.new" "$file"
  apt-get update >/dev/null
}

# windows_build DIR [CMAKE-ARGUMENTS...]: tagspan.exe and the unit tests
# for Windows in DIR.
windows_build() {
  local dir=$1 source
  shift
  source=$(windows_utf8proc_source "$dir/_deps") || return 1
  # A folder set up with another toolchain file (it was once elsewhere) is
  # set up anew: CMake reads the first one for ever.
  local toolchain=$PWD/cmake/mingw-w64.cmake
  grep -qsx "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$dir/CMakeCache.txt" ||
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  cmake -S . -B "$dir" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DTAGSPAN_UTF8PROC_SOURCE="$source" \
    -DTAGSPAN_GTEST_SOURCE=/usr/src/googletest -DTAGSPAN_BENCH=OFF "$@" \
    >/dev/null
  cmake --build "$dir" -j"${TAGSPAN_JOBS:-$(nproc)}"
}

# windows_wine DIR: a wine prefix of its own in DIR, made and started
# without a display, with wineserver kept running for the tests; exports
# what wine needs, TAGSPAN_WINE and TAGSPAN_WINESERVER among it. Made anew
# when it is not complete.
windows_wine() {
  windows_find_wine || return 1
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64
  # No Mono or Gecko installer, and no window.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$TAGSPAN_WINE" wineboot --init >/dev/null 2>&1
    # The registry is on disk once the server that wineboot started ends.
    "$TAGSPAN_WINESERVER" -w
  fi
  # A server that stays between the tests' runs of wine; one already
  # running for this prefix serves as well.
  # It must not hold the caller's output open.
  "$TAGSPAN_WINESERVER" -p 300 >/dev/null 2>&1 || true
}
