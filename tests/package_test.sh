#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with
# apt-get, uses tagspan, its man page and its completion in bash and zsh from
# the system, and removes it again. A tagspan package installed beforehand is
# saved first and put back at the end.
# Needs root. Usage: package_test.sh BUILD-DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/lib/terminal.sh"
build=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 0
fi
export LC_ALL=C.UTF-8 TZ=UTC DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
# fossil keeps its global settings in ~/.fossil; suites running at once
# would race to create it.
export FOSSIL_HOME="$work"
fail() {
  echo "FAIL $*" >&2
  exit 1
}

# save_installed DEB: rebuilds the installed tagspan package, from its files
# and dpkg's record of it, into DEB.
save_installed() {
  local root=$work/previous path script
  mkdir -p "$root/DEBIAN"
  dpkg-query -s tagspan | grep -v -E '^(Status|Config-Version):' >"$root/DEBIAN/control"
  while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      mkdir -p "$root$path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
      cp -a "$path" "$root$path"
    fi
  done < <(dpkg-query -L tagspan)
  for script in preinst postinst prerm postrm conffiles; do
    if [ -e "/var/lib/dpkg/info/tagspan.$script" ]; then
      cp -a "/var/lib/dpkg/info/tagspan.$script" "$root/DEBIAN/"
    fi
  done
  dpkg-deb --root-owner-group -b "$root" "$1" >/dev/null
}

previous=''
if dpkg-query -W -f='${Status}' tagspan 2>/dev/null | grep -q 'install ok installed'; then
  previous=$work/previous.deb
  save_installed "$previous"
  echo "tagspan $(dpkg-query -W -f='${Version}' tagspan) was installed: saved as a package, put back at the end"
fi
# restore: leaves the system as it was before the test, or fails saying
# what is left. A test stopped part-way may leave dpkg busy for a while:
# wait for its lock rather than give up.
restore() {
  local apt=(apt-get -o DPkg::Lock::Timeout=120 -y)
  if [ -z "$previous" ]; then
    "${apt[@]}" remove tagspan >/dev/null 2>&1 || true
    if dpkg-query -W -f='${db:Status-Status}' tagspan 2>/dev/null |
      grep -qvx not-installed; then
      echo "FAIL the tagspan package is still installed; remove it with: apt-get remove tagspan" >&2
      exit 1
    fi
  elif ! "${apt[@]}" install --reinstall --allow-downgrades "$previous" >/dev/null 2>&1; then
    echo "FAIL could not put the earlier tagspan back; it is saved in $previous" >&2
    exit 1
  fi
  rm -rf "$work"
}
trap restore EXIT

rm -f "$build"/tagspan_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tagspan_*_"$(dpkg --print-architecture)".deb)
version=$(dpkg-deb -f "$deb" Version)

# lintian exits 0 on warnings; any error or warning tag fails the test.
lintian_out=$(lintian "$deb" 2>&1) || true
if grep -E '^[EW]: ' <<<"$lintian_out"; then
  fail "lintian reports errors or warnings for $(basename "$deb")"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libboost-json1.81.0 libutf8proc2; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = fossil ] || fail "fossil is not recommended"
dpkg-deb -x "$deb" "$work/contents"
top=$(zcat "$work/contents/usr/share/doc/tagspan/changelog.gz" | head -n 1)
[[ $top == "tagspan ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version: $top"

apt-get install -y --reinstall --allow-downgrades "$deb" >/dev/null 2>&1 ||
  fail "apt-get cannot install $deb"
[ "$(dpkg-query -S /usr/bin/tagspan)" = "tagspan: /usr/bin/tagspan" ] ||
  fail "/usr/bin/tagspan is not from the package"

# A small repository; the installed binary must print what the build's does.
mkdir -p "$work/checkout"
(
  export USER=admin
  cd "$work"
  fossil init --date-override 2024-01-01T00:00:00 repo.fossil >/dev/null
  cd checkout
  fossil open ../repo.fossil >/dev/null
  for i in 1 2 3; do
    echo "$i" >>notes.txt
    [ "$i" -gt 1 ] || fossil add notes.txt >/dev/null
    fossil commit -m "Change $i" --date-override "2024-01-0${i}T12:00:00" \
      --no-warnings >/dev/null
  done
  fossil tag add 'release 1.1' current >/dev/null
  fossil tag add v1.0 prev >/dev/null
)
cd "$work/checkout"
report=$(/usr/bin/tagspan trunk v1.0 'release 1.1')
[ -n "$report" ] && [ "$report" = "$("$build/tagspan" trunk v1.0 'release 1.1')" ] ||
  fail "installed tagspan printed '$report', the build's prints '$("$build/tagspan" trunk v1.0 'release 1.1')'"

# A tagspan installed from the build tree under /usr/local comes first where
# man, bash-completion and zsh look; look past it to test the package.
zsh_setup=''
for path in /usr/local/share/man/man1/tagspan.1 \
  /usr/local/share/bash-completion/completions/tagspan \
  /usr/local/share/zsh/site-functions/_tagspan; do
  if [ -e "$path" ] && [ -z "$zsh_setup" ]; then
    echo "tagspan is also installed under /usr/local ($path): the checks look only under /usr"
    export MANPATH=/usr/share/man XDG_DATA_DIRS=/usr/share
    zsh_setup='fpath=(${fpath:#/usr/local/*})'
  fi
done

[ "$(man -w tagspan)" = /usr/share/man/man1/tagspan.1.gz ] ||
  fail "man -w tagspan finds $(man -w tagspan 2>&1)"
[ "$(zsh -fc "$zsh_setup"'; autoload -U compinit; compinit -u -D; print -r -- ${_comps[tagspan]}')" = _tagspan ] ||
  fail "zsh finds no completion for tagspan"

# Both shells, as a user has them: bash-completion loaded, zsh's compinit.
type_at bash "$work" '' 'tagspan trunk rel'$'\t'
[ "$(cat "$work/bash.out")" = 'tagspan trunk release\ 1.1 ' ] ||
  fail "bash completed '$(cat "$work/bash.out")'"
type_at zsh "$work" "$zsh_setup" 'tagspan trunk rel'$'\t'
[ "$(cat "$work/zsh.out")" = 'tagspan trunk release\ 1.1 ' ] ||
  fail "zsh completed '$(cat "$work/zsh.out")'"
cd /

apt-get remove -y tagspan >/dev/null 2>&1
for path in /usr/bin/tagspan /usr/share/man/man1/tagspan.1.gz \
  /usr/share/bash-completion/completions/tagspan \
  /usr/share/zsh/vendor-completions/_tagspan /usr/share/doc/tagspan; do
  [ ! -e "$path" ] || fail "$path is left after removal"
done
echo "package passes lintian, installs, works and removes cleanly: $(basename "$deb")"
