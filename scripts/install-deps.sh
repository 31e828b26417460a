#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages vorn's build and tests need that are missing.
# A fast no-op when everything is present. With the argument "fuzz", also the fuzzing compiler;
# with "windows", the cross compiler for vorn.exe and wine to run its tests.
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
  packages+=(g++-mingw-w64-x86-64 wine64 wine googletest zip)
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
