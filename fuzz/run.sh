#!/bin/sh
# Runs a fuzzer on a copy of the seed corpus from a scratch directory, so that neither the
# corpus in the repository nor the current directory is touched:
#   fuzz/run.sh [patch|check] [libFuzzer options]
# "patch" (the default) fuzzes the patcher's run, "check" the dry run's. The options go to
# libFuzzer, for example -runs=40000, or -max_total_time=36000 for ten hours.
# New inputs and any crash are kept in $ZEMBRIX_FUZZ_OUT (default: a new directory in /tmp).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kind=patch
case "${1:-}" in
  patch | check) kind=$1; shift ;;
esac
fuzzer=${ZEMBRIX_FUZZER:-$here/../build-fuzz/fuzz/${kind}_run_fuzzer}
out=${ZEMBRIX_FUZZ_OUT:-$(mktemp -d /tmp/zembrix-fuzz-out-XXXXXX)}
mkdir -p "$out/corpus"
cd "$out"
echo "fuzzing the $kind run in $out"
exec "$fuzzer" -artifact_prefix="$out/" "$@" "$out/corpus" "$here/corpus"
