#!/usr/bin/env bash
# Installs what is missing, builds vorn and runs every test: once in a plain build, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, and then the Windows build under wine.
# Fails on any failure or sanitizer report.
#   bash scripts/test.sh            all three stages
#   bash scripts/test.sh windows    the Windows stage alone (after a plain stage has run once)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-deps.sh windows

jobs=$(nproc 2>/dev/null || echo 2)
windows_build=build-windows-test

run_suite() {
  local dir=$1 exclude=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE "$exclude"
}

# vorn.exe's unit tests run under wine (the build's CMAKE_CROSSCOMPILING_EMULATOR); its
# end-to-end tests are Linux programs of the plain build that start it under wine. One
# wineserver serves them all, and a warm-up run first makes the prefix, so no test waits for
# wine to start; the server is stopped however the stage ends.
windows_stage() {
  # Release, without debug information: wine maps a 40 MB test program noticeably slower.
  bash scripts/build-windows.sh "$windows_build" -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON
  export WINEPREFIX="$PWD/$windows_build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ctest --test-dir "$windows_build" --output-on-failure -j "$jobs"
  cmake --build build -j "$jobs" --target vorn_wine
  ctest --test-dir build --output-on-failure -j "$jobs" -L wine
  wineserver -k
  trap - EXIT
}

if [ "${1:-}" = "windows" ]; then
  echo "== Windows build (mingw-w64), tests under wine =="
  windows_stage
  exit 0
fi

echo "== plain build =="
run_suite build 'slow|wine' -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON \
  -DVORN_WINDOWS_EXE="$PWD/$windows_build/vorn.exe"
echo "== sanitizer build (ASan + UBSan) =="
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite build-san slow -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
)
echo "== Windows build (mingw-w64), tests under wine =="
windows_stage
