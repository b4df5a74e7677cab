#!/usr/bin/env bash
# The whole test suite and the self-test built with clang++ under AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding aborts the program and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTESSORAN_SANITIZE=ON \
  -DTESSORAN_BUILD_BENCH=OFF
cmake --build build-sanitize --parallel
ctest --test-dir build-sanitize --output-on-failure
./build-sanitize/app/tessoran_cuda_cpu_ref
