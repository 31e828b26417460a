# Sourced by the cross-build scripts (build-windows.sh, build-arm64.sh), from the repository's top.
# cross_build PLATFORM TOOLCHAIN DEFAULT_DIR [BUILD_DIR] [CMAKE_OPTION...]: installs what the
# platform needs (scripts/install-deps.sh run PLATFORM), then configures a Release build with the
# toolchain file in BUILD_DIR (DEFAULT_DIR when not given; left in $dir) and builds it.
cross_build() {
  local platform=$1 toolchain=$2
  dir=${4:-$3}
  shift $(($# < 4 ? 3 : 4))
  bash scripts/install-deps.sh run "$platform"
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
