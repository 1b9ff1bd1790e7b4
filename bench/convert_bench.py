#!/usr/bin/env python3
"""Benchmark of zembrix-convert against cmp -l, on a 256 MiB file with 10,000 changed bytes.

Generates the pair (seeded) in a scratch directory (default under /dev/shm), makes a script
with zembrix-diff and from it a patch of each format, then times, interleaved with `cmp -l
OLD NEW > FILE` (GNU cmp stops at the first difference when its output is /dev/null): each
patch to a script (IPS on a 16 MiB file, its offsets end at 16 MiB - 1) and the script to each
patch. Checks every output, prints medians and ratios, and the peak resident memory of each
conversion against the file's size and against the same conversion with 10 times fewer
changes (memory follows the patch and the changes, not the file).

    cmake --preset release && cmake --build --preset release && python3 bench/convert_bench.py
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench_support import peak_kib, timed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1 << 20


def make_pair(work, name, size, changes, rng):
    block = rng.randbytes(MIB)
    with open(os.path.join(work, f"{name}.old"), "wb") as f:
        for i in range(size // MIB):
            f.write(block[i % 251:] + block[: i % 251])
    data = bytearray(open(os.path.join(work, f"{name}.old"), "rb").read())
    for at in rng.sample(range(size), changes):
        data[at] ^= 0x5A
    with open(os.path.join(work, f"{name}.new"), "wb") as f:
        f.write(data)


def commands(path):
    return [l for l in open(path, newline="").read().split("\r\n") if l and not l.startswith(";")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--changes", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    convert = os.path.abspath(os.path.join(args.bin, "zembrix-convert"))
    diff = os.path.abspath(os.path.join(args.bin, "zembrix-diff"))
    for program in (convert, diff):
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build it first")
    work = tempfile.mkdtemp(prefix="zembrix-convert-bench-", dir=args.work)
    tools = tempfile.mkdtemp(prefix="zembrix-convert-bench-tools-")
    try:
        maxrss = os.path.join(tools, "maxrss")
        subprocess.run(["cc", "-O2", "-o", maxrss, os.path.join(HERE, "maxrss.c")], check=True)
        rng = random.Random(11)
        pairs = {"big": args.size_mib * MIB, "ips": 16 * MIB}
        for name, size in pairs.items():
            for changes, suffix in ((args.changes, ""), (args.changes // 10, "-few")):
                make_pair(work, name + suffix, size, changes, rng)
                d = os.path.join(work, name + suffix)
                os.mkdir(d)
                shutil.copyfile(os.path.join(work, f"{name + suffix}.old"), os.path.join(d, "TARGET.BIN"))
                subprocess.run([diff, "--name", "TARGET.BIN", "-o", os.path.join(d, "ZEMBRIX.PAT"),
                                os.path.join(work, f"{name + suffix}.old"), os.path.join(work, f"{name + suffix}.new")],
                               check=True)
                for fmt in ("ips", "ups", "bps"):
                    if fmt == "ips" and name == "big":
                        continue
                    subprocess.run([convert, "--to", fmt, "-o", f"p.{fmt}"], cwd=d, check=True, stderr=subprocess.DEVNULL)
        cases = {}
        for fmt in ("bps", "ups", "ips"):
            d = "ips" if fmt == "ips" else "big"
            cases[f"{fmt} to script"] = (d, [convert, "-o", "out.pat", f"p.{fmt}", "TARGET.BIN"])
        for fmt in ("bps", "ups", "ips"):
            d = "ips" if fmt == "ips" else "big"
            cases[f"script to {fmt}"] = (d, [convert, "--to", fmt, "-o", f"out.{fmt}"])
        cases["cmp -l, 256 MiB"] = ("big", ["cmp", "-l", "TARGET.BIN", os.path.join(work, "big.new")])
        cases["cmp -l, 16 MiB"] = ("ips", ["cmp", "-l", "TARGET.BIN", os.path.join(work, "ips.new")])
        times = {name: [] for name in cases}
        names = list(cases)
        for r in range(args.rounds):
            for name in names[r % len(names):] + names[: r % len(names)]:
                d, cmd = cases[name]
                cwd = os.path.join(work, d)
                seconds, status = timed(cmd, cwd, os.path.join(work, "cmp.out") if name.startswith("cmp") else os.devnull)
                if status not in (0, 1) or (status != 0 and not name.startswith("cmp")):
                    sys.exit(f"WRONG: {name} exited with {status}")
                times[name].append(seconds)
        for d in ("big", "ips"):
            want = commands(os.path.join(work, d, "ZEMBRIX.PAT"))
            if commands(os.path.join(work, d, "out.pat")) != want:
                sys.exit(f"WRONG: the script made of a patch differs from zembrix-diff's on {d}")
            for fmt in ("ups", "bps") if d == "big" else ("ips",):
                if open(os.path.join(work, d, f"out.{fmt}"), "rb").read() != open(os.path.join(work, d, f"p.{fmt}"), "rb").read():
                    sys.exit(f"WRONG: the {fmt} patch differs between two runs")
        print(f"{args.size_mib} MiB file (16 MiB for IPS) with {args.changes:,} changed bytes, {args.rounds} "
              f"interleaved rounds, in {work} (median ms):")
        for name in names:
            print(f"  {name:18s} {statistics.median(times[name]) * 1000:9.1f}")
        for name in names:
            if name.startswith("cmp"):
                continue
            base = "cmp -l, 16 MiB" if "ips" in name else "cmp -l, 256 MiB"
            ratio = statistics.median(times[name]) / statistics.median(times[base])
            print(f"  {name:18s} / {base:16s} = {ratio:.3f}   (goal <= 2)")
        print("peak resident memory (KiB), with the changes and with 10 times fewer:")
        for name in names:
            if name.startswith("cmp"):
                continue
            d, cmd = cases[name]
            many = peak_kib(maxrss, cmd, os.path.join(work, d), lambda m: sys.exit("WRONG: " + m))
            few = peak_kib(maxrss, cmd, os.path.join(work, d + "-few"), lambda m: sys.exit("WRONG: " + m))
            size = pairs[d] // 1024
            print(f"  {name:18s} {many:8d} with {args.changes:,}, {few:8d} with {args.changes // 10:,}; "
                  f"the file is {size} KiB")
        print("every output checked")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(tools, ignore_errors=True)


if __name__ == "__main__":
    main()
