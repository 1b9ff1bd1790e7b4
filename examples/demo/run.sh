#!/bin/sh
# Runs the demo patch on a scratch copy, so the files in examples/demo stay unpatched, and
# shows the console, the exit status and the bytes that changed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
zembrix=${ZEMBRIX:-$here/../../build/zembrix}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$here/ZEMBRIX.PAT" "$here/demo.exe" "$scratch/"
echo "--- zembrix in a copy of examples/demo:"
(cd "$scratch" && "$zembrix" 2>&1)
echo "--- exit status: $?"
echo "--- bytes changed in demo.exe (offset, old, new, in hexadecimal):"
cmp -l "$here/demo.exe" "$scratch/demo.exe" |
  while read -r offset old new; do
    printf '%X %02X %02X\n' $((offset - 1)) $((0$old)) $((0$new))
  done
