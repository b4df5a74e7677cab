#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang++, ASan and UBSan) and runs each for
# SECONDS (default 20), starting from the seed corpus in fuzz/corpus; new inputs go to a scratch
# corpus, not into the repository. Any finding stops its target, leaves the input in the current
# directory and fails the run; an input that runs for a minute counts as a finding (a hang), where
# the slowest seen take well under a second. A long run: fuzz/run.sh 600
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="$root/build-fuzz"
(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)
for target in damage_rect glyph_atlas rounded_rect box_blur alpha_over; do
  scratch="$(mktemp -d)"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    "$scratch" "$root/fuzz/corpus/$target" >"$scratch/log" 2>&1 || status=$?
  echo "fuzz_$target, $seconds s: $(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/log") runs"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$scratch/log" >&2
    rm -rf "$scratch"
    echo "fuzz_$target found a failing input (status $status)" >&2
    exit 1
  fi
  rm -rf "$scratch"
done
