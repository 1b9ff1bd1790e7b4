#!/usr/bin/env python3
"""Benchmark of zembrix-diff against cmp -l on a 1 GiB pair with a few changes.

Generates the pair (seeded) in a scratch directory (default under /dev/shm), times
zembrix-diff, `cmp -l` and reading both files once (`cat OLD NEW > /dev/null`, the floor),
interleaved, checks what zembrix-diff and cmp report, and prints medians and ratios.

    cmake --preset release && cmake --build --preset release && python3 bench/diff_bench.py
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile

from bench_support import timed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1 << 20


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--diff", default=os.path.join(ROOT, "build-release", "zembrix-diff"))
    parser.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--changes", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    diff = os.path.abspath(args.diff)
    if not os.access(diff, os.X_OK):
        sys.exit(f"no zembrix-diff at {diff}: build it first")
    work = tempfile.mkdtemp(prefix="zembrix-diff-bench-", dir=args.work)
    try:
        rng = random.Random(7)
        size = args.size_mib * MIB
        block = rng.randbytes(MIB)
        with open(os.path.join(work, "old.img"), "wb") as f:
            for i in range(args.size_mib):
                f.write(block[i % 251:] + block[: i % 251])
        shutil.copyfile(os.path.join(work, "old.img"), os.path.join(work, "new.img"))
        changes = sorted(rng.sample(range(size), args.changes))
        with open(os.path.join(work, "new.img"), "r+b") as f:
            for at in changes:
                f.seek(at)
                old = f.read(1)[0]
                f.seek(at)
                f.write(bytes([old ^ 0xA5]))
        contenders = {
            "zembrix-diff": [diff, "old.img", "new.img"],
            "cmp -l": ["cmp", "-l", "old.img", "new.img"],
            "read both once": ["cat", "old.img", "new.img"],
        }
        times = {name: [] for name in contenders}
        names = list(contenders)
        for r in range(args.rounds):
            for name in names[r % 3:] + names[: r % 3]:
                out = os.path.join(work, "out")
                seconds, status = timed(contenders[name], work, out if name != "read both once" else os.devnull)
                if name == "zembrix-diff":
                    if status != 0:
                        sys.exit(f"WRONG: zembrix-diff exited with {status}")
                    lines = [l for l in open(out, newline="").read().split("\r\n") if l.startswith("PATCHBYTE=")]
                    found = [int(l[10:l.index(" ")], 16) for l in lines]
                    if found != changes:
                        sys.exit("WRONG: zembrix-diff reported other offsets than were changed")
                elif name == "cmp -l":
                    found = [int(l.split()[0]) - 1 for l in open(out).read().splitlines()]
                    if found != changes:
                        sys.exit("WRONG: cmp -l reported other offsets than were changed")
                times[name].append(seconds)
        print(f"{args.size_mib} MiB pair with {args.changes} changed bytes, {args.rounds} interleaved rounds, "
              f"in {work} (median ms):")
        for name in names:
            print(f"  {name:15s} {statistics.median(times[name]) * 1000:9.1f}")
        z = statistics.median(times["zembrix-diff"])
        print(f"  zembrix-diff / cmp -l         = {z / statistics.median(times['cmp -l']):.3f}")
        print(f"  zembrix-diff / read both once = {z / statistics.median(times['read both once']):.3f}")
        print("both reported exactly the changed offsets")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
