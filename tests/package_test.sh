#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian, hardening-check on the
# packaged binary, and two more builds of the last commit from clones in
# different folders, which must give the same bytes. As root it then installs
# the package with apt-get, uses tagspan, its man page and its completion in
# bash and zsh from the system, and removes it again; a tagspan package
# installed beforehand is saved first and put back at the end.
# Usage: package_test.sh BUILD-DIR   (a Release build)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/lib/terminal.sh"
source "$here/lib/sample_repo.sh"
source_dir=$(realpath "$here/..")
build=$(realpath "$1")
export LC_ALL=C.UTF-8 TZ=UTC DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fossil keeps its global settings in ~/.fossil; suites running at once
# would race to create it.
export FOSSIL_HOME="$work"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
fail() {
  echo "FAIL $*" >&2
  exit 1
}

rm -f "$build"/tagspan_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack cannot build the package in $build"
deb=$(ls "$build"/tagspan_*_"$(dpkg --print-architecture)".deb)
version=$(dpkg-deb -f "$deb" Version)

# lintian exits 0 on warnings; any error or warning fails the test, and so
# does any hardening tag, which lintian gives only as information.
lintian_out=$(lintian --display-info "$deb" 2>&1 | grep -v '^running with root privileges') || true
echo "lintian --display-info $(basename "$deb"): ${lintian_out:-no tags}"
if grep -q -E '^[EW]: ' <<<"$lintian_out"; then
  fail "lintian reports errors or warnings for $(basename "$deb")"
fi
if grep -q -E '^.: [^ ]+ hardening-' <<<"$lintian_out"; then
  fail "lintian finds the binary in $(basename "$deb") not hardened"
fi
depends=$(dpkg-deb -f "$deb" Depends)
# The packages of the Boost.JSON and utf8proc that the build linked, which
# differ by release (Debian 12: libboost-json1.81.0, libutf8proc2).
libs=()
for soname in $(readelf -d "$build/tagspan" |
  sed -n 's/.*Shared library: \[\(lib\(boost_json\|utf8proc\)[^]]*\)\]$/\1/p'); do
  libs+=("$(dpkg -S "*/$soname" 2>/dev/null | cut -d: -f1 | sort -u | head -n 1)")
done
[ "${#libs[@]}" -eq 2 ] && [ -n "${libs[0]}" ] && [ -n "${libs[1]}" ] ||
  fail "cannot tell the packages of Boost.JSON and utf8proc that $build/tagspan links: ${libs[*]}"
for lib in "${libs[@]}"; do
  grep -q -E "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = fossil ] || fail "fossil is not recommended"
dpkg-deb -x "$deb" "$work/contents"
top=$(zcat "$work/contents/usr/share/doc/tagspan/changelog.gz" | head -n 1)
[[ $top == "tagspan ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version: $top"

# hardening-check says yes, no or unknown for each protection it knows.
binary=$work/contents/usr/bin/tagspan
checked=$(hardening-check "$binary" 2>&1) || true
echo "hardening-check usr/bin/tagspan:"
tail -n +2 <<<"$checked"
objects=("$build"/CMakeFiles/tagspan.dir/*/*.o "$build"/CMakeFiles/tagspan_core.dir/utils/*.o
  "$build"/CMakeFiles/tagspan_core.dir/utils/*/*.o)
while IFS=: read -r name verdict; do
  name=${name# }
  case "$name:$verdict" in
  *': yes'*) ;;
  # The linker marks a program as fit for control-flow protection only when
  # every object in it is, the C library's start files included.
  'Control flow integrity: no'*)
    start_files=''
    for file in Scrt1.o crti.o crtn.o; do
      path=$(realpath "$(c++ -print-file-name="$file")")
      readelf -n "$path" | grep -q 'x86 feature: IBT, SHSTK' || start_files+=" $path"
    done
    [ -n "$start_files" ] || fail "hardening-check: $name:$verdict"
    for object in "${objects[@]}"; do
      readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' ||
        fail "$object is not built for control-flow protection (-fcf-protection)"
    done
    echo "  (control-flow protection: tagspan's own objects are built for it; the C library's start files are not:$start_files)"
    ;;
  # hardening-check knows only the probing loop of frames of several pages;
  # a frame of one to two pages gets a single probe (GCC 16 probes a byte).
  'Stack clash protection: unknown'*)
    probes=$(objdump -d -M intel --no-show-raw-insn "$binary" | grep -A1 -E 'sub +rsp,0x1000$' || true)
    grep -q -E 'or +(QWORD|BYTE) PTR \[rsp\],0x0$' <<<"$probes" ||
      fail "hardening-check: $name:$verdict, and no stack probe is found either"
    echo "  (stack clash protection: the binary probes the stack below large frames)"
    ;;
  # Debian 13's hardening-check also looks for arm64's branch protection
  # (-mbranch-protection), which no other architecture has.
  'Branch Protection: no'*)
    [ "$(dpkg --print-architecture)" != arm64 ] || fail "hardening-check: $name:$verdict"
    echo "  (branch protection: arm64's; this is $(dpkg --print-architecture))"
    ;;
  *) fail "hardening-check: $name:$verdict" ;;
  esac
