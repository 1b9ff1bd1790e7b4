#!/usr/bin/env python3
"""zembrix's rule for how a target's bytes travel, against both transports it chooses between.

Three builds of zembrix run the same cases side by side, interleaved, on tmpfs and on the disk:
as built (a target is mapped only where the script's lines come densely enough in it),
release-mapped (every regular target mapped after 32 byte accesses, the old rule) and
release-pread (no mapping at all). For each case it prints the medians and the median of each
round's ratio of zembrix to the faster of the other two (goal <= 1.05). Each target is written
afresh and synced before each run, so that on the disk a run's own sync waits only on its own
writes. The cases are those of
bench/run.py (200,000 lines on 64 MiB; 10,000 FILENAME lines over 100 small files; 1,000 lines on
a 3 GiB sparse file and on 1 MiB; the dry run's 100,000 lines on 64 KiB and 20,000 on 64 MiB; an
empty script) and 10,000 scattered lines on 256 MiB. Every target is checked after every run.

    cmake --preset release && cmake --build --preset release
    cmake --preset release-mapped && cmake --build --preset release-mapped
    cmake --preset release-pread && cmake --build --preset release-pread
    python3 bench/transport_bench.py
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile

from run import GIB, MIB, check_sparse, fail, make_patches, patch_lines, run, switching_script, write_sparse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def cases(rng):
    """(label, files: name -> bytes or a sparse size, script text, expected: name -> bytes or
    patches of a sparse file)."""
    out = []

    def one(label, size, lines, sparse=False, high=None):
        data = None if sparse else os.urandom(size)
        ps = make_patches(rng, lines, size, data, high)
        script = "FILENAME=TARGET.BIN\r\n" + patch_lines(ps)
        if sparse:
            out.append((label, {"TARGET.BIN": size}, script, {"TARGET.BIN": ps}))
        else:
            now = bytearray(data)
            for o, _, b in ps:
                now[o] = b
            out.append((label, {"TARGET.BIN": data}, script, {"TARGET.BIN": bytes(now)}))

    one("200,000 lines, 64 MiB", 64 * MIB, 200_000)
    one("10,000 lines, 256 MiB", 256 * MIB, 10_000)
    one("1,000 lines, 3 GiB sparse", 3 * GIB, 1000, sparse=True, high=2 * GIB)
    one("1,000 lines, 1 MiB", MIB, 1000)
    # The dry run's cases of bench/run.py: offsets that repeat, each line's old byte the one its
    # turn finds.
    for label, size, count in (("100,000 lines, 64 KiB", 64 * 1024, 100_000), ("20,000 lines, 64 MiB", 64 * MIB, 20_000)):
        data = os.urandom(size)
        now = bytearray(data)
        lines = []
        for o in (rng.randrange(size) for _ in range(count)):
            new = (now[o] + rng.randrange(1, 256)) % 256
            lines.append(f"PATCHBYTE={o:X} CHANGE {now[o]:02X} TO {new:02X}\r\n")
            now[o] = new
        out.append((label, {"TARGET.BIN": data}, "FILENAME=TARGET.BIN\r\n" + "".join(lines), {"TARGET.BIN": bytes(now)}))
    files, script, state = switching_script(rng)
    out.append(("10,000 FILENAME lines, 100 files", files, script, {n: bytes(b) for n, b in state.items()}))
    out.append(("empty script", {}, "", {}))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tmpfs", default="/dev/shm", help="a directory on tmpfs ('' to skip)")
    parser.add_argument("--disk", default="/var/tmp", help="a directory on a disk file system ('' to skip)")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--seed", type=int, default=20261225)
    args = parser.parse_args()
    builds = {"zembrix": "build-release", "mapped": "build-release-mapped", "pread": "build-release-pread"}
    programs = {}
    for name, build in builds.items():
        path = os.path.join(ROOT, build, "zembrix")
        if not os.access(path, os.X_OK):
            sys.exit(f"no {path}: build it first (see the head of this file)")
        programs[name] = path
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    worst = 0.0
    for label, place in (("tmpfs", args.tmpfs), ("disk", args.disk)):
        if not place:
            continue
        work = tempfile.mkdtemp(prefix="zembrix-transport-", dir=place)
        try:
            print(f"=== {label}: {work}; {args.rounds} interleaved rounds (median ms; ratio: median of each round's)")
            for case, files, script, expected in cases(random.Random(args.seed)):
                worst = max(worst, bench(args, programs, work, case, files, script, expected))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"worst zembrix / faster transport: {worst:.3f}   (goal <= 1.05)")


def bench(args, programs, work, case, files, script, expected):
    d = tempfile.mkdtemp(dir=work)
    with open(os.path.join(d, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write(script)

    def reset():
        for name, content in files.items():
            path = os.path.join(d, name)
            if isinstance(content, int):
                if os.path.exists(path):
                    os.unlink(path)
                write_sparse(path, content)
            else:
                with open(path, "wb") as f:
                    f.write(content)
                    # On a disk the fresh bytes are written out now, not by the run's own sync.
                    f.flush()
                    os.fsync(f.fileno())

    def check(who):
        for name, want in expected.items():
            path = os.path.join(d, name)
            if isinstance(files[name], int):
                check_sparse(path, want, f"{who}, {case}")
            else:
                with open(path, "rb") as f:
                    if f.read() != want:
                        fail(f"{who}, {case}: {name}")

    names = list(programs)
    times = {n: [] for n in names}
    for r in range(args.rounds):
        for name in names[r % len(names):] + names[: r % len(names)]:
            reset()
            seconds, status = run([programs[name]], d)
            if status != 0:
                fail(f"{name} exited with {status} on {case}")
            check(name)
            times[name].append(seconds)
    ratio = statistics.median(z / min(m, p) for z, m, p in zip(times["zembrix"], times["mapped"], times["pread"]))
    med = {n: statistics.median(times[n]) * 1000 for n in names}
    print(f"  {case:34s} zembrix {med['zembrix']:8.2f}  mapped {med['mapped']:8.2f}  pread {med['pread']:8.2f}"
          f"   zembrix / faster {ratio:.3f}")
    shutil.rmtree(d, ignore_errors=True)
    return ratio


if __name__ == "__main__":
    main()
