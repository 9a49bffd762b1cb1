#!/usr/bin/env bash
# Builds the libFuzzer target and runs it from the seed corpus.
#   bash scripts/fuzz.sh                 about 60 seconds
#   bash scripts/fuzz.sh -runs=1000000   a million inputs
# Further arguments go to libFuzzer. A finding stops the run with a non-zero status and
# leaves the input as crash-* in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh clang libclang-rt-dev
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp -n fuzz/seeds/* "$corpus"/
[ $# -gt 0 ] || set -- -max_total_time=60
cd build/fuzz
exec ./fuzz_count -max_len=8192 -print_final_stats=1 "$@" corpus
