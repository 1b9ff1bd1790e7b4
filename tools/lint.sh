#!/bin/sh
# Fails on unformatted code (clang-format), on clang-tidy findings in the program's sources, and
# on any warning about the man pages as the build makes them from docs/*.1.in (groff, and mandoc
# where it is installed).
# Needs a configured build with compile_commands.json (default: build/).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
files=$(git ls-files '*.cpp' '*.h' '*.c')
echo "clang-format: $(echo "$files" | wc -l) files"
clang-format --dry-run --Werror $files
# The browser build's byte functions are WebAssembly only: they are read with the wasm build's
# flags, where it is configured (tools/web-test.sh configures it).
web_only=src/host/memory_web.cpp
echo "clang-tidy: src/"
git ls-files 'src/*.cpp' | grep -vx "$web_only" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
if [ -f build-wasm/compile_commands.json ]; then
  echo "clang-tidy: $web_only (build-wasm)"
  clang-tidy -p build-wasm --quiet "$web_only" 2>/dev/null
else
  echo "clang-tidy: $web_only skipped: no build-wasm (cmake --preset wasm)"
fi
echo "man pages: $build/man/*.1"
for page in "$build"/man/*.1; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  if command -v mandoc >/dev/null; then warnings="$warnings$(mandoc -T lint "$page" 2>&1)"; fi
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
done
echo "lint clean"
