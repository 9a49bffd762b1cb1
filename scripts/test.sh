#!/usr/bin/env bash
# Builds glyphstat and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# groff formats the manual page in its test; dpkg-dev finds the package's library
# dependencies, with file telling CPack which packaged files are programs; man-db
# shows the manual page as the README does (man ./glyphstat.1); Chromium and Python
# run the pictures' browser test; rsvg-convert (librsvg2-bin) converts a picture to
# PNG and PDF as a print would; html5lib parses the pictures as an HTML5 browser
# would; pandas reads the tsv export as docs/ngrams.md does; sshd, rsync and GNU
# parallel the map/reduce over ssh hosts; pybind11 and Python's headers build the
# Python module, whose tests run under pytest with pandas and matplotlib, and on a
# Dask cluster of their own (python3-distributed); slurm-wlm and munge run the job
# array of docs/parts.md on a Slurm of the test's own (deps.sh starts no service).
bash scripts/deps.sh groff-base dpkg-dev file man-db chromium librsvg2-bin python3 python3-html5lib python3-pandas \
  openssh-server rsync parallel pybind11-dev python3-dev python3-pytest python3-matplotlib python3-distributed \
  slurm-wlm munge
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset default
