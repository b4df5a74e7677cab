#!/usr/bin/env bash
# The self-test of the default build under memcheck: any memory error, or any block left
# allocated at exit but the runtime's suppressed emergency pool, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset ci >/dev/null
cmake --build build --parallel --target tessoran_cuda_cpu_ref
valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --suppressions=.ci/valgrind.supp \
  ./build/app/tessoran_cuda_cpu_ref >/dev/null
echo "memcheck: no errors, nothing left allocated"
