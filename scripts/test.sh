#!/usr/bin/env bash
# Installs what is missing, builds vorn and runs every test: once in a plain build, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build under wine
# (its shell also in wine's console window, typed at on a virtual X display), then the arm64
# build under qemu-user. Fails on any failure or sanitizer report; prints each stage's time.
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
  times+=("$(printf '%-48s %3dm%02ds' "$1" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))")
}

run_suite() {
  local dir=$1 exclude=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE "$exclude"
}

# The two cross builds (Release, without debug information: wine maps a 40 MB test program
# noticeably slower) need nothing of the Linux builds.
windows_build() { bash scripts/build-windows.sh "$windows_build" -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON; }
arm64_build() { bash scripts/build-arm64.sh "$arm64_build" -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON; }

# In a run of all four stages they compile in the background at the lowest priority, one after
# the other, from the end of the plain build on: the Linux stages' tests spend much of their
# time waiting on child processes and sockets, and the cross builds take the cores they leave
# idle (on two cores this took two and a half minutes off the whole run). A stage that needs
# its build waits for it and shows its log.
cross_log=""
cross_pid=""
start_cross_builds() {
  cross_log=$(mktemp -d)
  # A session (so a process group) of its own, so that a failing run stops the builds with it.
  # Where the kernel groups each session's processes for scheduling (autogroup), the new
  # session would take half of the processors whatever its processes' nice value: the group
  # itself is given the lowest priority too.
  setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 bash scripts/test.sh cross-builds "$1"' \
    cross-builds "$cross_log" </dev/null >/dev/null 2>&1 &
  cross_pid=$!
  trap 'kill -- -"$cross_pid" 2>/dev/null || true' EXIT
}

# cross_builds DIR: both cross builds, one after the other; each one's output in DIR/NAME.log
# and its exit status in DIR/NAME.status.
cross_builds() {
  local name status
  for name in windows arm64; do
    status=0
    "${name}_build" >"$1/$name.log" 2>&1 || status=$?
    echo "$status" >"$1/$name.status"
  done
}

# build_for NAME: the cross build NAME (windows or arm64), from the background or made here.
build_for() {
  if [ -z "$cross_log" ]; then
    "$1_build"
    return
  fi
  local waited=$SECONDS
  while [ ! -f "$cross_log/$1.status" ]; do sleep 1; done
  echo "($1 build, in the background since the plain build; waited $((SECONDS - waited)) s for it)"
  cat "$cross_log/$1.log"
  return "$(cat "$cross_log/$1.status")"
}

# vorn.exe's unit tests run under wine (the build's CMAKE_CROSSCOMPILING_EMULATOR); its
# end-to-end tests are Linux programs of the plain build that start it under wine, or in
# wine's console window on an X display of their own. One wineserver serves them all, and a
# warm-up run first makes the prefix, so no test waits for wine to start; the server is
# stopped however the stage ends.
windows_stage() {
  build_for windows
  export WINEPREFIX="$PWD/$windows_build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true; [ -n "$cross_pid" ] && kill -- -"$cross_pid" 2>/dev/null || true' EXIT
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ctest --test-dir "$windows_build" --output-on-failure -j "$jobs"
  cmake --build build -j "$jobs" --target vorn_wine vorn_console
  ctest --test-dir build --output-on-failure -j "$jobs" -L wine
  wineserver -k
  trap '[ -n "$cross_pid" ] && kill -- -"$cross_pid" 2>/dev/null || true' EXIT
}

# The arm64 build's unit tests run under qemu-user (its CMAKE_CROSSCOMPILING_EMULATOR); its
# end-to-end tests are Linux programs of the plain build that run it under qemu beside the
# plain build's binary and compare the two.
arm64_stage() {
  build_for arm64
  ctest --test-dir "$arm64_build" --output-on-failure -j "$jobs"
  cmake --build build -j "$jobs" --target vorn_arm64
  ctest --test-dir build --output-on-failure -j "$jobs" -L arm64
}

plain_options=(-DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON
  -DVORN_WINDOWS_EXE="$PWD/$windows_build/vorn.exe" -DVORN_ARM64_BINARY="$PWD/$arm64_build/vorn")

# All four stages: the cross builds start once the plain build is done.
plain_stage_then_cross_builds() {
  cmake -S . -B build -G Ninja "${plain_options[@]}" >/dev/null
  cmake --build build -j "$jobs"
  start_cross_builds
  ctest --test-dir build --output-on-failure -j "$jobs" -LE 'slow|wine|arm64'
}

sanitizer_stage() (
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite build-san slow -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
)

case "${1:-}" in
  cross-builds) cross_builds "$2"; exit 0 ;;
  windows) stage "Windows build (mingw-w64), tests under wine" windows_stage ;;
  arm64) stage "arm64 build (aarch64), tests under qemu-user" arm64_stage ;;
  *)
    stage "plain build" plain_stage_then_cross_builds
    stage "sanitizer build (ASan + UBSan)" sanitizer_stage
    stage "Windows build (mingw-w64), tests under wine" windows_stage
    stage "arm64 build (aarch64), tests under qemu-user" arm64_stage
    ;;
esac
echo "== stage times =="
printf '%s\n' "${times[@]}"
