#!/usr/bin/env bash
# Installs every dependency and test peer, builds Vexa with AddressSanitizer
# and UBSan, runs the whole test suite (real peers included), then builds and
# briefly runs the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON
cmake --build build/test -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$PWD/tests/sanitizers/asan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}
# The suite waits on real time for about a third of its run (peers, feeds
# and calls that last their minutes): one test more than there are cores
# keeps the cores busy (two cores: 41 minutes at two tests, 29 at three).
ctest --test-dir build/test --output-on-failure -j "$((jobs + 1))" "$@"

scripts/fuzz.sh
