#!/usr/bin/env python3
"""Benchmark of zembrix against two floor programs and xxd -r, and of zembrix-check (the dry
run) against zembrix, on tmpfs and on the disk.

The floors do the least work that applies the script: floor.c one pread and one pwrite per
patched byte, floor_mmap.c a load and a store through a shared mapping (msync and fsync at the
end). zembrix runs twice: as built (bytes of regular files through mappings) and built with
ZEMBRIX_MAP_FILES=OFF (every byte by pread/pwrite), which is also today's start-up and memory.

Generates its own seeded data in scratch directories, times the contenders interleaved with a
fresh target before every timed run, checks every target afterwards, and prints medians and
ratios. Exits non-zero if any contender produced a wrong file.

    cmake --preset release && cmake --build --preset release
    cmake --preset release-pread && cmake --build --preset release-pread
    python3 bench/run.py
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_support import peak_kib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1 << 20
GIB = 1 << 30


def run(cmd, cwd):
    """Runs cmd in cwd; returns (seconds, exit status)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, _ = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    return seconds, os.waitstatus_to_exitcode(status)


def fail(message):
    print("WRONG FILE: " + message, file=sys.stderr)
    sys.exit(1)


def patch_lines(patches):
    return "".join(f"PATCHBYTE={o:X} CHANGE {a:02X} TO {b:02X}\r\n" for o, a, b in patches)


