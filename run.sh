#!/usr/bin/env bash
# Installs what is missing, builds a release with debug info and starts sealchat
# with the arguments given (./run.sh -s, ./run.sh -c HOST; none for the menus).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target sealchat
exec build/sealchat "$@"
