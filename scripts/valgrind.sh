#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck, the spawned glyphstat processes
# included, and fails on any error. Left out: the multi-gigabyte inputs, which prove
# nothing more under valgrind and would take many minutes, the runs under a small
# memory or stack limit, which valgrind itself cannot start in, and those started
# with standard error closed, where valgrind cannot start either. Only definite leaks
# count; blocks only possibly lost (the thread stacks of a forked test child that a
# signal ends) are not shown. scripts/valgrind.supp holds the false reports on the
# system's own code, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh valgrind
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
# The suppressions go where every test child can read them, those that run as
# another user in other directories too.
supp=$(mktemp -t glyphstat-valgrind.XXXXXX)
trap 'rm -f "$supp"' EXIT
cp scripts/valgrind.supp "$supp"
chmod 644 "$supp"
valgrind --quiet --vgdb=no --error-exitcode=1 --suppressions="$supp" --leak-check=full --errors-for-leak-kinds=definite --show-possibly-lost=no \
  --trace-children=yes --trace-children-skip='/bin/*,/usr/bin/*' \
  build/default/tests/glyphstat_tests --gtest_filter='-Hostile.EmptyAndZeroInputs:Hostile.RunningOutOfMemory:Hostile.ASmallStack:Hostile.ClosedStandardDescriptorsKeepTheirNumbers'
