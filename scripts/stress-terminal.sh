#!/usr/bin/env bash
# Runs the terminal suites many times in a row with two CPU-bound processes beside them, as a
# check that no terminal test depends on timing; prints the failures and their count.
# Not a CI stage: it takes a while.
#   bash scripts/stress-terminal.sh [RUNS] [CTEST_SELECTION...]
# RUNS defaults to 100; the selection to "-L term", the pseudo-terminal tests of the plain build
# (scripts/test.sh must have built it). vorn.exe in wine's console window:
#   bash scripts/stress-terminal.sh 20 -R '^wine\.RealConsole\.'
# which needs the Windows stage's build (its wineserver is started and stopped here).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100}
shift || true
selection=("$@")
[ ${#selection[@]} -eq 0 ] && selection=(-L term)
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp -d)

load=()
for _ in 1 2; do
  (while :; do :; done) &
  load+=($!)
done
wine=false
[[ "${selection[*]}" == *wine* ]] && wine=true
if $wine; then
  export WINEPREFIX="$PWD/build-windows-test/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
fi
cleanup() {
  kill "${load[@]}" 2>/dev/null
  $wine && wineserver -k 2>/dev/null
}
trap cleanup EXIT

failed=0
start=$SECONDS
for i in $(seq 1 "$runs"); do
  if ! ctest --test-dir build -j "$jobs" --output-on-failure "${selection[@]}" >"$log/run-$i.txt" 2>&1; then
    failed=$((failed + 1))
    echo "run $i:"
    grep -E '\(Failed\)|\(Timeout\)|\*\*\*' "$log/run-$i.txt"
  fi
done
tests=$(grep -o 'out of [0-9]*' "$log/run-1.txt" | grep -o '[0-9]*')
echo "$runs runs of ${tests:-?} tests (${selection[*]}) beside two busy loops in $((SECONDS - start)) s: $failed runs failed"
echo "logs: $log"
[ "$failed" -eq 0 ]
