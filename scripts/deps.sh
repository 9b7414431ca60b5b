# What tagspan needs on a Debian machine, and a way to get it.
# Sourced by the scripts in this folder.

# package_installed NAME: whether the package NAME is installed. Each
# command's whole answer is read before it is searched: a grep -q that stops
# early ends the command with SIGPIPE, which pipefail would count as "no".
package_installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [[ $status == *'install ok installed'* ]]
}

# package_available NAME: whether apt has a version of NAME to install.
package_available() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null) || return 1
  grep -q '^ *Candidate: [^(]' <<<"$policy"
}

# installable NAME...: the first NAME that is installed or that apt can
# install, for the packages whose names change between releases; the first
# NAME if none can be, for apt to say so. As root, an apt that knows none of
# them is updated once first.
installable() {
  local name pass
  for pass in 1 2; do
    for name in "$@"; do
      if package_installed "$name" || package_available "$name"; then
        echo "$name"
        return 0
      fi
    done
    [ "$pass" = 1 ] && [ "$(id -u)" -eq 0 ] && [ -z "${TAGSPAN_APT_UPDATED-}" ] || break
    TAGSPAN_APT_UPDATED=1
    apt-get update >/dev/null 2>&1 || break
  done
  echo "$1"
}

# The development package of Boost.JSON: the release's default where it has
# one (Debian 13: 1.83), otherwise its newest versioned one (Debian 12: 1.81).
boost_json_dev() {
  local installed versioned
  installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 'libboost-json*-dev' 2>/dev/null |
    sed -n 's/^ii  *//p' | head -n 1)
  [ -n "$installed" ] && { echo "$installed"; return; }
  versioned=$(apt-cache pkgnames libboost-json1. 2>/dev/null |
    grep -E '^libboost-json1\.[0-9]+-dev$' | sort -t. -k2 -n -r)
  # shellcheck disable=SC2086
  installable libboost-json-dev $versioned
}

# Packages to build tagspan, and to build and test it; the names that differ
# between releases are picked by what apt has.
TAGSPAN_BUILD_PACKAGES=(cmake g++ pkg-config "$(boost_json_dev)" libutf8proc-dev)
# libclang-rt-dev: the runtime of the release's default clang (14 on Debian
# 12, 19 on Debian 13), for the fuzzer and sanitizers.
TAGSPAN_PACKAGES=("${TAGSPAN_BUILD_PACKAGES[@]}"
  libgtest-dev fossil python3 clang clang-format clang-tidy
  libclang-rt-dev
  groff-base man-db zsh bash-completion tmux dpkg-dev lintian devscripts jq
  gnuplot-nox time tzdata)

# For scripts/test --libc++: clang 19 with its C++ library, and
# GoogleTest's sources to build with it.
TAGSPAN_LIBCXX_PACKAGES=(clang-19 libc++-19-dev libc++abi-19-dev googletest)

# For scripts/test --arch CPU and scripts/dist linux CPU: Debian's cross
# compiler for CPU (aarch64, s390x) and qemu-user to run its programs.
cross_packages() {
  echo "g++-$1-linux-gnu qemu-user-static"
}

# ensure_packages PACKAGE...: installs what is missing when run as root;
# otherwise names the one command to run, and fails.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y "${missing[@]}" >/dev/null ||
      { apt-get update >/dev/null && apt-get install -y "${missing[@]}" >/dev/null; }
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}
