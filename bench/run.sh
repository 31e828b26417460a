#!/usr/bin/env bash
# Measures vorn as whole processes against the local sandbox: median wall time, CPU time and
# peak memory of version, help and `vm list` in every format, with the floor of each (/bin/true
# for commands without a request, curl fetching the same reply for `vm list`) measured in the
# same run. Usage: bash bench/run.sh [N ...]   (default N: 10 1000 20000 machines)
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v curl >/dev/null || need+=(curl)
command -v jq >/dev/null || need+=(jq)
command -v bc >/dev/null || need+=(bc)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorn vorn-sandbox >/dev/null

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1000 20000)
work=$(mktemp -d)
sandbox_pid=""
cleanup() {
  [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

vorn=$PWD/build-bench/vorn
export HOME=$work/home
mkdir -p "$HOME"

# measure NAME FLOOR-NAME COMMAND...: one row of the table.
declare -A wall cpu
rows=()
measure() {
  local name=$1 floor=$2; shift 2
  hyperfine -N --warmup 2 --min-runs 5 --max-runs 20 --export-json "$work/h.json" "$*" >/dev/null 2>&1
  local median user sys peak
  median=$(jq '.results[0].median' "$work/h.json")
  user=$(jq '.results[0].user' "$work/h.json")
  sys=$(jq '.results[0].system' "$work/h.json")
  peak=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
  wall[$name]=$median
  cpu[$name]=$(echo "$user + $sys" | bc -l)
  rows+=("$name|$floor|$median|${cpu[$name]}|$peak")
}

measure "true" "-" /bin/true
measure "vorn version" "true" "$vorn" version
measure "vorn help" "true" "$vorn" help

for n in "${sizes[@]}"; do
  [ -n "$sandbox_pid" ] && kill "$sandbox_pid" && wait "$sandbox_pid" 2>/dev/null || true
  ./build-bench/tools/vorn-sandbox --port 0 --vms "$n" >"$work/sandbox.out" &
  sandbox_pid=$!
  for _ in $(seq 1 200); do grep -q '^listening' "$work/sandbox.out" 2>/dev/null && break; sleep 0.05; done
  url=$(sed -n 's/^listening on //p' "$work/sandbox.out")
  "$vorn" set url="$url" >/dev/null
  "$vorn" login email=demo@vorn.example password=demo-password >/dev/null
  token=$(jq -r '.profiles.default.token' "$HOME/.vorn/config")
  bytes=$(curl -s -H "Authorization: Bearer $token" -H "Accept: application/json" "$url/api/virtual-machines" | wc -c)
  floor="curl n=$n"
  measure "$floor" "-" curl -s -o /dev/null -H "Authorization: Bearer $token" -H "Accept: application/json" \
    "$url/api/virtual-machines"
  for f in table json text csv; do
    measure "vm list $f n=$n" "$floor" "$vorn" vm list format=$f
  done
  echo "n=$n: reply of $bytes bytes" >&2
done

printf '%-24s %10s %8s %10s %8s %10s\n' "command" "wall ms" "x floor" "cpu ms" "x floor" "peak MB"
for row in "${rows[@]}"; do
  IFS='|' read -r name floor median cpu_s peak <<<"$row"
  wr="-" cr="-"
  if [ "$floor" != "-" ]; then
    wr=$(printf '%.2f' "$(echo "$median / ${wall[$floor]}" | bc -l)")
    cr=$(printf '%.2f' "$(echo "$cpu_s / (${cpu[$floor]} + 0.0001)" | bc -l)")
  fi
  printf '%-24s %10.2f %8s %10.2f %8s %10.1f\n' "$name" "$(echo "$median*1000" | bc -l)" "$wr" \
    "$(echo "$cpu_s*1000" | bc -l)" "$cr" "$(echo "$peak/1024" | bc -l)"
done
