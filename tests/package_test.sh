#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, uses tagspan, its man
# page and its completion from the system, and removes the package again.
# Needs root. Usage: package_test.sh BUILD-DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W tagspan >/dev/null 2>&1; then
  echo "FAIL tagspan is already installed; remove it first" >&2
  exit 1
fi
rm -f "$build"/tagspan_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tagspan_*_"$(dpkg --print-architecture)".deb)
work=$(mktemp -d)
trap 'apt-get remove -y tagspan >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libboost-json1.81.0 libutf8proc2; do
  grep -q "$lib" <<<"$depends" || { echo "FAIL Depends lacks $lib: $depends" >&2; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Recommends)" = fossil ] || { echo "FAIL fossil is not recommended" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null
[ "$(command -v tagspan)" = /usr/bin/tagspan ] || { echo "FAIL tagspan is not on PATH" >&2; exit 1; }
source "$here/lib/sample_repo.sh"
make_sample_repo "$work"
first=$(cd "$work/checkout" && TZ=UTC tagspan trunk v1.0 v1.1 | head -n 1)
[ "$first" = "alice     WW05.3 12:00   Release 1.1" ] || { echo "FAIL installed tagspan printed: $first" >&2; exit 1; }
man -w tagspan >/dev/null || { echo "FAIL man -w tagspan finds no page" >&2; exit 1; }
[ -f /usr/share/bash-completion/completions/tagspan ] || { echo "FAIL no bash completion" >&2; exit 1; }
[ -f /usr/share/zsh/site-functions/_tagspan ] || { echo "FAIL no zsh completion" >&2; exit 1; }

apt-get remove -y tagspan >/dev/null
if [ -e /usr/bin/tagspan ] || [ -e /usr/share/man/man1/tagspan.1 ]; then
  echo "FAIL files are left after removal" >&2
  exit 1
fi
echo "package installs, works and removes cleanly: $(basename "$deb")"
