#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages that are missing from the sets named:
#   run      building vorn and its sandbox (scripts/run.sh)
#   test     run's, and what the tests use: GoogleTest, the packaging and completion checks'
#            tools, ccache (scripts/test.sh); the default when no set is named
#   windows  the cross compiler for vorn.exe, wine to run its tests and a virtual X display
#            for its console window
#   arm64    the aarch64 cross compiler, the arm64 libraries and qemu-user to run what it builds
#   fuzz     the fuzzing compiler
# Several sets are installed in one apt-get run. A fast no-op when everything is present.
set -euo pipefail

[ $# -eq 0 ] && set -- test

run_packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev
)
test_packages=(
  "${run_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev openssl ccache
  dpkg-dev lintian python3-debian groff-base man-db bash-completion zsh fish
  strace time
)
# Only for building the libFuzzer binaries (cmake -DVORN_FUZZ=ON); clang 14 cannot compile
# libstdc++ 12's std::expected.
fuzz_packages=(clang-16 libclang-rt-16-dev)
windows_packages=(g++-mingw-w64-x86-64 wine64 wine googletest zip xvfb xdotool x11-xserver-utils)
# Debian's multiarch: the arm64 -dev packages install beside the amd64 ones, into
# /usr/lib/aarch64-linux-gnu, and bring the runtime libraries qemu-user loads from there with
# libc6:arm64's loader.
arm64_packages=(g++-aarch64-linux-gnu qemu-user-static)
for p in libc6 libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libgtest-dev libgmock-dev; do
  arm64_packages+=("$p:arm64")
done

packages=()
for set in "$@"; do
  case "$set" in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    fuzz) packages+=("${fuzz_packages[@]}") ;;
    windows) packages+=("${windows_packages[@]}") ;;
    arm64) packages+=("${arm64_packages[@]}") ;;
    *) echo "install-deps.sh: unknown set \"$set\" (run, test, windows, arm64, fuzz)" >&2; exit 2 ;;
  esac
done

# installed NAME[:ARCH]: whether the package is installed for ARCH (the machine's own when not
# given) or for all architectures. Asked by name alone, dpkg also answers with another
# architecture's instance: with the arm64 packages installed, a missing amd64 one would pass.
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$native
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
    grep -qE "^($arch|all) install ok installed$"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
# Another install on the same machine may hold dpkg's lock for a while: wait for it.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
