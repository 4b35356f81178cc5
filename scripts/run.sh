#!/usr/bin/env bash
# Installs the build dependencies, builds Vexa (Release), installs its
# .desktop file as the handler of "vexa" links and starts it.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF
cmake --build build/release -j "$(nproc)" --target vexa
scripts/install-desktop.sh build/release/app/vexa
exec build/release/app/vexa "$@"
