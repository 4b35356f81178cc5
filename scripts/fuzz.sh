#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus.
#
#   scripts/fuzz.sh [--long] [--seconds N] [--keep] [TARGET...]
#
# Without options (as CI runs it) every target runs for a few seconds
# (FUZZ_SECONDS, default 5) on a scratch copy of its corpus, and nothing in
# the tree changes.
#   --seconds N  run each target for N seconds
#   --long       run each target for FUZZ_LONG_SECONDS (default 600) and keep
#                what it found (implies --keep)
#   --keep       merge the inputs that reach new code into the target's corpus
#                in tests/fuzz/corpus/<name>/ (libFuzzer's -merge=1 adds only
#                those), to be committed with the tree
#   TARGET...    only these targets (names as in tests/fuzz/<name>.cpp)
# FUZZ_JOBS sets the build's parallel jobs (default: all cores).
# A crash or leak stops the run with the log's end; the input that caused it
# is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-5}
keep=0
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) seconds=${FUZZ_LONG_SECONDS:-600}; keep=1 ;;
    --seconds)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || { echo "fuzz: --seconds needs a number" >&2; exit 2; }
      seconds=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) only+=("$1") ;;
  esac
  shift
done

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF
cmake --build build/fuzz -j "${FUZZ_JOBS:-$(nproc)}"

shopt -s nullglob
targets=()
if [ ${#only[@]} -gt 0 ]; then
  for name in "${only[@]}"; do
    [ -x "build/fuzz/tests/fuzz/fuzz_$name" ] || { echo "fuzz: no target $name" >&2; exit 2; }
    targets+=("build/fuzz/tests/fuzz/fuzz_$name")
  done
else
  targets=(build/fuzz/tests/fuzz/fuzz_*)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
mkdir -p build/fuzz/artifacts
for t in "${targets[@]}"; do
  name=$(basename "$t"); name=${name#fuzz_}
  corpus="tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  if [ -d "$corpus" ]; then cp -r "$corpus/." "$work/"; fi
  echo "fuzz: $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "$work" \
    > "build/fuzz/$name.log" 2>&1 || { tail -n 60 "build/fuzz/$name.log"; rm -rf "$work"; exit 1; }
  if [ "$keep" = 1 ]; then
    mkdir -p "$corpus"
    before=$(find "$corpus" -type f | wc -l)
    "$t" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$work" > "build/fuzz/$name.merge.log" 2>&1 ||
      { tail -n 30 "build/fuzz/$name.merge.log"; rm -rf "$work"; exit 1; }
    after=$(find "$corpus" -type f | wc -l)
    echo "fuzz: $name corpus $before -> $after inputs"
  fi
  rm -rf "$work"
done
echo "fuzz: all targets ran clean"
