#!/usr/bin/env bash
# The installed man page and shell completions, driven in their real programs, and the
# Debian package built from the build tree. Writes only under BUILD-DIR/pkg-test.
# Usage: packaging_test.sh SOURCE-DIR BUILD-DIR CMAKE CPACK CURL-PACKAGE DEB-ARCH LIBRARY-ARCH
#                          [EMULATOR...]
# DEB-ARCH is the package's architecture (amd64, arm64), LIBRARY-ARCH the multiarch folder of
# its libraries (x86_64-linux-gnu); a cross build's binary runs under EMULATOR.
set -uo pipefail

src=$1 build=$2 cmake=$3 cpack=$4 curl_pkg=$5 deb_arch=$6 lib_arch=$7
shift 7
emulator=("$@")
here=$src/tests/pkg
scratch=$build/pkg-test
rm -rf "$scratch"
mkdir -p "$scratch/home"
prefix=$scratch/prefix

# Every program below keeps its state under the scratch HOME, never the user's.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export XDG_CACHE_HOME=$scratch/home/.cache LC_ALL=C.UTF-8
unset BASH_COMPLETION_USER_DIR

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# check NAME GOT WANT
check() { [[ $2 == "$3" ]] || fail "$1: got [$2], want [$3]"; }

for tool in groff zsh fish dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
[[ -f /usr/share/bash-completion/bash_completion ]] ||
  { echo "FAIL: bash-completion is missing: run scripts/install-deps.sh" >&2; exit 1; }
# Debian's own Python, whatever python3 comes first on PATH, for its copyright-format parser.
/usr/bin/python3 -c 'import debian.copyright' 2>/dev/null ||
  { echo "FAIL: python3-debian is missing: run scripts/install-deps.sh" >&2; exit 1; }

# ---- cmake --install -------------------------------------------------------------------
if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
check "installed files" "$installed" \
  "./bin/vorn ./share/bash-completion/completions/vorn ./share/fish/vendor_completions.d/vorn.fish ./share/man/man1/vorn.1 ./share/zsh/site-functions/_vorn "

# ---- man page --------------------------------------------------------------------------
page=$prefix/share/man/man1/vorn.1
warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
check "groff warnings" "$warnings" ""
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
check "man warnings" "$warnings" ""
rendered=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)

# Every command line of `vorn help` ("vm list", "set", ...) is an entry of its own.
mapfile -t help_commands < <("${emulator[@]}" "$build/vorn" help |
  sed -n '/^COMMANDS$/,/^OUTPUT FORMATS$/s/^  \([a-z][a-z0-9_-]*\( [a-z][a-z0-9_-]*\)\?\)  .*/\1/p')
