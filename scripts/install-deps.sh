#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages vorn's build and tests need that are missing.
# A fast no-op when everything is present. With the argument "fuzz", also the fuzzing compiler;
# with "windows", the cross compiler for vorn.exe, wine to run its tests and a virtual X display
# for its console window; with "arm64", the aarch64 cross compiler, the arm64 libraries and
# qemu-user to run what it builds.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl
  dpkg-dev lintian python3-debian groff-base man-db bash-completion zsh fish
  strace time
)
# Only for building the libFuzzer binaries (cmake -DVORN_FUZZ=ON); clang 14 cannot compile
# libstdc++ 12's std::expected.
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
if [ "${1:-}" = "windows" ]; then
  packages+=(g++-mingw-w64-x86-64 wine64 wine googletest zip xvfb xdotool x11-xserver-utils)
fi
# Debian's multiarch: the arm64 -dev packages install beside the amd64 ones, into
# /usr/lib/aarch64-linux-gnu, and bring the runtime libraries qemu-user loads from there with
# libc6:arm64's loader.
if [ "${1:-}" = "arm64" ]; then
  packages+=(g++-aarch64-linux-gnu qemu-user-static)
  for p in libc6 libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libgtest-dev libgmock-dev; do
    packages+=("$p:arm64")
  done
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ "${1:-}" = "arm64" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
# Another install on the same machine may hold dpkg's lock for a while: wait for it.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
