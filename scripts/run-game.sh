#!/usr/bin/env bash
# Installs what is missing, builds a release and runs the game from its work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARYN_TESTS=OFF >/dev/null
cmake --build build/release
mkdir -p build/game
cd build/game
exec ../release/tessaryn "$@"
