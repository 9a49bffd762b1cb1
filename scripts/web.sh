#!/usr/bin/env bash
# Builds the page, build/web/glyphstat.html: the library compiled to WebAssembly
# with Debian's emscripten, utf8proc compiled from Debian's own source package, and
# the whole of it (the WebAssembly, the scripts and the style) in one file that works
# opened from disk. With --test, then runs the page's tests in headless Chromium
# against the command line (which it builds too).
#   bash scripts/web.sh [--test]
# Installs what it needs with apt-get (scripts/deps.sh), and adds a deb-src entry for
# the machine's own Debian mirror where there is none, so that apt-get source can
# fetch utf8proc's source (its signature checked, as apt-get source does).
set -euo pipefail
cd "$(dirname "$0")/.."
test=
for arg in "$@"; do
  case "$arg" in
    --test) test=yes ;;
    *) echo "web.sh: unknown argument '$arg' (the one argument there is: --test)" >&2; exit 2 ;;
  esac
done

# emscripten compiles; dpkg-dev unpacks the source package; Chromium, its driver
# and Selenium run the tests.
bash scripts/deps.sh emscripten dpkg-dev ${test:+chromium chromium-driver python3-selenium}
# Debian's emscripten finds the Node.js modules of its optimizer only so.
export NODE_PATH=/usr/share/nodejs
# emscripten builds its system libraries into its cache once; a user who can't write
# to Debian's cache gets one of its own in the build folder.
if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
  export EM_CACHE="$PWD/build/web/emcache"
fi

build=build/web
mkdir -p "$build"

# utf8proc's source, from the same mirror and suite as the machine's Debian packages.
if [ ! -f "$build/utf8proc/utf8proc.c" ]; then
  apt-get source --print-uris utf8proc >/dev/null 2>&1 || bash scripts/websources.sh
  rm -rf "$build/source" && mkdir -p "$build/source"
  (cd "$build/source" && apt-get source -qq utf8proc >/dev/null)
  unpacked=$(find "$build/source" -mindepth 1 -maxdepth 1 -type d -name 'utf8proc-*' | head -n 1)
  [ -n "$unpacked" ] && [ -f "$unpacked/utf8proc.c" ] || { echo "web.sh: apt-get source utf8proc gave no utf8proc.c" >&2; exit 1; }
  rm -rf "$build/utf8proc" && mv "$unpacked" "$build/utf8proc"
  rm -rf "$build/source"
fi

cmake --preset web -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset web --target glyphstat_page
echo "wrote $build/glyphstat.html ($(stat -c %s "$build/glyphstat.html") bytes)"

if [ -n "$test" ]; then
  [ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
  cmake --build --preset default --target glyphstat >/dev/null
  /usr/bin/python3 tests/web.py build/default/glyphstat "$build/glyphstat.html"
fi
