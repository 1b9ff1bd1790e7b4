#!/bin/sh
# Builds the web page's WebAssembly modules and runs the page's tests in Debian's chromium,
# comparing the page with the native programs in build/ (build them first). Installs the
# Debian packages it needs where they are missing, as tools/deps.sh does.
set -eu
cd "$(dirname "$0")/.."
node=""
command -v npm >/dev/null 2>&1 || node="nodejs npm"
tools/deps.sh clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 \
  libclang-rt-14-dev-wasm32 chromium $node
[ -x build/zembrix ] || { echo "tools/web-test.sh: no build/zembrix: build the default preset first" >&2; exit 1; }
cmake --preset wasm && cmake --build --preset wasm
cd web && npm ci --no-audit --no-fund && npm test
