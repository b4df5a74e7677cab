#!/usr/bin/env bash
# The self-test built with g++ and clang++, unoptimised and at the default Release flags, must
# print byte-identical output: a reference gives the same bits whatever builds it.
set -euo pipefail
cd "$(dirname "$0")/.."
outputs=()
for cxx in g++ clang++; do
  for type in Debug Release; do
    dir="build-same-$cxx-$type"
    CXX="$cxx" cmake --preset ci -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DTESSORAN_BUILD_TESTS=OFF \
      -DTESSORAN_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" --parallel --target tessoran_cuda_cpu_ref >/dev/null
    "$dir/app/tessoran_cuda_cpu_ref" >"$dir/output.txt"
    outputs+=("$dir/output.txt")
  done
done
for out in "${outputs[@]:1}"; do
  if ! cmp "${outputs[0]}" "$out"; then
    diff "${outputs[0]}" "$out" || true
    echo "outputs differ: ${outputs[0]} and $out" >&2
    exit 1
  fi
done
echo "all ${#outputs[@]} builds print the same $(wc -l <"${outputs[0]}") lines"
