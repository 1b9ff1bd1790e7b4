#!/usr/bin/env python3
"""zembrix's rule for how a target's bytes travel, against both transports it chooses between.

Three builds of zembrix run the same cases side by side, interleaved, on tmpfs and on the disk:
as built (a target is mapped only where the script's lines come densely enough in it),
release-mapped (every regular target mapped after 32 byte accesses, the old rule) and
release-pread (no mapping at all). For each case it prints the medians and the median of each
round's ratio of zembrix to the faster of the other two (goal <= 1.05). The cases are those of
bench/run.py (200,000 lines on 64 MiB; 10,000 FILENAME lines over 100 small files; 1,000 lines on
a 3 GiB sparse file and on 1 MiB; the dry run's 100,000 lines on 64 KiB and 20,000 on 64 MiB; an
empty script), 5,000 and 10,000 scattered lines on 256 MiB, and 10,000 scattered lines on
256 MiB followed by the 10,000 that turn them back, in one script. Every target is checked
after every run.

Each target is written afresh before each run and prepared in one of two states, on the disk
both in turn (on tmpfs the two are one):
  synced  written and synced (fsync): its pages in the page cache are the ones the write left,
          and on the disk a run's own sync waits only on its own writes;
  cached  written, synced, dropped from the page cache (POSIX_FADV_DONTNEED) and read back
          whole, as a file that was read before it is patched: clean pages that a read brought.

--scan runs, instead of those cases, scattered lines from 20 to 160 to each 2 MiB of a 64 MiB and
of a 256 MiB target: where a mapping starts to pay. --sweep 16,64,... runs builds of zembrix
with other thresholds for the disk beside the three (ZEMBRIX_MAP_DISK_LINES: the lines to each
2 MiB of a target they touch from which it is mapped on a disk), each in build-sweep-N:

    cmake --preset release -B build-sweep-16 -DZEMBRIX_MAP_DISK_LINES=16
    cmake --build build-sweep-16 -j2 --target zembrix

The three builds:

    cmake --preset release && cmake --build --preset release
    cmake --preset release-mapped && cmake --build --preset release-mapped
    cmake --preset release-pread && cmake --build --preset release-pread
    python3 bench/transport_bench.py
    python3 bench/transport_bench.py --disk-only --states cached --cases "256 MiB" --sweep 32,64,128
    python3 bench/transport_bench.py --disk-only --scan --written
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
STATES = ("synced", "cached")


def cases(seed, scan=False):
    """(label, maker) for each case; maker() gives (files: name -> bytes or a sparse size, script
    text, expected: name -> bytes or patches of a sparse file). Each case draws from its own
    generator, so that a case is the same whichever others run. With `scan`, the cases of
    --scan instead."""

    def one(label, size, lines, sparse=False, high=None, back=False):
        def make():
            rng = random.Random(f"{seed}:{label}")
            data = None if sparse else os.urandom(size)
            ps = make_patches(rng, lines, size, data, high)
            script = "FILENAME=TARGET.BIN\r\n" + patch_lines(ps)
            if back:
                # The same bytes again, each turned back to what it was: the file ends as it began.
                script += patch_lines([(o, b, a) for o, a, b in ps])
                return {"TARGET.BIN": data}, script, {"TARGET.BIN": data}
            if sparse:
                return {"TARGET.BIN": size}, script, {"TARGET.BIN": ps}
            now = bytearray(data)
            for o, _, b in ps:
                now[o] = b
            return {"TARGET.BIN": data}, script, {"TARGET.BIN": bytes(now)}

        return label, make

    # The dry run's cases of bench/run.py: offsets that repeat, each line's old byte the one its
    # turn finds.
    def repeating(label, size, count):
        def make():
            rng = random.Random(f"{seed}:{label}")
            data = os.urandom(size)
            now = bytearray(data)
            lines = []
            for o in (rng.randrange(size) for _ in range(count)):
                new = (now[o] + rng.randrange(1, 256)) % 256
                lines.append(f"PATCHBYTE={o:X} CHANGE {now[o]:02X} TO {new:02X}\r\n")
                now[o] = new
            return {"TARGET.BIN": data}, "FILENAME=TARGET.BIN\r\n" + "".join(lines), {"TARGET.BIN": bytes(now)}

        return label, make

    def switching():
        files, script, state = switching_script(random.Random(f"{seed}:switching"))
        return files, script, {n: bytes(b) for n, b in state.items()}

    if scan:
        # Scattered lines on a disk's targets, from thin to dense, to find where a mapping starts
        # to pay: so many to each 2 MiB of the file.
        return [one(f"{d * size // (2 * MIB):,} lines, {size // MIB} MiB ({d} to 2 MiB)", size, d * size // (2 * MIB))
                for size in (64 * MIB, 256 * MIB) for d in (20, 40, 50, 64, 80, 160)]
    return [
        one("200,000 lines, 64 MiB", 64 * MIB, 200_000),
        one("5,000 lines, 256 MiB", 256 * MIB, 5_000),
        one("10,000 lines, 256 MiB", 256 * MIB, 10_000),
        one("10,000 lines, 256 MiB, forward then back", 256 * MIB, 10_000, back=True),
        one("1,000 lines, 3 GiB sparse", 3 * GIB, 1000, sparse=True, high=2 * GIB),
        one("1,000 lines, 1 MiB", MIB, 1000),
        repeating("100,000 lines, 64 KiB", 64 * 1024, 100_000),
        repeating("20,000 lines, 64 MiB", 64 * MIB, 20_000),
        ("10,000 FILENAME lines, 100 files", switching),
        ("empty script", lambda: ({}, "", {})),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tmpfs", default="/dev/shm", help="a directory on tmpfs ('' to skip)")
    parser.add_argument("--disk", default="/var/tmp", help="a directory on a disk file system ('' to skip)")
    parser.add_argument("--disk-only", action="store_true", help="the disk alone (as --tmpfs '')")
    parser.add_argument("--states", default=",".join(STATES),
                        help="the states a target is prepared in on the disk, in turn (default: synced,cached)")
    parser.add_argument("--cases", action="append", default=[],
                        help="only the cases whose label contains this text (may be given more than once)")
    parser.add_argument("--sweep", default="",
                        help="thresholds for the disk (ZEMBRIX_MAP_DISK_LINES) whose builds in build-sweep-N "
                             "run beside the three")
    parser.add_argument("--scan", action="store_true",
                        help="instead of the cases above, 20 to 160 scattered lines to each 2 MiB of 64 MiB "
                             "and of 256 MiB")
    parser.add_argument("--written", action="store_true",
                        help="on the disk, also the median MiB that reached the disk during each build's run")
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--seed", type=int, default=20261225)
    args = parser.parse_args()
    states = [s for s in args.states.split(",") if s]
    for state in states:
        if state not in STATES:
            sys.exit(f"no state {state!r}: the states are {', '.join(STATES)}")
    builds = {"zembrix": "build-release", "mapped": "build-release-mapped", "pread": "build-release-pread"}
    sweep = [t for t in args.sweep.split(",") if t]
    for t in sweep:
        builds[f"T={t}"] = f"build-sweep-{t}"
    programs = {}
    for name, build in builds.items():
        path = os.path.join(ROOT, build, "zembrix")
        if not os.access(path, os.X_OK):
            sys.exit(f"no {path}: build it first (see the head of this file)")
        programs[name] = path
    chosen = [(label, make) for label, make in cases(args.seed, args.scan)
              if not args.cases or any(c in label for c in args.cases)]
    if not chosen:
        sys.exit("no case matches --cases")
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    places = [("disk", args.disk, s) for s in states]
    if not args.disk_only:
        places.insert(0, ("tmpfs", args.tmpfs, "synced"))
    worst = 0.0
    for label, place, state in places:
        if not place:
            continue
        work = tempfile.mkdtemp(prefix="zembrix-transport-", dir=place)
        try:
            title = label if label == "tmpfs" else f"{label}, {state}"
            print(f"=== {title}: {work}; {args.rounds} interleaved rounds (median ms; ratio: median of each round's"
                  " to the faster of mapped and pread)", flush=True)
            for case, make in chosen:
                worst = max(worst, bench(args, programs, work, state, case, *make()))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"worst zembrix / faster transport: {worst:.3f}   (goal <= 1.05)")


def disk_of(path):
    """The name in /proc/diskstats of the block device that holds `path`, or None."""
    device = os.stat(path).st_dev
    try:
        with open("/proc/diskstats") as f:
            for fields in (line.split() for line in f):
                if (int(fields[0]), int(fields[1])) == (os.major(device), os.minor(device)):
                    return fields[2]
    except OSError:
        pass
    return None


def sectors_written(disk):
    with open("/proc/diskstats") as f:
        for fields in (line.split() for line in f):
            if fields[2] == disk:
                return int(fields[9])
    return 0


def drop_and_read(path):
    """The file's clean pages dropped from the page cache, then the whole file read back."""
    with open(path, "rb", buffering=0) as f:
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        while f.read(MIB):
            pass


