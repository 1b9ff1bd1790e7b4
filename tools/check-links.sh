#!/bin/sh
# Fails when a program links any part of libraries it must not: no symbol that the libraries
# define as their own (not the weak copies of templates that any program may have) may appear
# in the program: zembrix links nothing of zembrix-check's.
#   tools/check-links.sh PROGRAM LIBRARY...
set -eu
program=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
nm --defined-only "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u >"$scratch/defined"
[ -s "$scratch/defined" ] || { echo "no symbols defined in $*"; exit 1; }
nm "$program" | awk 'NF == 3 { print $3 }' | sort -u >"$scratch/linked"
comm -12 "$scratch/defined" "$scratch/linked" >"$scratch/both"
if [ -s "$scratch/both" ]; then
  echo "$program links what it must not:"
  c++filt <"$scratch/both"
  exit 1
fi
echo "$program links nothing of $*"
