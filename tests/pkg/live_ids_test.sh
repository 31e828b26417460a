#!/usr/bin/env bash
# Live ids in the completion scripts the build writes, driven in bash, zsh and fish against the
# sandbox: `id=` offers the signed-in account's resources, a new machine shows up, names that
# hold control characters are shown safely, and an API that hangs or is gone gives nothing.
# Writes only under BUILD-DIR/live-ids-test.
# Usage: live_ids_test.sh SOURCE-DIR BUILD-DIR SANDBOX
set -uo pipefail

src=$1 build=$2 sandbox=$3
here=$src/tests/pkg
docs=$build/docs
scratch=$build/live-ids-test
rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/bin" "$scratch/zsh"

# The shells find vorn on PATH, as a user's do; every state stays under the scratch HOME.
ln -s "$build/vorn" "$scratch/bin/vorn"
cp "$docs/_vorn" "$scratch/zsh/"
export PATH=$scratch/bin:$PATH HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
export XDG_DATA_HOME=$scratch/home/.local/share XDG_CACHE_HOME=$scratch/home/.cache LC_ALL=C.UTF-8

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# check NAME GOT WANT
check() { [[ $2 == "$3" ]] || fail "$1: got [$2], want [$3]"; }

for tool in zsh fish timeout; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

# ---- the sandbox, signed in ------------------------------------------------------------
sandbox_pid=
stop_sandbox() {
  [[ -n $sandbox_pid ]] || return 0
  kill -CONT "$sandbox_pid" 2>/dev/null
  kill "$sandbox_pid" 2>/dev/null
  wait "$sandbox_pid" 2>/dev/null
  sandbox_pid=
}
trap stop_sandbox EXIT
"$sandbox" >"$scratch/sandbox.out" 2>"$scratch/sandbox.err" &
sandbox_pid=$!
url=
for _ in $(seq 200); do
  url=$(sed -n 's/^listening on //p' "$scratch/sandbox.out")
  [[ -n $url ]] && break
  sleep 0.05
done
[[ -n $url ]] || { echo "FAIL: the sandbox did not start: $(cat "$scratch/sandbox.err")" >&2; exit 1; }
vorn set url="$url" >/dev/null || fail "vorn set url"
vorn login email=demo@vorn.example password=demo-password >/dev/null || fail "vorn login"

# "id<TAB>name" of every row of a list, from vorn's CSV output; the names here hold no commas.
rows() { vorn "$@" format=csv | tail -n +2 | cut -d, -f1,2 | tr , '\t'; }

# ---- one function per shell: each prints what Tab offers for each line --------------------
# bash: the ids (bash shows no descriptions), sorted, one per line after "== LINE".
bash_offers() {
  timeout 20 bash --norc --noprofile -c '
    source "$1"; shift
    compopt() { :; }
    for line; do
      COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
      _vorn vorn
      echo "== $line"
      printf "%s\n" "${COMPREPLY[@]}" | sed "/^\$/d" | sort
    done' _ "$docs/vorn.bash" "$@" 2>&1
  echo "status $?"
}