def order(names, r):
    """The builds' order in round r: turns of the list, then of the list reversed, so that over
    2 * len(names) rounds each build runs right after each other one as often. A run leaves the
    disk something to finish (a freed file's blocks, a journal), which a fixed turn would leave
    always to the same build: in a fixed turn of the three, the build after pread took 1.07
    times pread in two runs on 5,000 lines on 256 MiB cached, where both keep pread; among five
    builds, 0.99."""
    base = names if (r // len(names)) % 2 == 0 else names[::-1]
    k = r % len(names)
    return base[k:] + base[:k]


def bench(args, programs, work, state, case, files, script, expected):
    d = tempfile.mkdtemp(dir=work)
    with open(os.path.join(d, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write(script)

    def reset():
        for name, content in files.items():
            path = os.path.join(d, name)
            if isinstance(content, int):
                # A sparse file has no data to be cached: both states are its holes.
                if os.path.exists(path):
                    os.unlink(path)
                write_sparse(path, content)
                continue
            with open(path, "wb") as f:
                f.write(content)
                # On a disk the fresh bytes are written out now, not by the run's own sync.
                f.flush()
                os.fsync(f.fileno())
            if state == "cached":
                drop_and_read(path)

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
    # What the run itself wrote to the disk (and whatever else reached it meanwhile).
    disk = disk_of(d) if args.written else None
    written = {n: [] for n in names}
    for r in range(args.rounds):
        for name in order(names, r):
            reset()
            before = sectors_written(disk) if disk else 0
            seconds, status = run([programs[name]], d)
            if disk:
                written[name].append((sectors_written(disk) - before) * 512 / MIB)
            if status != 0:
                fail(f"{name} exited with {status} on {case}")
            check(name)
            times[name].append(seconds)
    faster = [min(m, p) for m, p in zip(times["mapped"], times["pread"])]
    ratios = {n: statistics.median(t / f for t, f in zip(times[n], faster)) for n in names if n not in ("mapped", "pread")}
    med = {n: statistics.median(times[n]) * 1000 for n in names}
    line = (f"  {case:42s} zembrix {med['zembrix']:8.2f}  mapped {med['mapped']:8.2f}  pread {med['pread']:8.2f}"
            f"   zembrix / faster {ratios['zembrix']:.3f}")
    for n in names[3:]:
        line += f"   {n} {med[n]:8.2f} ({ratios[n]:.3f})"
    if args.scan:
        line += f"   mapped / pread {statistics.median(m / p for m, p in zip(times['mapped'], times['pread'])):.3f}"
    print(line, flush=True)
    if disk:
        print(f"  {'':42s} MiB written: " + ", ".join(f"{n} {statistics.median(written[n]):.1f}" for n in names),
              flush=True)
    shutil.rmtree(d, ignore_errors=True)
    return ratios["zembrix"]


if __name__ == "__main__":
    main()
