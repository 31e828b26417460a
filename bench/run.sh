#!/usr/bin/env bash
# Measures vorn as whole processes against the local sandbox: median wall time, CPU time and
# peak memory of version, help and `vm list` in every format, with the floor of each (/bin/true
# for commands without a request, curl fetching the same reply for `vm list`) measured in the
# same run; then the goal table (ratios against the goals), and the Google Benchmark of the scan
# (per byte kernel), the re-indent and each renderer on the 20,000-machine reply (MB/s).
# Usage: bash bench/run.sh [N ...]   (default N: 10 1000 20000 machines; the goal table needs
# 1000 and 20000). VORN_BENCH_BINARY=path measures that vorn (a build of another commit) against
# this tree's sandbox and floors.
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
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=ON -DVORN_QUICK_TEST_BUILD=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorn vorn-sandbox vorn_bench >/dev/null

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1000 20000)
work=$(mktemp -d)
sandbox_pid=""
cleanup() {
  [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

vorn=${VORN_BENCH_BINARY:-$PWD/build-bench/vorn}
export HOME=$work/home
mkdir -p "$HOME"

# measure NAME FLOOR-NAME COMMAND...: one row of the table.
declare -A wall cpu peakkb replybytes
rows=()
measure() {
  local name=$1 floor=$2; shift 2
  # Runs for at least three seconds (hyperfine's own rule), at least ten times: a start-up of a few
  # milliseconds needs hundreds of runs before its median stops moving on this shared machine.
  # hyperfine splits its command as a shell would: each word quoted, so that a header such as
  # "Authorization: Bearer ..." stays one argument (unquoted, curl took its words for host names).
  local cmd
  cmd=$(printf '%q ' "$@")
  hyperfine -N --warmup 3 --min-runs 10 --max-runs 1000 --export-json "$work/h.json" "$cmd" >/dev/null 2>&1
  local median user sys peak
  median=$(jq '.results[0].median' "$work/h.json")
  user=$(jq '.results[0].user' "$work/h.json")
  sys=$(jq '.results[0].system' "$work/h.json")
  peak=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
  wall[$name]=$median
  cpu[$name]=$(echo "$user + $sys" | bc -l)
  peakkb[$name]=$peak
  rows+=("$name|$floor|$median|${cpu[$name]}|$peak")
}

measure "true" "-" /bin/true
measure "vorn version" "true" "$vorn" version
measure "vorn help" "true" "$vorn" help

# start_sandbox N: a sandbox with N generated machines, signed in; sets url and token.
start_sandbox() {
  [ -n "$sandbox_pid" ] && kill "$sandbox_pid" && wait "$sandbox_pid" 2>/dev/null || true
  ./build-bench/tools/vorn-sandbox --port 0 --vms "$1" >"$work/sandbox.out" &
  sandbox_pid=$!
  for _ in $(seq 1 600); do grep -q '^listening' "$work/sandbox.out" 2>/dev/null && break; sleep 0.05; done
  url=$(sed -n 's/^listening on //p' "$work/sandbox.out")
  "$vorn" set url="$url" >/dev/null
  "$vorn" login email=demo@vorn.example password=demo-password >/dev/null
  token=$(jq -r '.profiles.default.token' "$HOME/.vorn/config")
}

# reply_bytes: the size of the machine list the sandbox sends.
reply_bytes() {
  curl -s -H "Authorization: Bearer $token" -H "Accept: application/json" "$url/api/virtual-machines" | wc -c
}

for n in "${sizes[@]}"; do
  start_sandbox "$n"
  bytes=$(reply_bytes)
  replybytes[$n]=$bytes
  floor="curl n=$n"
  measure "$floor" "-" curl -s --fail -o /dev/null -H "Authorization: Bearer $token" -H "Accept: application/json" \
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

# ---- The goal table ----------------------------------------------------------------------------

# A reply of about 100 MB, shown as a table: peak memory against the reply's size.
start_sandbox 29000
big=$(reply_bytes)
bigpeak=$(/usr/bin/time -f %M "$vorn" vm list format=table 2>&1 >/dev/null | tail -1)

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
formats=(table json text csv)
# list WHAT N FLOOR-KIND: the four formats' ratios, "a / b / c / d".
list() {
  local kind=$1 n=$2 out=""
  for f in "${formats[@]}"; do
    local name="vm list $f n=$n" floor="curl n=$n" r
    case $kind in
      wall) r=$(ratio "${wall[$name]}" "${wall[$floor]}") ;;
      cpu) r=$(ratio "${cpu[$name]}" "${cpu[$floor]}") ;;
      mem) r=$(ratio "$(( ${peakkb[$name]} * 1024 ))" "${replybytes[$n]}") ;;
    esac
    out+="${out:+ / }$r"
  done
  echo "$out"
}
echo
# "before": three runs of the build this round started from, against the same floors.
echo "Goals (ratios; vm list figures are table / json / text / csv)"
printf '%-52s %-18s %-8s %s\n' "what" "before" "goal" "now"
printf '%-52s %-18s %-8s %s\n' "vorn version, wall vs /bin/true" "1.76-2.12x" "<= 1.5" "$(ratio "${wall[vorn version]}" "${wall[true]}")"
printf '%-52s %-18s %-8s %s\n' "vorn help, wall vs /bin/true" "2.18-2.55x" "<= 1.5" "$(ratio "${wall[vorn help]}" "${wall[true]}")"
if [ -n "${replybytes[1000]:-}" ]; then
  printf '%-52s %-18s %-8s %s\n' "vm list 1,000 (3.6 MB), wall vs curl" "1.43-1.94x" "<= 1.3" "$(list wall 1000)"
  printf '%-52s %-18s %-8s %s\n' "vm list 1,000 (3.6 MB), CPU vs curl" "1.48-2.07x" "<= 1.3" "$(list cpu 1000)"
