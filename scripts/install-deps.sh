#!/usr/bin/env bash
# Installs the Debian packages sealchat needs to build, test, package and benchmark.
# Does nothing when they are all present, so a second run is instant.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsdl1.2-dev                 # threads, mutexes and condition variables
  libgtest-dev libgmock-dev     # unit tests
  libbenchmark-dev              # bench/
  libgmp-dev libssl-dev         # test and benchmark oracles only
  python3                       # end-to-end tests drive the program through pseudo-terminals
  python3-pyte                  # a terminal emulator: the end-to-end tests compare screens
  clang libclang-rt-14-dev      # the clang build and the fuzz targets (libFuzzer, sanitizer runtimes)
  mandoc man-db                 # the manual page: checked with mandoc -Tlint, rendered with man -l
  dpkg-dev lintian              # the Debian package: dependencies by dpkg-shlibdeps, checked by lintian
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
