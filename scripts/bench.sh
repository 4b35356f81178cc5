#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each beside the peer it is
# compared with, printing every figure as the median [min-max] of its
# repetitions and every ratio to the peer, then judges the goals kept in
# bench/<name>/goals.txt (see scripts/bench_ratios.py).
#   scripts/bench.sh            all benchmarks
#   scripts/bench.sh NAME...    only these (for example: mp2enc whole-call)
# Ends with 1 when a goal's median misses or a benchmark or its peer failed.
# Runs any number of times in a row: results go to build/bench/results/
# (<name>.N.json, N counting the runs of a benchmark), replaced on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test --bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_BENCH=ON
cmake --build build/bench -j "$(nproc)"

results=build/bench/results
rm -rf "$results"
mkdir -p "$results"
summary="$results/summary.txt"
: > "$summary"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  # A benchmark is a folder of bench/ with its goals table.
  for goals in bench/*/goals.txt; do
    names+=("$(basename "$(dirname "$goals")")")
  done
fi

status=0
for name in "${names[@]}"; do
  b="build/bench/bench/bench_$name"
  goals="bench/$name/goals.txt"
  echo "== bench_$name"
  echo "== bench_$name" >> "$summary"
  started=$SECONDS
  if [ ! -x "$b" ]; then
    echo "  ERROR: no benchmark program $b"
    echo "ERROR  no benchmark program $b" >> "$summary"
    status=1
    continue
  fi
  goal_args=()
  [ -f "$goals" ] && goal_args=(--goals "$goals")
  read -r reps most < <(python3 scripts/bench_ratios.py "${goal_args[@]}" --repetitions)
  # Repetitions of the cases run in random order, so a change in the load of
  # the machine falls on our code and on its peer alike. While a goal's
  # median interval straddles its bound, the cases and sides it reads run
  # again (goals.txt "decide"), until it is decided or the most were run.
  outputs=()
  filter=.
  done_reps=0
  while :; do
    out="$results/$name.${#outputs[@]}.json"
    if ! "$b" --benchmark_filter="$filter" --benchmark_enable_random_interleaving=true \
        --benchmark_repetitions="$reps" --benchmark_format=console --benchmark_out_format=json \
        --benchmark_out="$out" >> "$results/$name.log" 2>&1; then
      echo "  ERROR: bench_$name ended with an error (see $results/$name.log)"
      echo "ERROR  bench_$name ended with an error" >> "$summary"
      status=1
      [ -f "$out" ] && outputs+=("$out")
      break
    fi
    outputs+=("$out")
    done_reps=$((done_reps + reps))
    [ "$done_reps" -lt "$most" ] || break
    undecided=$(python3 scripts/bench_ratios.py "${goal_args[@]}" --undecided "${outputs[@]}")
    [ -n "$undecided" ] || break
    echo "  undecided after $done_reps repetitions, again: $undecided"
    filter="^($undecided)(/|$)"
    reps=$((most - done_reps < reps ? most - done_reps : reps))
  done
  python3 scripts/bench_ratios.py "${goal_args[@]}" --summary "$summary" "${outputs[@]}" || status=1
  echo "  ($((SECONDS - started)) s)"
done

echo
echo "== goals (median [min-max] over the repetitions)"
cat "$summary"
exit $status
