#!/bin/sh
# Fails when an include crosses a layer the wrong way. The layers point one way: patch and diff
# use io and text, io uses text, text uses nothing of the project but itself; patch and diff
# never include each other. Only io calls the host, so text and patch include no host header
# (a C or POSIX header ending in .h); diff takes its options with getopt_long alone.
set -eu
cd "$(dirname "$0")/.."
allowed() {
  case $1 in
    text) echo "text" ;;
    io) echo "io text" ;;
    patch) echo "patch io text" ;;
    diff) echo "diff io text" ;;
  esac
}
status=0
for layer in text io patch diff; do
  for file in $(git ls-files "src/$layer/*.h" "src/$layer/*.cpp"); do
    for used in $(sed -n 's|^#include "\([a-z]*\)/.*"|\1|p' "$file"); do
      case " $(allowed $layer) " in
        *" $used "*) ;;
        *) echo "$file: $layer must not include $used"; status=1 ;;
      esac
    done
    case $layer in
      text | patch) hosts=$(sed -n 's|^#include <\(.*\.h\)>|\1|p' "$file") ;;
      diff) hosts=$(sed -n 's|^#include <\(.*\.h\)>|\1|p' "$file" | grep -vx 'getopt.h' || true) ;;
      *) hosts= ;;
    esac
    for header in $hosts; do
      echo "$file: $layer must not include the host header <$header>"
      status=1
    done
  done
done
[ $status -eq 0 ] && echo "includes point one way: patch, diff -> io -> text"
exit $status
