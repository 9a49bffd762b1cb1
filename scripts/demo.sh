#!/usr/bin/env bash
# Builds glyphstat if needed and runs it on the sample text shipped in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target glyphstat >/dev/null
exec build/default/glyphstat sample/sample.txt
