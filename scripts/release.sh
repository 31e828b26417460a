#!/usr/bin/env bash
# Builds the release artifacts of the committed tree (HEAD) into dist/, as a packager would:
#   vorn-VERSION.tar.gz                 the source, with a vorn-VERSION/ prefix
#   vorn_VERSION_ARCH.deb               built from that tarball in a fresh directory: Release
#                                       with Debian's compiler flags, no tests, no test seams;
#                                       it must pass lintian with no error, warning or info tag
#   vorn_VERSION_arm64.deb              the same for Linux on arm64, cross-built with Debian's
#                                       aarch64 toolchain (cmake/aarch64-linux-gnu.cmake)
#   vorn-VERSION-windows-x86_64.zip     only when scripts/build-windows.sh exists: it is run as
#                                       `bash scripts/build-windows.sh OUT-DIR [CMAKE-OPTION...]`
#                                       and must leave the zip in OUT-DIR
#   SHA256SUMS                          for all of the above (check with sha256sum -c)
# Arguments are extra CMake options for the builds, e.g. -DVORN_DEFAULT_API_URL=https://...
# Uncommitted changes are not released: commit them first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test arm64

version=$(sed -n 's/^project(vorn VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
name=vorn-$version
dist=$PWD/dist
jobs=$(nproc 2>/dev/null || echo 2)

if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "release: note: the working tree has uncommitted changes; they are not in the release" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$dist"
mkdir -p "$dist"

echo "== source: $name.tar.gz =="
git archive --format=tar.gz --prefix="$name/" -o "$dist/$name.tar.gz" HEAD
tar -xzf "$dist/$name.tar.gz" -C "$work"
src=$work/$name
artifacts=("$name.tar.gz")

# debian_package ARCH [TOOLCHAIN-FILE]: builds vorn_VERSION_ARCH.deb into dist/ and checks it
# with lintian; with a toolchain file, a cross build for ARCH.
debian_package() {
  local arch=$1 toolchain=${2:-} build=$work/build-$1
  echo "== Debian package ($arch) =="
  # The flags a package built by Debian's own tools gets on ARCH, hardening included; taken in
  # the source directory so that -ffile-prefix-map keeps the build path out of the binary.
  # Their -O2 stands instead of Release's -O3 (Release keeps -DNDEBUG): Debian optimises at
  # -O2, and g++ 12 at -O3 warns falsely about std::string copies (-Wrestrict).
  flags() {
    (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-architecture -a "$arch" -c dpkg-buildflags --get "$1" 2>/dev/null)
  }
  local options=()
  [[ -n $toolchain ]] && options+=("-DCMAKE_TOOLCHAIN_FILE=$src/$toolchain")
  cmake -S "$src" -B "$build" -G Ninja "${options[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF -DVORN_TEST_SEAMS=OFF -DVORN_SANITIZE=OFF \
    "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "${cmake_options[@]}" >/dev/null
  # Only what the package holds: the program and its manual page and completion scripts.
  cmake --build "$build" -j "$jobs" --target vorn vorn-docs
  (cd "$build" && cpack -B "$work/cpack-$arch" >"$work/cpack-$arch.log" 2>&1) ||
    { cat "$work/cpack-$arch.log" >&2; echo "release: cpack failed" >&2; exit 1; }
  local deb=vorn_${version}_$arch.deb
  [[ -f $work/cpack-$arch/$deb ]] ||
    { echo "release: cpack made no $deb: $(ls "$work/cpack-$arch")" >&2; exit 1; }
  cp "$work/cpack-$arch/$deb" "$dist/"
  artifacts+=("$deb")

  echo "== lintian $deb =="
  if ! lintian --display-info --tag-display-limit 0 --fail-on error,warning,info "$dist/$deb"; then
    echo "release: lintian is not clean on $deb" >&2
    exit 1
  fi
}

cmake_options=("$@")
debian_package "$(dpkg --print-architecture)"
debian_package arm64 cmake/aarch64-linux-gnu.cmake

zip=$name-windows-x86_64.zip
if [[ -f $src/scripts/build-windows.sh ]]; then
  echo "== Windows: $zip =="
  (cd "$src" && bash scripts/build-windows.sh "$work/windows" "$@")
  [[ -f $work/windows/$zip ]] ||
    { echo "release: scripts/build-windows.sh left no $zip in its output directory" >&2; exit 1; }
  cp "$work/windows/$zip" "$dist/"
  artifacts+=("$zip")
else
  echo "== Windows: skipped, no scripts/build-windows.sh in this tree =="
fi

(cd "$dist" && sha256sum "${artifacts[@]}" >SHA256SUMS)
echo "== $dist =="
(cd "$dist" && ls -l && cat SHA256SUMS)
