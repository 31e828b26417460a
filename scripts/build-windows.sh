#!/usr/bin/env bash
# Builds vorn.exe for 64-bit Windows with the mingw-w64 cross compiler and packs
# vorn-1.0.0-windows-x86_64.zip (vorn.exe and the README) in the build directory.
#   bash scripts/build-windows.sh [BUILD_DIR] [CMAKE_OPTION...]
# BUILD_DIR defaults to build-windows. Options go to cmake, for example -DVORN_BUILD_TESTS=ON
# (the test stage of scripts/test.sh); a build with -DVORN_TEST_SEAMS=ON is never packed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-build.sh

cross_build windows cmake/mingw-w64-x86_64.cmake build-windows "$@"

if grep -q '^VORN_TEST_SEAMS:BOOL=ON' "$dir/CMakeCache.txt"; then
  echo "not packed: $dir is a test build (VORN_TEST_SEAMS=ON)"
  exit 0
fi
(cd "$dir" && cpack -G ZIP >/dev/null)
echo "$dir/vorn-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")-windows-x86_64.zip"
