#!/bin/sh
# Runs zembrix's fuzzers. "patch" fuzzes the patcher's run, "check" the dry run's, "reader" the
# patch readers of zembrix-convert, "xz" the browser's xz reader against liblzma, "maker" the
# patch maker of zembrix-diff --to; all are built by `cmake --preset fuzz && cmake --build
# --preset fuzz`.
#
#   fuzz/run.sh patch|check|reader|xz|maker [libFuzzer options]   fuzz, growing the corpus kept for it
#   fuzz/run.sh merge patch|check|reader|xz|maker                 minimise what was found into the seeds
#   fuzz/run.sh reproduce patch|check|reader|xz|maker FILE        run one input and show the check it broke
#
# A long campaign on every core, an hour for each target, one after the other:
#   for t in patch check; do fuzz/run.sh $t -fork=$(nproc) -max_total_time=3600; done
#
# What a campaign grows stays outside the repository, in $ZEMBRIX_FUZZ_DIR/TARGET (default
# ~/.cache/zembrix-fuzz), and the next campaign goes on from it: corpus/ holds the inputs,
# artifacts/ any crash, logs/ the jobs' output. The inputs' scratch directories are made there
# too, and the patcher syncs every target it wrote: on a disk a campaign waits on it, so keep a
# long one on tmpfs (ZEMBRIX_FUZZ_DIR=/dev/shm/zembrix-fuzz) and merge before the machine
# stops. --fresh, first, starts from a new empty directory instead. New inputs reach the
# small seed corpus in fuzz/corpus/ (the runs' scripts), fuzz/reader-corpus/ (patches),
# fuzz/xz-corpus/ or fuzz/maker-corpus/ (pairs of files) only through "merge", which keeps just
# those that reach code (an edge) the seeds do not.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fresh=no
if [ "${1:-}" = --fresh ]; then fresh=yes; shift; fi
action=fuzz
case "${1:-}" in
  merge | reproduce) action=$1; shift ;;
esac
kind=${1:-}
case "$kind" in
  patch | check) shift; binary=${kind}_run_fuzzer; seeds=$here/corpus ;;
  reader) shift; binary=patch_reader_fuzzer; seeds=$here/reader-corpus ;;
  xz) shift; binary=xz_stream_fuzzer; seeds=$here/xz-corpus ;;
  maker) shift; binary=patch_maker_fuzzer; seeds=$here/maker-corpus ;;
  *) echo "usage: fuzz/run.sh [--fresh] patch|check|reader|xz|maker [libFuzzer options]" >&2
     echo "       fuzz/run.sh merge patch|check|reader|xz|maker" >&2
     echo "       fuzz/run.sh reproduce patch|check|reader|xz|maker FILE" >&2
     exit 64 ;;
esac
# The input to reproduce, by a name that holds after the change of directory below.
if [ $action = reproduce ]; then
  [ $# -eq 1 ] || { echo "usage: fuzz/run.sh reproduce patch|check|reader|xz|maker FILE" >&2; exit 64; }
  input=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fi
fuzzer=${ZEMBRIX_FUZZER:-$here/../build-fuzz/fuzz/$binary}
[ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer: build the fuzz preset first" >&2; exit 1; }
if [ $fresh = yes ]; then
  state=$(mktemp -d "${TMPDIR:-/tmp}/zembrix-fuzz-run-XXXXXX")
else
  state=${ZEMBRIX_FUZZ_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zembrix-fuzz}/$kind
fi
mkdir -p "$state/corpus" "$state/artifacts" "$state/logs"
# Each process that runs inputs makes its scratch directory under TMPDIR, as fork mode makes
# its jobs' directories; they are removed when the run ends, however its processes ended.
TMPDIR=$(mktemp -d "$state/tmp.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
cd "$state/logs"
status=0
case $action in
  fuzz)
    echo "fuzzing the $kind run in $state"
    "$fuzzer" -artifact_prefix="$state/artifacts/" "$@" "$state/corpus" "$seeds" || status=$?
    ;;
  merge)
    before=$(ls "$seeds" | wc -l)
    # Only new edges count here, not new hit counts of old ones: the seeds stay few.
    "$fuzzer" -merge=1 -use_counters=0 "$seeds" "$state/corpus" || status=$?
    echo "fuzz/$(basename "$seeds"): $before inputs before, $(ls "$seeds" | wc -l) after"
    ;;
  reproduce)
    "$fuzzer" -runs=1 "$input" || status=$?
    ;;
esac
exit $status
