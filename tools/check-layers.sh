#!/bin/sh
# Fails when an include crosses a layer the wrong way. The layers point one way: check and
# convert use patch (convert runs scripts as the dry run does); patch, diff and convert use io
# and text; io uses text; text uses nothing of the project but itself. Only io calls the host, so
# no other layer includes a host header (a C or POSIX header ending in .h); io's option reader is
# the one place that includes <getopt.h>, zembrix-convert's binding to liblzma the one place
# that includes <lzma.h>, and the CRC-32 the one place that asks the processor for its
# instructions (<cpuid.h>, <immintrin.h>: the compiler's headers, not the host's).
set -eu
cd "$(dirname "$0")/.."
allowed() {
  case $1 in
    text) echo "text" ;;
    io) echo "io text" ;;
    patch) echo "patch io text" ;;
    check) echo "check patch io text" ;;
    diff) echo "diff io text" ;;
    formats) echo "formats io text" ;;
    convert) echo "convert formats patch io text" ;;
  esac
}
status=0
for layer in text io patch check diff formats convert; do
  for file in $(git ls-files "src/$layer/*.h" "src/$layer/*.cpp"); do
    for used in $(sed -n 's|^#include "\([a-z]*\)/.*"|\1|p' "$file"); do
      case " $(allowed $layer) " in
        *" $used "*) ;;
        *) echo "$file: $layer must not include $used"; status=1 ;;
      esac
    done
    case $layer in
      io) hosts=$(sed -n 's|^#include <\(getopt\.h\)>|\1|p' "$file") ;;
      *) hosts=$(sed -n 's|^#include <\(.*\.h\)>|\1|p' "$file") ;;
    esac
    for header in $hosts; do
      case "$file:$header" in
        src/io/options.cpp:getopt.h) ;;
        src/formats/vcdiff_lzma.cpp:lzma.h) ;;
        src/text/crc32.cpp:cpuid.h | src/text/crc32.cpp:immintrin.h) ;;
        src/io/*:getopt.h) echo "$file: only src/io/options.cpp reads options with <getopt.h>"; status=1 ;;
        *) echo "$file: $layer must not include the host header <$header>"; status=1 ;;
      esac
    done
  done
done
for file in $(git ls-files 'src/*.h' 'src/*.cpp'); do
  case $file in
    src/text/* | src/io/* | src/patch/* | src/check/* | src/diff/* | src/formats/* | src/convert/*) ;;
    *) echo "$file: in no layer"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "includes point one way: check, convert -> patch; patch, diff, convert -> io -> text"
exit $status
