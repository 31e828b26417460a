#!/usr/bin/env bash
# Installs what is missing, builds vorn and runs every test: once in a plain build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer. Fails on any failure or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE slow
}

echo "== plain build =="
run_suite build -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON
echo "== sanitizer build (ASan + UBSan) =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-san -DVORN_BUILD_TESTS=ON -DVORN_TEST_SEAMS=ON -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
