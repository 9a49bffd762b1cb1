#!/bin/sh
# Formats the manual page with every groff warning turned on; any warning fails.
set -eu
page=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff not found: skipped"
  exit 77
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