# zsh: each match and the line the completion list shows for it ("ID  -- NAME"), sorted.
zsh_offers() {
  local out line rc
  local -a group=()
  out=$(timeout 20 zsh "$here/zsh_complete.zsh" --display "$scratch/zsh" "$@" 2>&1 | tr -d '\r')
  rc=$?
  # HIT and SHOW lines sorted within each query; QUERY and BUFFER lines stay in place.
  while IFS= read -r line; do
    if [[ $line == "QUERY "* || $line == "BUFFER "* ]]; then
      (( ${#group[@]} )) && printf '%s\n' "${group[@]}" | sort
      group=()
      echo "$line"
    else
      group+=("$line")
    fi
  done <<<"$out"
  (( ${#group[@]} )) && printf '%s\n' "${group[@]}" | sort
  echo "status $rc"
}

# fish: "MATCH<TAB>DESCRIPTION" lines, sorted.
fish_offers() {
  timeout 20 fish -c '
    source $argv[1]
    for line in $argv[2..]
      echo "== $line"
      complete -C"$line" | sort
    end' "$docs/vorn.fish" "$@" 2>&1
  echo "status $?"
}

# Expected output of each shell for `vorn vm get id=` and `vorn ticket reply id=`, given the
# "id<TAB>name" rows of the machines and of the tickets.
want_bash() {
  echo "== vorn vm get id="
  cut -f1 <<<"$1" | sort
  echo "== vorn ticket reply id="
  cut -f1 <<<"$2" | sort
  echo "status 0"
}
want_zsh() {
  echo "QUERY vorn vm get id="
  { sed 's/^\([^\t]*\)\t.*/HIT id=\1/' <<<"$1"; sed 's/^\([^\t]*\)\t\(.*\)/SHOW \1  -- \2/' <<<"$1"; } | sort
  echo "BUFFER vorn vm get id="
  echo "QUERY vorn ticket reply id="
  { sed 's/^\([^\t]*\)\t.*/HIT id=\1/' <<<"$2"; sed 's/^\([^\t]*\)\t\(.*\)/SHOW \1  -- \2/' <<<"$2"; } | sort
  echo "BUFFER vorn ticket reply id="
  echo "status 0"
}
want_fish() {
  echo "== vorn vm get id="
  sed 's/^/id=/' <<<"$1" | sort
  echo "== vorn ticket reply id="
  sed 's/^/id=/' <<<"$2" | sort
  echo "status 0"
}

check_shells() {  # WHAT VM-ROWS TICKET-ROWS
  local lines=("vorn vm get id=" "vorn ticket reply id=")
  check "$1: bash" "$(bash_offers "${lines[@]}")" "$(want_bash "$2" "$3")"
  check "$1: zsh" "$(zsh_offers "${lines[@]}")" "$(want_zsh "$2" "$3")"
  check "$1: fish" "$(fish_offers "${lines[@]}")" "$(want_fish "$2" "$3")"
}

# ---- the seeded machines and tickets ---------------------------------------------------
vms=$(rows vm list per_page=100)
tickets=$(rows ticket list)
(( $(wc -l <<<"$vms") == 6 )) || fail "expected the 6 seeded machines: [$vms]"
(( $(wc -l <<<"$tickets") == 3 )) || fail "expected the 3 seeded tickets: [$tickets]"
check_shells "seeded" "$vms" "$tickets"

# ---- a new machine whose name holds a tab, quotes, a comma and an escape sequence ----------
evil=$'evil\t"quote", \e[31mred caf\u00e9'
created=$(vorn vm create name="$evil" region_id=ams1 plan_id=std-1 template_id=debian-12)
new_id=$(sed -n 's/.*(id=\([0-9a-f-]*\))$/\1/p' <<<"$created")
[[ -n $new_id ]] || fail "vm create printed no id: [$created]"
# Control characters become single blanks; quotes, the comma and the letter stay.
check_shells "after vm create" "$vms"$'\n'"$new_id"$'\t'$'evil "quote", [31mred caf\u00e9' "$tickets"
for shell in bash zsh fish; do
  out=$("${shell}_offers" "vorn vm get id=")
  [[ $out != *$'\e'* && $out != *$'\t"'* ]] || fail "$shell shows the raw name: $(cat -v <<<"$out")"
done

# The word typed so far narrows the ids as for any other word.
check "bash prefix" "$(bash_offers "vorn vm get id=$new_id" | sed -n 2p)" "$new_id"
# A vorn named by its path on the line is the one asked, even when none is on PATH.
out=$(PATH=/usr/bin:/bin timeout 20 bash --norc --noprofile -c '
  source "$1"
  compopt() { :; }
  COMP_LINE="$2 vm get id=" COMP_POINT=${#COMP_LINE} COMPREPLY=()
  _vorn "$2"
  printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$docs/vorn.bash" "$build/vorn" 2>&1)
check "bash with vorn's path" "$out" "$(cut -f1 <<<"$vms"$'\n'"$new_id" | sort)"

# ---- an API that hangs, then one that is gone: nothing offered, and Tab comes back ---------
# A stopped process still accepts connections, so requests wait for a reply that never
# comes; vorn gives up after its own time limit and each shell's run ends well inside 20 s.
kill -STOP "$sandbox_pid"
check "hanging API: bash" "$(bash_offers "vorn vm get id=")" $'== vorn vm get id=\nstatus 0'
check "hanging API: zsh" "$(zsh_offers "vorn vm get id=")" $'QUERY vorn vm get id=\nBUFFER vorn vm get id=\nstatus 0'
check "hanging API: fish" "$(fish_offers "vorn vm get id=")" $'== vorn vm get id=\nstatus 0'
stop_sandbox
check "stopped API: bash" "$(bash_offers "vorn ticket reply id=")" $'== vorn ticket reply id=\nstatus 0'
check "stopped API: zsh" "$(zsh_offers "vorn ticket reply id=")" $'QUERY vorn ticket reply id=\nBUFFER vorn ticket reply id=\nstatus 0'
check "stopped API: fish" "$(fish_offers "vorn ticket reply id=")" $'== vorn ticket reply id=\nstatus 0'

if (( failures )); then
  echo "live ids: $failures check(s) failed" >&2
  exit 1
fi
echo "live ids: all checks passed"
