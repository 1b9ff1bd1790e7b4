#!/bin/sh
# Fails when an include crosses a layer the wrong way. Each folder under src/ is a layer, and the
# layers point one way: text and checksum use nothing of the project but themselves; the host uses
# text; io uses the host and checksum (a file's CRC-32 read by the host's reads); cli (the command line) and dry (the dry run's access and diagnosis) use
# io; patch uses cli; check and convert use patch; formats (the patch formats and the views of a
# file, its copier headers among them) use io and checksum; check, diff and convert use formats. Only the host calls the host, so no other layer includes
# a host header (a C or POSIX header ending in .h); cli's option reader is the one place that
# includes <getopt.h>, the formats' binding to liblzma the one place that includes <lzma.h>, and
# the CRC-32 and the SHA-1 the places that ask the processor for its instructions (<cpuid.h>,
# <immintrin.h>: the compiler's headers, not the host's).
set -eu
cd "$(dirname "$0")/.."
layers="text checksum host io cli dry patch check formats diff convert"
allowed() {
  case $1 in
    text) echo "text" ;;
    checksum) echo "checksum" ;;
    host) echo "host text" ;;
    io) echo "io host checksum text" ;;
    cli) echo "cli io host checksum text" ;;
    dry) echo "dry io host checksum text" ;;
    patch) echo "patch cli io host checksum text" ;;
    check) echo "check patch formats dry cli io host checksum text" ;;
    formats) echo "formats io host checksum text" ;;
    diff) echo "diff formats cli io host checksum text" ;;
    convert) echo "convert formats patch dry cli io host checksum text" ;;
  esac
}
status=0
for layer in $layers; do
  for file in $(git ls-files "src/$layer/*.h" "src/$layer/*.cpp"); do
    for used in $(sed -n 's|^#include "\([a-z]*\)/.*"|\1|p' "$file"); do
      case " $(allowed $layer) " in
        *" $used "*) ;;
        *) echo "$file: $layer must not include $used"; status=1 ;;
      esac
    done
    [ "$layer" = host ] && continue
    for header in $(sed -n 's|^#include <\(.*\.h\)>|\1|p' "$file"); do
      case "$file:$header" in
        src/cli/options.cpp:getopt.h) ;;
        src/formats/vcdiff_lzma.cpp:lzma.h) ;;
        src/checksum/crc32.cpp:cpuid.h | src/checksum/crc32.cpp:immintrin.h) ;;
        src/checksum/sha1.cpp:cpuid.h | src/checksum/sha1.cpp:immintrin.h) ;;
        *:getopt.h) echo "$file: only src/cli/options.cpp reads options with <getopt.h>"; status=1 ;;
        *) echo "$file: $layer must not include the host header <$header>"; status=1 ;;
      esac
    done
  done
done
for file in $(git ls-files 'src/*.h' 'src/*.cpp'); do
  folder=${file#src/}
  folder=${folder%%/*}
  case " $layers " in
    *" $folder "*) ;;
    *) echo "$file: in no layer"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "includes point one way: $layers"
exit $status
