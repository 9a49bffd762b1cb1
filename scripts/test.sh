#!/usr/bin/env bash
# Builds glyphstat and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# groff formats the manual page in its test; dpkg-dev finds the package's dependencies.
bash scripts/deps.sh groff-base dpkg-dev
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset default
