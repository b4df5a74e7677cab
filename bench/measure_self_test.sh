#!/usr/bin/env bash
# Measures the self-test's two cost figures on this machine, in the default (Release) build:
#   1. instructions of one whole run, counted by valgrind's callgrind (goal: at most 1.2 million);
#   2. its wall time against a program that prints the same 13 lines from constants, built here
#      with the same compiler and flags, timed in alternating pairs (goal: median ratio <= 1.2).
# Usage: bench/measure_self_test.sh [PAIRS] (a whole number, default 60, at least 40)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pairs="${1:-60}"
if ! [[ "$pairs" =~ ^[0-9]+$ ]] || [ "$pairs" -lt 40 ]; then
  echo "usage: bench/measure_self_test.sh [PAIRS]: PAIRS must be a whole number of at least 40, not '$pairs'" >&2
  exit 2
fi
build="$root/build-measure"

cmake -S "$root" -B "$build" -DTESSORAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target tessoran_cuda_cpu_ref >/dev/null
cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
flags="$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$build/CMakeCache.txt")"
# shellcheck disable=SC2086
"$cxx" -std=c++20 $flags -I"$root" "$root/bench/constant_output.cpp" -o "$build/constant_output"
"$cxx" -std=c++20 -O2 "$root/bench/paired_timing.cpp" -o "$build/paired_timing"

self_test="$build/app/tessoran_cuda_cpu_ref"
if ! cmp -s <("$self_test") <("$build/constant_output"); then
  echo "the self-test's output differs from the constant program's" >&2
  exit 1
fi

count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}
echo "instructions: self-test $(count "$self_test"), constant program $(count "$build/constant_output")"
echo -n "wall time (A = self-test, B = constant program), "
"$build/paired_timing" "$pairs" "$self_test" "$build/constant_output"
