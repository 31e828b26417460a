#!/usr/bin/env bash
# Installs what is missing, builds vorn and shows it working against a local sandbox of the
# provider's API: a throwaway HOME (never your own configuration), signed in as the demo user.
# On a terminal it opens the vorn shell; without one it runs a short tour and exits.
# With arguments, they are run as one vorn command against the sandbox instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
# A build folder the tests configured keeps its settings; a new one is made without the tests,
# whose packages running does not need, and compiled in unity batches, the quicker way.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja >/dev/null
else
  cmake -S . -B build -G Ninja -DVORN_BUILD_TESTS=OFF -DVORN_UNITY_BUILD=ON >/dev/null
fi
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vorn vorn-sandbox

demo_home=$(mktemp -d)
port_file="$demo_home/sandbox.out"
./build/tools/vorn-sandbox --port 0 >"$port_file" &
sandbox_pid=$!
cleanup() {
  kill "$sandbox_pid" 2>/dev/null || true
  wait "$sandbox_pid" 2>/dev/null || true
  rm -rf "$demo_home"
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  grep -q '^listening on ' "$port_file" 2>/dev/null && break
  sleep 0.05
done
url=$(sed -n 's/^listening on //p' "$port_file")
[ -n "$url" ] || { echo "sandbox did not start" >&2; exit 1; }

vorn() { HOME="$demo_home" ./build/vorn "$@"; }

echo "Sandbox API on $url; demo HOME $demo_home"
# A first run's two steps, in their order: where the API is, then who you are.
echo "\$ vorn set url=$url"
vorn set url="$url"
echo "\$ vorn login email=demo@vorn.example password=demo-password"
vorn login email=demo@vorn.example password=demo-password

if [ $# -gt 0 ]; then
  vorn "$@"
elif [ -t 0 ] && [ -t 1 ]; then
  vorn
else
  step() { echo; echo "\$ vorn $*"; vorn "$@"; }
  step vm list
  created=$(vorn vm create name=demo-web region_id=fra1 plan_id=std-1 template_id=debian-12)
  echo; echo "\$ vorn vm create name=demo-web region_id=fra1 plan_id=std-1 template_id=debian-12"
  echo "$created"
  id=$(printf '%s\n' "$created" | sed -n 's/.*(id=\(.*\))$/\1/p')
  step vm get id="$id"
  step vm stop id="$id"
  step vm list state=Stopped format=csv
  step billing balance
  step ticket list
  step ticket list format=json
  step whoami
fi