(( ${#help_commands[@]} > 20 )) || fail "read only ${#help_commands[@]} commands from vorn help"
for cmd in "${help_commands[@]}"; do
  grep -qxF "\\fB${cmd//-/\\-}\\fR" "$page" || fail "man page source has no entry for: $cmd"
  grep -qE "^ {7}$cmd( |\$)" <<<"$rendered" || fail "rendered man page has no entry for: $cmd"
done
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "OUTPUT FORMATS" FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" <<<"$rendered" || fail "man page lacks the section $section"
done
for line in '~/\.vorn/config' '~/\.vorn/history' 'id=value +\(required\) VM UUID' 'table +ASCII table \(default\)'; do
  grep -qE -- "$line" <<<"$rendered" || fail "rendered man page lacks: $line"
done

# ---- bash ------------------------------------------------------------------------------
# bash-completion finds the installed file by the command's name, as it would on Tab; each
# case gives the line up to the cursor and the replies readline would insert, then whether
# no blank follows the insertion.
bash_out=$(XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion vorn || { echo "not loaded"; exit 1; }
  complete -p vorn
  compopt() { nospace=yes; }
  for line in "vorn vm li" "vorn vm list " "vorn set output=j" "vorn set " "vorn vm list state=Run" \
              "vorn VM " "vorn help " "vorn ssh-key create " "vorn set output=" "vorn log" \
              "vorn vm list format=c" "vorn ticket create subject=x priority=u" \
              "vorn vm list state=Running " "vorn vm list state=Running search=a pa" \
              "vorn ticket create subject=\"a b\" pri" "vorn ticket create subject=\"a pri" \
              "vorn set output=json "; do
    nospace=no
    COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _vorn vorn
    echo "$line|${COMPREPLY[*]}|$nospace"
  done' 2>&1)
expected_bash="complete -F _vorn vorn
vorn vm li|list|no
vorn vm list |state= search= page= per_page=|yes
vorn set output=j|json|no
vorn set |url= output= profile=|yes
vorn vm list state=Run|Running|no
vorn VM ||no
vorn help ||no
vorn ssh-key create |name= public_key=|yes
vorn set output=|table json text csv|no
vorn log|login logout|no
vorn vm list format=c|csv|no
vorn ticket create subject=x priority=u|urgent|no
vorn vm list state=Running |search= page= per_page=|yes
vorn vm list state=Running search=a pa|page=|yes
vorn ticket create subject=\"a b\" pri|priority=|yes
vorn ticket create subject=\"a pri||no
vorn set output=json |url= profile=|yes"
check "bash completion" "$bash_out" "$expected_bash"

# ---- zsh -------------------------------------------------------------------------------
# compinit autoloads _vorn from the installed site-functions directory.
zsh_out=$(timeout 30 zsh "$here/zsh_complete.zsh" "$prefix/share/zsh/site-functions" \
  'vorn vm li' 'vorn vm list ' 'vorn set output=j' 'vorn set ' 'vorn vm get ' 'vorn vm list format=c' \
  'vorn vm list state=Running ' 'vorn ticket create subject="a b" pri' 'vorn set output=json ' 2>&1 |
  tr -d '\r')
expected_zsh="QUERY vorn vm li
HIT list
BUFFER vorn vm list 
QUERY vorn vm list 
HIT state=
HIT search=
HIT page=
HIT per_page=
BUFFER vorn vm list 
QUERY vorn set output=j
HIT output=json
BUFFER vorn set output=json 
QUERY vorn set 
HIT url=
HIT output=
HIT profile=
BUFFER vorn set 
QUERY vorn vm get 
HIT id=
BUFFER vorn vm get id=
QUERY vorn vm list format=c
HIT format=csv
BUFFER vorn vm list format=csv 
QUERY vorn vm list state=Running 
HIT search=
HIT page=
HIT per_page=
BUFFER vorn vm list state=Running 
QUERY vorn ticket create subject=\"a b\" pri
HIT priority=
BUFFER vorn ticket create subject=\"a b\" priority=
QUERY vorn set output=json 
HIT url=
HIT profile=
BUFFER vorn set output=json "
check "zsh completion" "$zsh_out" "$expected_zsh"

# ---- fish ------------------------------------------------------------------------------
# fish finds the installed file through XDG_DATA_DIRS, as on Tab; it autoloads completions
# only for a command it can find, so the installed bin/ goes on PATH.
fish_out=$(PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share:/usr/share timeout 30 fish -c '
  for line in "vorn vm li" "vorn vm list " "vorn set output=j" "vorn set " "vorn vm list state=Running " \
      "vorn vm list format=c" "vorn ticket create priority=u" "vorn ticket create subject=\"a b\" pri" \
      "vorn set output=json "
    echo "== $line"
    complete -C"$line" | string replace -r "\t.*" ""
  end' 2>&1)
expected_fish="== vorn vm li
list
== vorn vm list 
state=
search=
page=
per_page=
== vorn set output=j
output=json
== vorn set 
url=
output=
profile=
== vorn vm list state=Running 
search=
page=
per_page=
== vorn vm list format=c
format=csv
== vorn ticket create priority=u
priority=urgent
== vorn ticket create subject=\"a b\" pri
priority=
== vorn set output=json 
url=
profile="
check "fish completion" "$fish_out" "$expected_fish"

# ---- Debian package --------------------------------------------------------------------
# Under a strict umask, so that lintian sees whether the package's modes depend on it.
if ! (umask 077 && "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$scratch/cpack/vorn_1.0.0_$deb_arch.deb
if [[ ! -f $deb ]]; then
  fail "no package at $deb: $(ls "$scratch/cpack")"
else
  info=$(dpkg-deb -I "$deb")
  for field in "Package: vorn" "Version: 1.0.0" "Maintainer: " "Description: "; do
    grep -q "^ $field" <<<"$info" || fail "package control lacks $field"
  done
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  [[ -n $curl_pkg ]] || fail "configure found no package owning libcurl.so.4"
  # Each library the binary links comes from a package the package depends on, and so does
  # the library it opens at run time: libcurl for requests. Found as the loader finds them on
  # Debian: in the architecture's multiarch folders.
  wanted=(libc6 "$curl_pkg")
  for soname in $(readelf -d "$build/vorn" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owner=""
    for dir in "/lib/$lib_arch" "/usr/lib/$lib_arch"; do
      [[ -e $dir/$soname ]] || continue
      owner=$(dpkg -S "$dir/$soname" 2>/dev/null || dpkg -S "$(realpath "$dir/$soname")" 2>/dev/null)
      [[ -n $owner ]] && break
    done
    [[ -n $owner ]] || { fail "no package owns $soname in /lib/$lib_arch or /usr/lib/$lib_arch"; continue; }
    wanted+=("${owner%%:*}")
  done
  # Depends names packages without an architecture: the package's own is meant.
  arch=$(sed -n 's/^ Architecture: //p' <<<"$info")
  check "package architecture" "$arch" "$deb_arch"
  for pkg in "${wanted[@]}"; do
    [[ ", $depends," == *", $pkg "* || ", $depends," == *", $pkg,"* ]] ||
      fail "Depends lacks $pkg: $depends"
  done
  # ... and nothing else: a package the program no longer uses is not installed with it.
  IFS=',' read -ra entries <<<"$depends"
  for entry in "${entries[@]}"; do
    read -r pkg _ <<<"$entry"
    [[ " ${wanted[*]} " == *" $pkg "* ]] || fail "Depends names $pkg, which vorn does not use: $depends"
  done
  # libcurl, opened by name, carries the minimum version its shlibs file asks for, also when
  # another architecture's copy of the package is installed beside it.
  for pkg in "$curl_pkg"; do
    [[ ", $depends," == *", $pkg (>= "* ]] || fail "Depends names $pkg without its version: $depends"
  done
  dpkg -x "$deb" "$scratch/root"
  packaged=$(cd "$scratch/root" && find . -type f | sort | tr '\n' ' ')
  check "packaged files" "$packaged" \
    "./usr/bin/vorn ./usr/share/bash-completion/completions/vorn ./usr/share/doc/vorn/changelog.gz ./usr/share/doc/vorn/copyright ./usr/share/fish/vendor_completions.d/vorn.fish ./usr/share/man/man1/vorn.1.gz ./usr/share/zsh/vendor-completions/_vorn "
  check "packaged vorn" "$("${emulator[@]}" "$scratch/root/usr/bin/vorn" version)" "vorn 1.0.0"
  cmp -s <(gzip -dc "$scratch/root/usr/share/man/man1/vorn.1.gz") "$page" ||
    fail "the packaged manual page differs from the installed one"

  # The copyright file parses as the machine-readable format, and its licence and holder are
  # those of LICENSE.
  copyright=$(/usr/bin/python3 - "$scratch/root/usr/share/doc/vorn/copyright" "$src/LICENSE" <<'PY' 2>&1
import re, sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    c = Copyright(f, strict=True)
license = open(sys.argv[2], encoding="utf-8").read()
holder, text = re.search(r"^Copyright \(c\) (.+)\n\n(Permission .*)", license, re.M | re.S).groups()
files = [(p.files, p.copyright, p.license.synopsis) for p in c.all_files_paragraphs()]
texts = {p.license.synopsis: p.license.text for p in c.all_license_paragraphs()}
print("files ok" if files == [(("*",), holder, "Expat")] else f"files {files}, want holder {holder!r}")
print("licence ok" if texts.get("Expat") == text.strip() else f"licence texts {texts}")
PY
)
  check "copyright" "$copyright" "files ok
licence ok"

  # Debian's checker, as the archive runs it: any error or warning fails. Info tags fail too,
  # except the hardening ones: they follow the compiler flags, and a test build does not use
  # the packager's (scripts/release.sh does, and checks its package with them).
  lint=$(lintian --display-info --tag-display-limit 0 --fail-on error,warning "$deb" 2>&1)
  lint_rc=$?
  unexpected=$(grep -E '^[EWI]: ' <<<"$lint" | grep -vE '^I: [^ ]+ hardening-')
  if (( lint_rc != 0 )) || [[ -n $unexpected ]]; then
    fail "lintian exited with $lint_rc:"$'\n'"$lint"
  fi
fi

if (( failures )); then
  echo "packaging: $failures check(s) failed" >&2
  exit 1
fi
echo "packaging: all checks passed"
