#!/usr/bin/env bash
# Installs what is missing, builds vorn and runs every test: once in a plain build, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build under wine
# (its shell also in wine's console window, typed at on a virtual X display) and the arm64
# build under qemu-user, side by side. Fails on any failure or sanitizer report; prints each
# stage's time.
#   bash scripts/test.sh            all four stages
#   bash scripts/test.sh windows    the Windows stage alone (after a plain stage has run once)
#   bash scripts/test.sh arm64      the arm64 stage alone (after a plain stage has run once)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test windows arm64

jobs=$(nproc 2>/dev/null || echo 2)
windows_build=build-windows-test
arm64_build=build-arm64-test
times=()

# stage TITLE FUNCTION: runs one stage and notes how long it took.
stage() {
  echo "== $1 =="
  local start=$SECONDS
  "$2"
  times+=("$(stage_time "$1" $((SECONDS - start)))")
}

stage_time() { printf '%-48s %3dm%02ds' "$1" $(($2 / 60)) $(($2 % 60)); }

# The plain stage compiles each of vorn's own files alone, as any other build does, and its
# tests and tools in unity batches (VORN_UNITY_BUILD=TESTS); the stages after it compile
# everything in batches, about half the compiling, since the plain stage has already shown that
# every file of vorn stands on its own.
#
# Most tests spend their time waiting on child processes, sockets, time-outs and wine or qemu
# starting: twice as many at once as there are processors shortens every stage's tests. (On
# two cores, compiling the cross builds in the background during the Linux stages' tests was
# tried as well: the tests slowed by more than the builds gained.)
test_jobs=$((jobs * 2))
# Under a sanitizer, wine or qemu a process's start and end cost about 0.15 s, more than most
# unit tests: there each unit program runs as GoogleTest shards rather than as a process per
# test (VORN_TEST_SHARDS; under ASan the unit suite took half the CPU). Twice as many shards
# as tests at once leaves ctest room around a shard that holds a long test.
shards=$((test_jobs * 2))

run_suite() {
  local dir=$1 exclude=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" -LE "$exclude"
}

# vorn.exe's unit tests run under wine (the build's CMAKE_CROSSCOMPILING_EMULATOR); its
# end-to-end tests are Linux programs of the plain build that start it under wine, or in
# wine's console window on an X display of their own. One wineserver serves them all, and a
# warm-up run first makes the prefix, so no test waits for wine to start; the server is
# stopped however the script ends.
start_wine() {
  export WINEPREFIX="$PWD/$windows_build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

stop_wine() {
  wineserver -k
  trap - EXIT
}

windows_units() {
  # Release, without debug information: wine maps a 40 MB test program noticeably slower.
  bash scripts/build-windows.sh "$windows_build" -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_UNITY_BUILD=ON \
    -DVORN_TEST_SHARDS="$shards"
  ctest --test-dir "$windows_build" --output-on-failure -j "$test_jobs"
}

# The arm64 build's unit tests run under qemu-user (its CMAKE_CROSSCOMPILING_EMULATOR); its
# end-to-end tests are Linux programs of the plain build that run it under qemu beside the
# plain build's binary and compare the two.
arm64_units() {
  bash scripts/build-arm64.sh "$arm64_build" -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_UNITY_BUILD=ON \
    -DVORN_TEST_SHARDS="$shards"
  ctest --test-dir "$arm64_build" --output-on-failure -j "$test_jobs"
}

# cross_e2e LABEL TARGET...: the plain build's tests of one cross build (or both: "wine|arm64").
cross_e2e() {
  local label=$1; shift
  cmake --build build -j "$jobs" --target "$@"
  ctest --test-dir build --output-on-failure -j "$test_jobs" -L "$label"
}

windows_stage() {
  start_wine
  windows_units
  cross_e2e wine vorn_wine vorn_console
  stop_wine
}

arm64_stage() {
  arm64_units
  cross_e2e arm64 vorn_arm64
}

# The two cross builds share nothing, and much of their tests' time is spent waiting (on wine's
# and qemu's start, the console window's keys, the servers' deadlines) with a processor idle:
# both are built and their unit tests run side by side, each into a log of its own that is
# shown when both have ended; then one ctest runs the end-to-end tests of both (one ctest per
# build folder at a time, since ctest keeps its records there).
cross_stages() {
  local logs pids=() status=0 name
  logs=$(mktemp -d)
  start_wine
  echo "== the Windows and arm64 builds and their unit tests, side by side: their output follows when both have ended =="
  local start=$SECONDS
  for name in windows arm64; do
    ("${name}_units") >"$logs/$name.log" 2>&1 &
    pids+=($!)
  done
  wait "${pids[0]}" || status=1
  wait "${pids[1]}" || status=1
  for name in windows arm64; do
    echo "== $name build and unit tests =="
    cat "$logs/$name.log"
  done
  rm -rf "$logs"
  times+=("$(stage_time "Windows and arm64 builds, their unit tests" $((SECONDS - start)))")
  [[ $status == 0 ]] || { echo "the Windows or the arm64 build or its unit tests failed (see above)"; return 1; }
  stage "end-to-end tests under wine and qemu-user" cross_e2e_both
  stop_wine
}

cross_e2e_both() { cross_e2e 'wine|arm64' vorn_wine vorn_console vorn_arm64; }

plain_stage() {
  run_suite build 'slow|wine|arm64' -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_UNITY_BUILD=TESTS \
    -DVORN_WINDOWS_EXE="$PWD/$windows_build/vorn.exe" -DVORN_ARM64_BINARY="$PWD/$arm64_build/vorn"
}

sanitizer_stage() (
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite build-san slow -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DVORN_UNITY_BUILD=ON -DVORN_TEST_SHARDS="$shards"
)

case "${1:-}" in
  windows) stage "Windows build (mingw-w64), tests under wine" windows_stage ;;
  arm64) stage "arm64 build (aarch64), tests under qemu-user" arm64_stage ;;
  *)
    stage "plain build" plain_stage
    stage "sanitizer build (ASan + UBSan)" sanitizer_stage
    cross_stages
    ;;
esac
echo "== stage times =="
printf '%s\n' "${times[@]}"