done < <(tail -n +2 <<<"$checked")

# Two clones of the last commit in different folders, each built as the
# package is built, with SOURCE_DATE_EPOCH set as Debian's builders set it.
commit=$(git -C "$source_dir" rev-parse HEAD) ||
  fail "$source_dir is not a git checkout: cannot clone it to build the package twice"
if [ -n "$(git -C "$source_dir" status --porcelain)" ]; then
  echo "note: the twice-built packages are of the last commit, $commit; uncommitted changes and untracked files are not in them"
fi
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
clones=("$work/one/tagspan" "$work/the-second/clone/tagspan-src")
for clone in "${clones[@]}"; do
  git clone -q "$source_dir" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  cmake -S "$clone" -B "$clone/build" -DCMAKE_BUILD_TYPE=Release \
    -DTAGSPAN_TESTS=OFF >/dev/null
  cmake --build "$clone/build" -j"$jobs" >/dev/null
  (cd "$clone/build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack cannot build the package in $clone/build"
  dpkg-deb -x "$clone"/build/tagspan_*.deb "$clone/contents"
  if grep -r -l -F "$clone" "$clone/contents"; then
    fail "the build path $clone reaches the files above"
  fi
done
debs=("${clones[0]}"/build/tagspan_*.deb "${clones[1]}"/build/tagspan_*.deb)
if ! cmp "${debs[@]}"; then
  echo "members (ar tv):" >&2
  diff <(ar tv "${debs[0]}") <(ar tv "${debs[1]}") >&2 || true
  echo "files (dpkg-deb -c):" >&2
  diff <(dpkg-deb -c "${debs[0]}") <(dpkg-deb -c "${debs[1]}") >&2 || true
  echo "contents:" >&2
  diff -r -q "${clones[0]}/contents" "${clones[1]}/contents" >&2 || true
  diff <(dpkg-deb -I "${debs[0]}") <(dpkg-deb -I "${debs[1]}") >&2 || true
  fail "two builds of $commit from different folders give different packages"
fi
echo "two builds of $commit from different folders give the same package (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

if [ "$(id -u)" -ne 0 ]; then
  echo "package passes lintian, hardening-check and builds the same twice: $(basename "$deb"); installing it skipped: that needs root"
  exit 0
fi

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

# The package is installed for the whole machine: one run at a time, and
# none while apt installs something else (/tmp/apt.lock).
exec {apt_lock}>/tmp/apt.lock
flock "$apt_lock"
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

apt-get install -y --reinstall --allow-downgrades "$deb" >/dev/null 2>&1 ||
  fail "apt-get cannot install $deb"
[ "$(dpkg-query -S /usr/bin/tagspan)" = "tagspan: /usr/bin/tagspan" ] ||
  fail "/usr/bin/tagspan is not from the package"

# The sample repository, with a tag whose name a shell would split; the
# installed binary must print what the build's does.
make_sample_repo "$work"
(cd "$work/checkout" && export USER=admin && fossil tag add 'release 1.1' current >/dev/null)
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
echo "package passes lintian and hardening-check, builds the same twice, installs, works and removes cleanly: $(basename "$deb")"
