#!/bin/sh
# Runs the patch run fuzzer on a copy of the seed corpus from a scratch directory, so that
# neither the corpus in the repository nor the current directory is touched. Any options are
# passed to libFuzzer, for example -runs=40000, or -max_total_time=36000 for ten hours.
# New inputs and any crash are kept in $ZEMBRIX_FUZZ_OUT (default: a new directory in /tmp).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=${ZEMBRIX_FUZZER:-$here/../build-fuzz/fuzz/patch_run_fuzzer}
out=${ZEMBRIX_FUZZ_OUT:-$(mktemp -d /tmp/zembrix-fuzz-out-XXXXXX)}
mkdir -p "$out/corpus"
cd "$out"
echo "fuzzing in $out"
exec "$fuzzer" -artifact_prefix="$out/" "$@" "$out/corpus" "$here/corpus"
