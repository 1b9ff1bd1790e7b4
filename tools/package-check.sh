#!/bin/sh
# Builds the Debian package from the release build, checks its contents, installs it, runs the
# installed patcher once, and removes it again. Needs root (dpkg -i); CI runs it.
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
(cd build-release && rm -f ./*.deb && cpack -G DEB)
deb=$(ls build-release/zembrix_*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for f in usr/bin/zembrix usr/bin/zembrix-check usr/bin/zembrix-diff \
         usr/share/man/man1/zembrix.1 usr/share/man/man1/zembrix-check.1 usr/share/man/man1/zembrix-diff.1; do
  echo "$contents" | grep -q " \./$f\$" || { echo "missing from the package: $f"; exit 1; }
done
dpkg -i "$deb"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/demo/ZEMBRIX.PAT examples/demo/demo.exe "$scratch/"
out=$(cd "$scratch" && /usr/bin/zembrix 2>&1)
echo "$out"
echo "$out" | tail -1 | grep -q '^Patching may be incorrect!$'
dpkg -r zembrix
for f in /usr/bin/zembrix /usr/bin/zembrix-check /usr/bin/zembrix-diff /usr/share/man/man1/zembrix.1; do
  [ ! -e "$f" ] || { echo "left behind after removal: $f"; exit 1; }
done
echo "package installs, runs and removes cleanly"
