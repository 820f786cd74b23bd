#!/usr/bin/env bash
# Runs benchmarks once in their short form (one run, small sizes), so one that
# no longer runs fails the test command. No figure is checked: a benchmark
# passes when it ends well and has printed its "ratio:" line.
#
#   tools/dev/bench-short.sh [name…]    the named bench/<name>, else every one
set -uo pipefail
cd "$(dirname "$0")/../.." || exit

# BENCH_RUNS and the size variables are the benchmarks' own; BENCH_SHORT asks
# for the short form of the sizes a benchmark has no variable for.
export BENCH_SHORT=1 BENCH_RUNS=1 BENCH_ROUND_TRIPS=200 BENCH_MESSAGES=200 BENCH_TOKENS=1000 BENCH_REASONING_TOKENS=100

if (($#)); then
  benches=("${@/#/bench/}")
else
  benches=()
  for file in bench/*; do
    [ -f "$file" ] && [ -x "$file" ] && benches+=("$file")
  done
fi

# A short form takes well under a minute; one that hangs fails instead of
# holding up the test command.
limit=300

failed=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for bench in "${benches[@]}"; do
  timeout "$limit" "$bench" > "$log" 2>&1
  status=$?
  if ((status == 0)) && grep -q '^ratio: ' "$log"; then
    echo "$bench: $(grep '^ratio: ' "$log" | tail -n 1)"
  else
    cat "$log"
    if ((status == 124)); then
      echo "$bench: still running after ${limit} s, stopped"
    else
      echo "$bench: failed, or printed no ratio line"
    fi
    failed+=("$bench")
  fi
done
((${#failed[@]} == 0))
