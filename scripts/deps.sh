# What tagspan needs on a Debian machine, and a way to get it.
# Sourced by the scripts in this folder.

# Debian packages for building and testing tagspan.
TAGSPAN_PACKAGES=(cmake g++ pkg-config libboost-json1.81-dev libutf8proc-dev
  libgtest-dev fossil python3 clang clang-format clang-tidy libclang-rt-14-dev
  groff-base man-db zsh bash-completion tmux dpkg-dev lintian devscripts jq
  gnuplot-nox time tzdata)

# For scripts/test --libc++: clang 19 with its C++ library, and
# GoogleTest's sources to build with it.
TAGSPAN_LIBCXX_PACKAGES=(clang-19 libc++-19-dev libc++abi-19-dev googletest)

# ensure_packages PACKAGE...: installs what is missing when run as root;
# otherwise names the one command to run, and fails.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed' || missing+=("$package")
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
