#!/usr/bin/env bash
# The whole test suite and the self-test built with clang++ under AddressSanitizer and
# UndefinedBehaviorSanitizer (the `sanitize` preset); any finding aborts the program and fails
# the run. Then the threaded fast route and the tools under ThreadSanitizer (the `tsan` preset).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
./build-sanitize/app/tessoran_cuda_cpu_ref

cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
