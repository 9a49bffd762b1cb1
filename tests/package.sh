#!/bin/sh
# Installs the build into a scratch prefix and builds the Debian package, then
# checks that each holds the program and its manual page, and that the packaged
# program runs; and builds a program of its own against the installed library
# (find_package(glyphstat)), whose reports must be the program's.
#   package.sh CMAKE CPACK BUILDDIR VERSION SOURCEDIR
set -eu
cmake=$1 cpack=$2 build=$3 version=$4 source=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/glyphstat"
test -f "$scratch/prefix/share/man/man1/glyphstat.1"
test "$("$scratch/prefix/bin/glyphstat" --version)" = "glyphstat $version"
test -f "$scratch/prefix/include/glyphstat/glyphstat.hpp"

# The program is built as the library was (with its sanitizers, say), by the same compiler.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
"$cmake" -S "$source/tests/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" \
  -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" >/dev/null
"$cmake" --build "$scratch/consumer" >/dev/null
for case in "sample/sample.txt classic" "tests/golden/alphabets/german.txt de" "tests/golden/alphabets/russian.txt ru"; do
  set -- $case
  "$scratch/consumer/consumer" "$source/$1" "$2" >"$scratch/library.report"
  "$scratch/prefix/bin/glyphstat" --alphabet="$2" "$source/$1" >"$scratch/program.report"
  cmp "$scratch/library.report" "$scratch/program.report"
done

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb not found: the package is not built"
  exit 77
fi
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
set -- "$scratch"/deb/*.deb
test "$#" -eq 1 && test -f "$1"
deb=$1
dpkg-deb --contents "$deb" >"$scratch/contents"
cat "$scratch/contents"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/glyphstat$' "$scratch/contents"
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/man/man1/glyphstat\.1$' "$scratch/contents"
test "$(dpkg-deb --field "$deb" Package)" = glyphstat
test "$(dpkg-deb --field "$deb" Version)" = "$version"
dpkg-deb --extract "$deb" "$scratch/root"
test "$("$scratch/root/usr/bin/glyphstat" --version)" = "glyphstat $version"
echo "package and install rules: ok"