fi
if [ -n "${replybytes[20000]:-}" ]; then
  printf '%-52s %-18s %-8s %s\n' "vm list 20,000 (71 MB), wall vs curl" "2.42-5.13x" "<= 4" "$(list wall 20000)"
  printf '%-52s %-18s %-8s %s\n' "vm list 20,000 (71 MB), CPU vs curl" "2.63-4.72x" "<= 4" "$(list cpu 20000)"
  printf '%-52s %-18s %-8s %s\n' "vm list 20,000, peak memory vs reply bytes" "1.19-1.20x" "<= 1.2" "$(list mem 20000)"
fi
printf '%-52s %-18s %-8s %s\n' "peak memory, $(( big / 1000000 )) MB reply as a table, vs reply" "1.14x" "<= 1.5" \
  "$(ratio "$(( bigpeak * 1024 ))" "$big")"


# ---- Hostile replies ---------------------------------------------------------------------------
# A 100 MB HTML error page against a 100 MB JSON list, a 16 MB number against a 16 MB string, each
# from a loopback server that answers every connection with the same prepared bytes.
cat >"$work/raw.py" <<'PY'
import socket, sys, threading
data = open(sys.argv[1], "rb").read()
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
def serve(c):
    with c:
        head = b""
        while b"\r\n\r\n" not in head:
            more = c.recv(65536)
            if not more:
                return
            head += more
        c.sendall(data)
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
PY
cat >"$work/replies.py" <<'PY'
import sys
M = 1 << 20
def write(name, status, body, kind="application/json"):
    head = "HTTP/1.1 %d X\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (status, kind, len(body))
    open(sys.argv[1] + "/" + name, "wb").write(head.encode() + body)
row = b'{"id":"00000000-0000-0000-0000-000000000000","name":"vm","state":"Running"},'
write("html", 500, b"<html><body>" + b"x" * (100 * M) + b"</body></html>", "text/html")
write("list", 200, b'{"success":true,"data":[' + row * (100 * M // len(row)) + b"null]}")
write("number", 200, b'{"success":true,"data":[{"id":' + b"7" * (16 * M) + b"}]}")
write("string", 200, b'{"success":true,"data":[{"id":"' + b"s" * (16 * M) + b'"}]}')
PY
python3 "$work/replies.py" "$work"
declare -A hostilebytes
for r in html list number string; do
  python3 "$work/raw.py" "$work/$r" >"$work/raw.port" &
  raw_pid=$!
  for _ in $(seq 1 600); do [ -s "$work/raw.port" ] && break; sleep 0.05; done
  "$vorn" set url="http://127.0.0.1:$(cat "$work/raw.port")" >/dev/null
  hostilebytes[$r]=$(stat -c %s "$work/$r")
  # An error reply ends in status 1: hyperfine is told to accept it.
  hyperfine -N -i --warmup 1 --min-runs 5 --export-json "$work/h.json" "$vorn vm list format=json" >/dev/null 2>&1
  wall[hostile $r]=$(jq '.results[0].median' "$work/h.json")
  peakkb[hostile $r]=$( (/usr/bin/time -f %M "$vorn" vm list format=json 2>&1 >/dev/null || true) | tail -1)
  kill "$raw_pid"
  wait "$raw_pid" 2>/dev/null || true
  rm -f "$work/raw.port"
done
printf '%-52s %-18s %-8s %s\n' "100 MB HTML 500 reply, wall vs 100 MB JSON list" "over 60 s" "<= 2" \
  "$(ratio "${wall[hostile html]}" "${wall[hostile list]}")"
printf '%-52s %-18s %-8s %s\n' "100 MB HTML 500 reply, peak memory vs reply" "-" "<= 1.2" \
  "$(ratio "$(( ${peakkb[hostile html]} * 1024 ))" "${hostilebytes[html]}")"
printf '%-52s %-18s %-8s %s\n' "16 MB number, wall vs 16 MB string" "about 25x" "<= 2" \
  "$(ratio "${wall[hostile number]}" "${wall[hostile string]}")"

if [ -n "${VORN_BENCH_BINARY:-}" ]; then
  exit 0  # the kernels below are this tree's code, not the measured binary's
fi
echo
echo "The scan (on each byte kernel, and in 16 KB pieces), the re-indent and each renderer on the"
echo "20,000-machine reply (Google Benchmark; a kernel this processor lacks is reported as skipped)"
./build-bench/bench/vorn_bench --benchmark_filter='BM_Scan|BM_Reindent|BM_Large' --benchmark_counters_tabular=true \
  2>/dev/null
