#!/usr/bin/env bash
# Makes the README's picture, docs/pictures.png: the page of --format=html for the
# shipped sample (with -i, the statistics and English as the reference), as headless
# Chromium draws it. Builds glyphstat and installs Chromium where they are missing.
#   bash scripts/screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh chromium
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target glyphstat >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/default/glyphstat --format=html -i -r en --periods=0 sample/sample.txt "$work/sample.html"
chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run --hide-scrollbars \
  --user-data-dir="$work/profile" --window-size=1040,1180 --screenshot="$work/pictures.png" \
  "file://$work/sample.html" 2>/dev/null
mkdir -p docs
mv "$work/pictures.png" docs/pictures.png
echo "wrote docs/pictures.png"
