#!/usr/bin/env bash
# Builds vorn for Linux on arm64 (aarch64) with Debian's cross compiler and arm64 libraries.
#   bash scripts/build-arm64.sh [BUILD_DIR] [CMAKE_OPTION...]
# BUILD_DIR defaults to build-arm64 and receives BUILD_DIR/vorn; options go to cmake, for example
# -DVORN_BUILD_TESTS=ON (the arm64 stage of scripts/test.sh). Programs built for arm64 run
# under qemu-user: qemu-aarch64-static BUILD_DIR/vorn version
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-build.sh

cross_build arm64 cmake/aarch64-linux-gnu.cmake build-arm64 "$@"
echo "$dir/vorn"
