#!/usr/bin/env bash
# Checks that the layers of src/ hold: a file includes headers of its own folder and
# of the folders below it, never of one above, and names each by its folder
# ("count/driver.hpp"), so that the direction is plain in the line itself.
#   bash scripts/layers.sh
# Prints each include that breaks a rule, and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

# Each folder and the folders it may include besides its own. Reading turns bytes
# into symbols; the tally holds the counts; counting fills tallies; input reads
# documents (a tally) into tallies; analyse computes the statistics; render writes
# every output; io makes the output files and reads small whole inputs; lib is the
# library's calls, whose public header is include/glyphstat/glyphstat.hpp
# ("glyphstat/"); cli parses the command line and runs the rest through that header
# alone, with io for its files, as any program built on the library would.
declare -A below=(
  [core]=""
  [read]="core"
  [tally]="core read"
  [count]="core read tally"
  [input]="core read tally"
  [analyse]="core read tally count"
  [render]="core read tally analyse"
  [io]="core"
  [lib]="glyphstat core read tally count input analyse render io"
  [cli]="glyphstat io"
)

status=0
while IFS= read -r file; do
  layer=${file%%/*}
  [ "$layer" = "$file" ] && layer=cli  # main.cpp, beside the folders, is the front end's
  if [ -z "${below[$layer]+set}" ]; then
    echo "$file: $layer/ is no layer (add it to scripts/layers.sh)"
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    folder=${header%%/*}
    if [ "$folder" = "$header" ]; then
      echo "$file:$line: \"$header\" is not named by its folder"
      status=1
    elif [ "$folder" != "$layer" ] && [[ " ${below[$layer]} " != *" $folder "* ]]; then
      echo "$file:$line: $layer/ includes \"$header\" from ${folder}/, which is not below it"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find . -name "*.hpp" -o -name "*.cpp" -o -name "*.inc" -o -name "*.in" | sed 's|^\./||' | sort)
# The page's build (emscripten's older C++ library) has no std::jthread: threads are
# core/threads.hpp's joinedthread, which is std::jthread wherever there is one.
while IFS= read -r found; do
  echo "$found: std::jthread, which the page's build lacks: use joinedthread (core/threads.hpp)"
  status=1
done < <(grep -rn 'std::jthread' --include="*.hpp" --include="*.cpp" . | grep -v '^\./core/threads\.hpp:')
exit $status
