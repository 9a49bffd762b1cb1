#!/usr/bin/env bash
# The page's rows of the benchmark: glyphstat.html in headless Chromium counting the
# English corpus, the German one with -a de and a 64 MiB prefix of the English one,
# each file read in slices on the page's one worker, beside glyphstat -T 1 on one
# core in the same run (bench/web.py); the time from opening the page to the first
# report of a 1 KB text; and CyberChef's frequency distribution (npm cyberchef, in
# Node.js) on the same 64 MiB, where it installs.
#   bash bench/web.sh GLYPHSTAT CORPUS GERMAN PREFIX
# bench/run.sh runs it with its corpora. Builds the page (scripts/web.sh) and installs
# Chromium, its driver and Selenium where they are missing; CyberChef goes into
# build/web/cyberchef, npm's registry reached through npm.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 4 ] || { echo "usage: bash bench/web.sh GLYPHSTAT CORPUS GERMAN PREFIX" >&2; exit 2; }
glyphstat=$1 corpus=$2 german=$3 prefix=$4
bash scripts/deps.sh chromium chromium-driver python3-selenium >/dev/null
# Node.js and npm, where no other installation of them is on the PATH.
command -v node >/dev/null || bash scripts/deps.sh nodejs >/dev/null
command -v npm >/dev/null || bash scripts/deps.sh npm >/dev/null
bash scripts/web.sh >/dev/null
page=build/web/glyphstat.html

echo
echo "The page in headless Chromium ($(chromium --version 2>/dev/null | head -n 1)), one worker, the file read in slices, beside glyphstat -T 1 on one core; GB = 10^9 bytes"
echo
/usr/bin/python3 bench/web.py "$glyphstat" "$page" 3 \
  "classic, English corpus|$corpus" "-a de, German corpus|$german|alphabet=de" \
  "classic, first 64 MiB of the English corpus|$prefix"

modules=build/web/cyberchef/node_modules
echo
if [ ! -d "$modules/cyberchef" ] &&
   ! (mkdir -p build/web/cyberchef && cd build/web/cyberchef &&
      npm install --no-audit --no-fund --ignore-scripts cyberchef >npm.log 2>&1); then
  echo "No CyberChef timing: npm install cyberchef failed (build/web/cyberchef/npm.log)"
  exit 0
fi
bytes=$(stat -c %s "$prefix")
if ! seconds=$(node --no-warnings --loader ./bench/extensionless.mjs bench/cyberchef.mjs "$PWD/$modules" "$prefix" "$bytes" 3 2>build/web/cyberchef/run.log); then
  echo "No CyberChef timing: its frequency distribution did not run (build/web/cyberchef/run.log)"
  exit 0
fi
version=$(node -p "require('./$modules/cyberchef/package.json').version")
echo "| CyberChef $version, Frequency distribution, in Node.js $(node --version), first 64 MiB of the English corpus in memory | median s | GB/s |"
echo "|---|---:|---:|"
awk -v s="$seconds" -v b="$bytes" 'BEGIN { printf "| bytes counted (its one statistic) | %.3f | %.2f |\n", s, b / s / 1e9 }'