def make_patches(rng, count, limit, original=None, high=None):
    offsets = rng.sample(range(limit), count)
    if high is not None:  # make sure some offsets lie above 2 GiB
        offsets[: count // 4] = rng.sample(range(high, limit), count // 4)
        offsets = list(dict.fromkeys(offsets))
    patches = []
    for o in offsets:
        old = original[o] if original is not None else 0
        patches.append((o, old, (old + rng.randrange(1, 256)) % 256))
    return patches


def switching_script(rng):
    """10,000 FILENAME lines over 100 files of 16 KiB, 3 patches each: the files, the script and
    the files as it leaves them."""
    files = {f"F{i:03d}.BIN": rng.randbytes(16384) for i in range(100)}
    state = {name: bytearray(data) for name, data in files.items()}
    lines = []
    for _ in range(10_000):
        name = rng.choice(list(files))
        lines.append(f"FILENAME={name}\r\n")
        for o in rng.sample(range(16384), 3):
            old = state[name][o]
            new = (old + rng.randrange(1, 256)) % 256
            state[name][o] = new
            lines.append(f"PATCHBYTE={o:X} CHANGE {old:02X} TO {new:02X}\r\n")
    return files, "".join(lines), state


def write_sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def check_sparse(path, patches, name):
    """Every byte is zero but the patched ones, which hold their new values."""
    want = {o: b for o, _, b in patches}
    with open(path, "rb") as f:
        fd = f.fileno()
        size = os.fstat(fd).st_size
        pos = 0
        nonzero = 0
        while pos < size:
            try:
                data = os.lseek(fd, pos, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(fd, data, os.SEEK_HOLE)
            chunk = os.pread(fd, hole - data, data)
            for i, byte in enumerate(chunk):
                if byte:
                    nonzero += 1
                    if want.get(data + i) != byte:
                        fail(f"{name}: byte at {data + i:X} is {byte:02X}")
            pos = hole
    if nonzero != len(want):
        fail(f"{name}: {nonzero} bytes changed, {len(want)} expected")


def median_ms(values):
    return statistics.median(values) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zembrix", default=os.path.join(ROOT, "build-release", "zembrix"))
    parser.add_argument("--zembrix-pread", default=os.path.join(ROOT, "build-release-pread", "zembrix"))
    parser.add_argument("--zembrix-check", default=None,
                        help="the dry run to time against zembrix (default: zembrix-check beside --zembrix)")
    parser.add_argument("--tmpfs", default="/dev/shm", help="a directory on tmpfs ('' to skip)")
    parser.add_argument("--disk", default="/var/tmp", help="a directory on a disk file system ('' to skip)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--start-runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--cpu", type=int, default=-1,
                        help="the CPU that every timed run is held to (default: the last one allowed; -2: none)")
    args = parser.parse_args()
    # One CPU for every contender: a run that migrates between cores, or meets another
    # process on its own, is the largest part of the noise between rounds.
    if args.cpu != -2 and hasattr(os, "sched_setaffinity"):
        cpu = args.cpu if args.cpu >= 0 else max(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {cpu})
        print(f"every run on CPU {cpu}")

    programs = {}
    check = args.zembrix_check or os.path.join(os.path.dirname(os.path.abspath(args.zembrix)), "zembrix-check")
    for name, path in (("zembrix", args.zembrix), ("zembrix-pread", args.zembrix_pread), ("zembrix-check", check)):
        path = os.path.abspath(path)
        if not os.access(path, os.X_OK):
            sys.exit(f"no {name} at {path}: build it first (see the head of this file)")
        programs[name] = path
    tools = tempfile.mkdtemp(prefix="zembrix-bench-tools-")
    try:
        for source in ("floor", "floor_mmap", "maxrss"):
            subprocess.run(["cc", "-O2", "-o", os.path.join(tools, source), os.path.join(HERE, source + ".c")],
                           check=True)
        for label, place in (("tmpfs", args.tmpfs), ("disk", args.disk)):
            if not place:
                continue
            work = tempfile.mkdtemp(prefix="zembrix-bench-", dir=place)
            try:
                bench(args, programs, tools, label, work)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(tools, ignore_errors=True)


def timed_rounds(contenders, rounds, directory, reset, check):
    """Runs every contender once a round, in a rotating order, after reset(); check(name) after
    each run. Returns the times per contender."""
    times = {name: [] for name in contenders}
    names = list(contenders)
    for r in range(rounds):
        for name in names[r % len(names):] + names[: r % len(names)]:
            reset()
            seconds, status = run(contenders[name], directory)
            if status != 0:
                fail(f"{name} exited with {status} in {directory}")
            check(name)
            times[name].append(seconds)
    return times


def bench(args, programs, tools, label, work):
    rng = random.Random(args.seed)
    floor = os.path.join(tools, "floor")
    floor_mmap = os.path.join(tools, "floor_mmap")
    maxrss = os.path.join(tools, "maxrss")
    have_xxd = shutil.which("xxd") is not None
    print(f"=== {label}: {work}")

    # The 64 MiB target and its 200,000 patches.
    main_dir = os.path.join(work, "main")
    os.mkdir(main_dir)
    original = rng.randbytes(64 * MIB)
    patches = make_patches(rng, args.lines, len(original), original)
    expected = bytearray(original)
    for o, _, b in patches:
        expected[o] = b
    expected = bytes(expected)
    with open(os.path.join(main_dir, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write("FILENAME=TARGET.BIN\r\n" + patch_lines(patches))
    with open(os.path.join(main_dir, "patch.hex"), "w") as f:
        f.write("".join(f"{o:08x}: {b:02x}\n" for o, _, b in patches))
    target = os.path.join(main_dir, "TARGET.BIN")

    contenders = {"zembrix": [programs["zembrix"]], "zembrix-pread": [programs["zembrix-pread"]],
                  "floor-mmap": [floor_mmap], "floor": [floor], "zembrix-check": [programs["zembrix-check"]]}
    if have_xxd:
        contenders["xxd -r"] = ["xxd", "-r", "patch.hex", "TARGET.BIN"]

    def reset_main():
        with open(target, "wb") as f:
            f.write(original)

    def check_main(name):
        with open(target, "rb") as f:
            # The dry run changes nothing.
            if f.read() != (original if name == "zembrix-check" else expected):
                fail(f"{name} on the 64 MiB target")

    times = timed_rounds(contenders, args.rounds, main_dir, reset_main, check_main)
    print(f"{args.lines:,} PATCHBYTE lines on a 64 MiB target, {args.rounds} interleaved rounds (median ms):")
    for name in contenders:
        print(f"  {name:14s} {median_ms(times[name]):9.2f}")
    z = statistics.median(times["zembrix"])
    print(f"  zembrix / floor-mmap = {z / statistics.median(times['floor-mmap']):.3f}   (goal <= 1.5)")
    print(f"  zembrix / floor      = {z / statistics.median(times['floor']):.3f}")
    print(f"  zembrix-pread / floor = {statistics.median(times['zembrix-pread']) / statistics.median(times['floor']):.3f}")
    if have_xxd:
        print(f"  zembrix / xxd -r     = {z / statistics.median(times['xxd -r']):.3f}")
    dry_runs = [("200,000 lines, 64 MiB", statistics.median(times["zembrix-check"]) / z)]

    # Peak resident memory: the program's own, and with the pages of the mapped target.
    short_dir = os.path.join(work, "short")
    os.mkdir(short_dir)
    with open(os.path.join(short_dir, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write("FILENAME=TARGET.BIN\r\n" + patch_lines(patches[: args.lines // 100]))
    peaks = {}
    for name in ("zembrix", "zembrix-pread"):
        for d in (main_dir, short_dir):
            peak = 0
            for _ in range(3):
                with open(os.path.join(d, "TARGET.BIN"), "wb") as f:
                    f.write(original)
                peak = max(peak, peak_kib(maxrss, [programs[name]], d, fail))
            peaks[(name, d)] = peak
    check_main("zembrix-pread, memory run")
    for name in ("zembrix-pread", "zembrix"):
        full, short = peaks[(name, main_dir)], peaks[(name, short_dir)]
        print(f"  peak resident, {name}: {full} KiB for {args.lines:,} lines, {short} KiB for "
              f"{args.lines // 100:,} lines; ratio {full / short:.3f}"
              + ("   (goal <= 1.1)" if name == "zembrix-pread" else "   (the target's pages count)"))

    # A script that switches targets often: 10,000 FILENAME lines over 100 small files.
    switch_dir = os.path.join(work, "switch")
    os.mkdir(switch_dir)
    files, script, state = switching_script(rng)
    with open(os.path.join(switch_dir, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write(script)

    def reset_switch():
        for name, data in files.items():
            with open(os.path.join(switch_dir, name), "wb") as f:
                f.write(data)

    def check_switch(name):
        for file, data in (files if name == "zembrix-check" else state).items():
            with open(os.path.join(switch_dir, file), "rb") as f:
                if f.read() != data:
                    fail(f"{name} on {file} of the switching script")

    switch = {n: contenders[n] for n in ("zembrix", "zembrix-pread", "floor", "zembrix-check")}
    stimes = timed_rounds(switch, max(3, args.rounds // 2), switch_dir, reset_switch, check_switch)
    print("10,000 FILENAME lines over 100 files of 16 KiB, 3 patches each (median ms):")
    for name in switch:
        print(f"  {name:14s} {median_ms(stimes[name]):9.2f}")
    # The same opens: the pread build probes, opens and reports each FILENAME as zembrix does;
    # the floor opens once and writes nothing, which no patcher that probes can match.
    print(f"  zembrix / zembrix-pread = {statistics.median(stimes['zembrix']) / statistics.median(stimes['zembrix-pread']):.3f}"
          "   (goal <= 1.2: the same opens)")
    print(f"  zembrix / floor         = {statistics.median(stimes['zembrix']) / statistics.median(stimes['floor']):.3f}"
          "   (the floor opens once per FILENAME and writes no line)")
    dry_runs.append(("10,000 FILENAME lines", statistics.median(stimes["zembrix-check"]) / statistics.median(stimes["zembrix"])))

    # The 3 GiB sparse target against a 1 MiB one, 1,000 patches each.
    sparse = {}
    for name, size, high in (("3 GiB sparse", 3 * GIB, 2 * GIB), ("1 MiB", MIB, None)):
        d = os.path.join(work, name.replace(" ", "-"))
        os.mkdir(d)
        ps = make_patches(rng, 1000, size, None, high)
        with open(os.path.join(d, "ZEMBRIX.PAT"), "w", newline="") as f:
            f.write("FILENAME=TARGET.BIN\r\n" + patch_lines(ps))
        sparse[name] = (d, size, ps)
    sparse_times = {}
    for name, (d, size, ps) in sparse.items():
        path = os.path.join(d, "TARGET.BIN")

        def reset_sparse(path=path, size=size):
            if os.path.exists(path):
                os.unlink(path)
            write_sparse(path, size)

        def check_sparse_run(who, path=path, ps=ps, name=name):
            check_sparse(path, [] if who == "zembrix-check" else ps, f"{who} on the {name} target")

        sparse_times[name] = timed_rounds({n: contenders[n] for n in ("zembrix", "floor-mmap", "floor", "zembrix-check")},
                                          args.rounds, d, reset_sparse, check_sparse_run)
        os.unlink(path)
    print("1,000 PATCHBYTE lines, 3 GiB sparse target against a 1 MiB target (median ms):")
    for name in sparse:
        print(f"  {name:13s}" + "".join(f"   {who} {median_ms(sparse_times[name][who]):8.2f}"
                                         for who in ("zembrix", "floor-mmap", "floor")))

    def big_small(who):
        return (statistics.median(sparse_times["3 GiB sparse"][who])
                / statistics.median(sparse_times["1 MiB"][who]))

    for name in sparse:
        dry_runs.append((f"1,000 lines, {name}", statistics.median(sparse_times[name]["zembrix-check"])
                         / statistics.median(sparse_times[name]["zembrix"])))
    zr, mr, fr = big_small("zembrix"), big_small("floor-mmap"), big_small("floor")
    print(f"  big/small: zembrix {zr:.3f}, floor-mmap {mr:.3f}, floor {fr:.3f}")
    print(f"  zembrix / floor-mmap = {zr / mr:.3f}   (goal <= 1.15)")
    print(f"  zembrix / floor      = {zr / fr:.3f}   (a mapped small target is cheaper than a pread one)")

    # The dry run's own cases: many lines on a small target, fewer on a large one.
    for lines, size, label in ((100_000, 64 * 1024, "100,000 lines, 64 KiB"), (20_000, 64 * MIB, "20,000 lines, 64 MiB")):
        d = os.path.join(work, f"dry-{lines}")
        os.mkdir(d)
        data = rng.randbytes(size)
        ps = [(o, data[o], (data[o] + rng.randrange(1, 256)) % 256) for o in (rng.randrange(size) for _ in range(lines))]
        # Old values that match: every line reads the byte as it is when its turn comes.
        now = bytearray(data)
        script = []
        for o, _, b in ps:
            script.append(f"PATCHBYTE={o:X} CHANGE {now[o]:02X} TO {b:02X}\r\n")
            now[o] = b
        with open(os.path.join(d, "ZEMBRIX.PAT"), "w", newline="") as f:
            f.write("FILENAME=TARGET.BIN\r\n" + "".join(script))
        path = os.path.join(d, "TARGET.BIN")

        def reset_dry(path=path, data=data):
            with open(path, "wb") as f:
                f.write(data)

        def check_dry(who, path=path, data=data, now=now, label=label):
            with open(path, "rb") as f:
                if f.read() != (data if who == "zembrix-check" else bytes(now)):
                    fail(f"{who} on {label}")

        t = timed_rounds({n: contenders[n] for n in ("zembrix", "zembrix-check")}, args.rounds, d, reset_dry, check_dry)
        print(f"{label} (median ms): zembrix {median_ms(t['zembrix']):.2f}, zembrix-check {median_ms(t['zembrix-check']):.2f}")
        dry_runs.append((label, statistics.median(t["zembrix-check"]) / statistics.median(t["zembrix"])))

    # Start-up: an empty script, against the same program without mappings.
    empty_dir = os.path.join(work, "empty")
    os.mkdir(empty_dir)
    open(os.path.join(empty_dir, "ZEMBRIX.PAT"), "w").close()
    start = {"zembrix": [], "zembrix-pread": [], "zembrix-check": []}
    order = ["zembrix", "zembrix-pread", "zembrix-check"]
    for i in range(args.start_runs):
        for name in order[i % 3:] + order[: i % 3]:
            seconds, status = run(contenders[name], empty_dir)
            if status != 0:
                fail(f"{name} exited with {status} on the empty script")
            start[name].append(seconds)
    zs = median_ms(start["zembrix"])
    ps_ = median_ms(start["zembrix-pread"])
    print(f"empty script, {args.start_runs} runs each (median ms): zembrix {zs:.3f}, zembrix-pread {ps_:.3f}; "
          f"ratio {zs / ps_:.3f}   (goal <= 1.1)")
    dry_runs.append(("empty script", statistics.median(start["zembrix-check"]) / statistics.median(start["zembrix"])))
    print("zembrix-check / zembrix, each case (goal <= 1.2):")
    for label, ratio in dry_runs:
        print(f"  {label:32s} {ratio:.3f}")
    print("all files checked: every contender produced the expected bytes")
    print()


if __name__ == "__main__":
    main()
