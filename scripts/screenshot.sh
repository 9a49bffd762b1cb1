#!/usr/bin/env bash
# Makes the pictures of the README and of docs/pictures.md, as headless Chromium
# draws them: docs/pictures.png, the page of --format=html for the shipped sample
# (with -i, the statistics and English as the reference); docs/chart.png, the German
# test text's letters as one chart alone in the alphabet's order; docs/compare.png,
# the German and the Russian test texts' letters side by side by rank. Builds
# glyphstat and installs Chromium where they are missing.
#   bash scripts/screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh chromium
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target glyphstat >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
texts=tests/golden/pictures

# Draws $1 (a page or a document in $work) into docs/$2, in a window of $3 (W,H).
shoot() {
  chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run --hide-scrollbars \
    --user-data-dir="$work/profile" --window-size="$3" --screenshot="$work/$2" "file://$work/$1" 2>/dev/null
  mkdir -p docs
  mv "$work/$2" "docs/$2"
  echo "wrote docs/$2"
}

build/default/glyphstat --format=html -i -r en --periods=0 sample/sample.txt "$work/sample.html"
shoot sample.html pictures.png 1040,1180
build/default/glyphstat --format=svg --chart=letters --order=alphabet --size=800x320 -a de "$texts/german.txt" \
  "$work/chart.svg"
shoot chart.svg chart.png 800,320
build/default/glyphstat --compare --by-rank --format=svg --chart=letters --size=800x320 -a auto "$texts/german.txt" \
  "$texts/russian.txt" -o "$work/compare.svg"
shoot compare.svg compare.png 800,320
