#!/usr/bin/env python3
"""The program's MD5 and SHA-1 beside md5sum and sha1sum, on a file of 1 GiB (of random bytes)
on tmpfs: each round runs every contender once, in a new order; it prints each one's median
time and speed, and the median of each round's ratio of the program's time to the tool's
(goal <= 1). Every digest is checked against the tool's.

    cmake --preset release && cmake --build --preset release
    python3 bench/hash_bench.py [--rounds 7] [--mib 1024] [--build build-release]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd):
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return time.perf_counter() - start, out.split()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-release"))
    args = parser.parse_args()
    program = os.path.join(args.build, "hash_bench")
    if not os.path.exists(program):
        sys.exit(f"{program} is not built: cmake --preset release && cmake --build --preset release")
    with tempfile.TemporaryDirectory(dir="/dev/shm") as tmp:
        path = os.path.join(tmp, "file")
        rng = random.Random(1)
        with open(path, "wb") as out:
            for _ in range(args.mib):
                out.write(rng.randbytes(1 << 20))
        contenders = {
            "zembrix MD5": [program, "md5", path],
            "md5sum": ["md5sum", path],
            "zembrix SHA-1": [program, "sha1", path],
            "zembrix SHA-1 (portable)": [program, "sha1-portable", path],
            "sha1sum": ["sha1sum", path],
        }
        times = {name: [] for name in contenders}
        ratios = {"MD5": [], "SHA-1": [], "SHA-1 (portable)": []}
        for round_number in range(args.rounds):
            order = list(contenders)
            random.Random(round_number).shuffle(order)
            took = {}
            digests = {}
            for name in order:
                took[name], digests[name] = timed(contenders[name])
                times[name].append(took[name])
            if digests["zembrix MD5"] != digests["md5sum"]:
                sys.exit("MD5 differs from md5sum's")
            if not digests["zembrix SHA-1"] == digests["zembrix SHA-1 (portable)"] == digests["sha1sum"]:
                sys.exit("SHA-1 differs from sha1sum's")
            ratios["MD5"].append(took["zembrix MD5"] / took["md5sum"])
            ratios["SHA-1"].append(took["zembrix SHA-1"] / took["sha1sum"])
            ratios["SHA-1 (portable)"].append(took["zembrix SHA-1 (portable)"] / took["sha1sum"])
    print(f"{args.mib} MiB on tmpfs, {args.rounds} rounds, medians")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"  {name:26} {median:7.3f} s  {args.mib / 1024 / median:6.2f} GiB/s")
    for name, values in ratios.items():
        print(f"  ratio {name:20} {statistics.median(values):6.3f}  (program / tool; goal <= 1)")


if __name__ == "__main__":
    main()
