#!/bin/sh
# Builds the Debian package (a release build without tests), checks its contents, runs lintian
# (any error or warning fails), and runs the packaged patcher on the demo. In CI (the variable
# CI set) it installs the package, runs /usr/bin/zembrix and removes the package again;
# elsewhere it unpacks the package into a scratch directory instead, so that a zembrix the
# user installed is never replaced or removed.
set -eu
cd "$(dirname "$0")/.."
cmake --preset package >/dev/null
cmake --build --preset package
(cd build-package && rm -f ./*.deb && cpack -G DEB)
deb=$(ls build-package/zembrix_*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for f in usr/bin/zembrix usr/bin/zembrix-check usr/bin/zembrix-diff usr/bin/zembrix-convert \
         usr/share/man/man1/zembrix.1.gz usr/share/man/man1/zembrix-check.1.gz \
         usr/share/man/man1/zembrix-diff.1.gz usr/share/man/man1/zembrix-convert.1.gz \
         usr/share/doc/zembrix/copyright \
         usr/share/doc/zembrix/changelog.gz usr/share/lintian/overrides/zembrix; do
  echo "$contents" | grep -q " \./$f\$" || { echo "missing from the package: $f"; exit 1; }
done
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb"
  echo "lintian: no error, no warning"
elif [ -n "${CI:-}" ]; then
  echo "lintian is not installed"; exit 1
else
  echo "lintian is not installed: the package was not linted"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/demo/ZEMBRIX.PAT examples/demo/demo.exe "$scratch/"
if [ -n "${CI:-}" ]; then
  dpkg -i "$deb"
  patcher=/usr/bin/zembrix
else
  dpkg-deb -x "$deb" "$scratch/root"
  patcher=$scratch/root/usr/bin/zembrix
fi
out=$(cd "$scratch" && "$patcher" 2>&1)
echo "$out"
echo "$out" | tail -1 | grep -q '^Patching may be incorrect!$'
if [ -n "${CI:-}" ]; then
  dpkg -r zembrix
  for f in /usr/bin/zembrix /usr/bin/zembrix-check /usr/bin/zembrix-diff /usr/share/man/man1/zembrix.1.gz; do
    [ ! -e "$f" ] || { echo "left behind after removal: $f"; exit 1; }
  done
  echo "package installs, runs and removes cleanly"
else
  echo "package unpacks and runs (not installed: CI is not set)"
fi
