#!/usr/bin/env bash
# clang-tidy, with the checks of .clang-tidy, over every project C++ file the ci build compiles
# (its compile_commands.json), eight files at a time; any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset ci >/dev/null
run-clang-tidy -p build -j 8 -quiet \
  "^$(pwd)/(pixel|kernels|app|tools|tests|bench|fuzz|support|device|python)/.*\.cpp$"
