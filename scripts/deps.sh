#!/usr/bin/env bash
# Installs what building and testing glyphstat needs, where it is missing:
# a C++20 compiler, CMake 3.25 or later, utf8proc and GoogleTest, plus the Debian
# packages named as arguments (the other scripts name the tools they run).
#   bash scripts/deps.sh [PACKAGE]...
# Installs with apt-get, as root or through sudo; a user who is neither gets the
# command to run as root, on standard error, and a non-zero status.
set -euo pipefail

installed() {  # true if the package is installed (not merely known, or removed)
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/utf8proc.h ] || missing+=(libutf8proc-dev)
for package in "$@"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

hint() {  # what to run instead, for a user who cannot install
  echo "deps.sh: $1; as root, run:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
}
# A package's service is not started by its installation (openssh-server's sshd
# would listen on port 22): where no policy says otherwise, a policy-rc.d that
# refuses every start is in place while apt-get runs, as in Debian's own build
# chroots. The tests start what they need themselves, on their own terms.
# The policy goes again however the installation ends.
nostart='guard=/usr/sbin/policy-rc.d
made=
trap "[ -z \"\$made\" ] || rm -f \"\$guard\"" EXIT
trap "exit 129" HUP
trap "exit 130" INT
trap "exit 143" TERM
if [ ! -e "$guard" ]; then
  printf "#!/bin/sh\nexit 101\n" >"$guard" && chmod 755 "$guard" && made=yes
fi
apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null'
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sh -c "$nostart" sh "${missing[@]}"
else
  command -v sudo >/dev/null 2>&1 || hint "not root, and sudo is not installed"
  echo "installing with sudo: ${missing[*]}" >&2
  sudo sh -c "$nostart" sh "${missing[@]}" || hint "sudo apt-get failed"
fi
