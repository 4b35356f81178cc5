#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each beside the peer library it is
# compared with, printing every result as a ratio to the peer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test --bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_BENCH=ON
cmake --build build/bench -j "$(nproc)"

shopt -s nullglob
benches=(build/bench/bench/bench_*)
if [ ${#benches[@]} -eq 0 ]; then echo "bench: no benchmarks"; exit 0; fi
for b in "${benches[@]}"; do
  echo "== $(basename "$b")"
  # Repetitions of the cases run in random order, so a change in the load of
  # the machine falls on our code and on its peer alike.
  "$b" --benchmark_enable_random_interleaving=true --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$b.json" > /dev/null
  python3 scripts/bench_ratios.py "$b.json"
done
