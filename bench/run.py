#!/usr/bin/env python3
"""Benchmark of zembrix against the floor program and xxd -r.

Generates its own seeded data in a scratch directory (default under /dev/shm, where fsync costs
nothing and the figures are stable), times the contenders interleaved with a fresh target
before every timed run, checks every target afterwards, and prints medians and ratios.
Exits non-zero if any contender produced a wrong file.

    cmake --preset release && cmake --build --preset release && python3 bench/run.py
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


def peak_kib(maxrss, cmd, cwd):
    """Peak resident memory of cmd, measured by a small launcher (a child of this large Python
    process would inherit its high-water mark)."""
    proc = subprocess.run([maxrss] + cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        fail(f"{cmd[0]} exited with {proc.returncode} while its memory was measured")
    return int(proc.stderr.strip().splitlines()[-1])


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
    parser.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--start-runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=20261222)
    args = parser.parse_args()

    zembrix = os.path.abspath(args.zembrix)
    if not os.access(zembrix, os.X_OK):
        sys.exit(f"no zembrix at {zembrix}: build it first (cmake --preset release && cmake --build --preset release)")
    work = tempfile.mkdtemp(prefix="zembrix-bench-", dir=args.work)
    try:
        bench(args, zembrix, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def bench(args, zembrix, work):
    rng = random.Random(args.seed)
    floor = os.path.join(work, "floor")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c")], check=True)
    maxrss = os.path.join(work, "maxrss")
    subprocess.run(["cc", "-O2", "-o", maxrss, os.path.join(HERE, "maxrss.c")], check=True)
    have_xxd = shutil.which("xxd") is not None
    print(f"work directory: {work} ({'tmpfs' if work.startswith('/dev/shm') else 'disk'})")
    print(f"zembrix: {zembrix}")

    # The 64 MiB target and its 200,000 patches.
    main_dir = os.path.join(work, "main")
    os.mkdir(main_dir)
    original = rng.randbytes(64 * MIB)
    patches = make_patches(rng, args.lines, len(original), original)
    expected = bytearray(original)
    for o, _, b in patches:
        expected[o] = b
    expected = bytes(expected)
    script = "FILENAME=TARGET.BIN\r\n" + patch_lines(patches)
    with open(os.path.join(main_dir, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write(script)
    with open(os.path.join(main_dir, "patch.hex"), "w") as f:
        f.write("".join(f"{o:08x}: {b:02x}\n" for o, _, b in patches))
    target = os.path.join(main_dir, "TARGET.BIN")

    contenders = {"zembrix": [zembrix], "floor": [floor]}
    if have_xxd:
        contenders["xxd -r"] = ["xxd", "-r", "patch.hex", "TARGET.BIN"]
    times = {name: [] for name in contenders}
    peak_full = 0
    names = list(contenders)
    for r in range(args.rounds):
        for name in names[r % len(names):] + names[: r % len(names)]:
            with open(target, "wb") as f:
                f.write(original)
            seconds, status = run(contenders[name], main_dir)
            if status != 0:
                fail(f"{name} exited with {status}")
            with open(target, "rb") as f:
                if f.read() != expected:
                    fail(f"{name} on the 64 MiB target")
            times[name].append(seconds)

    # Peak memory for the full script and for one 1/100 as long.
    short_dir = os.path.join(work, "short")
    os.mkdir(short_dir)
    with open(os.path.join(short_dir, "ZEMBRIX.PAT"), "w", newline="") as f:
        f.write("FILENAME=TARGET.BIN\r\n" + patch_lines(patches[: args.lines // 100]))
    peak_full = peak_short = 0
    for _ in range(3):
        for d in (main_dir, short_dir):
            with open(os.path.join(d, "TARGET.BIN"), "wb") as f:
                f.write(original)
        peak_full = max(peak_full, peak_kib(maxrss, [zembrix], main_dir))
        peak_short = max(peak_short, peak_kib(maxrss, [zembrix], short_dir))
    with open(target, "rb") as f:
        if f.read() != expected:
            fail("zembrix on the 64 MiB target, memory run")

    # The 3 GiB sparse target against a 1 MiB one, 1,000 patches each.
    sparse = {}
    for label, size, high in (("3 GiB sparse", 3 * GIB, 2 * GIB), ("1 MiB", MIB, None)):
        d = os.path.join(work, label.split()[0] + "-" + label.split()[1])
        os.mkdir(d)
        ps = make_patches(rng, 1000, size, None, high)
        with open(os.path.join(d, "ZEMBRIX.PAT"), "w", newline="") as f:
            f.write("FILENAME=TARGET.BIN\r\n" + patch_lines(ps))
        sparse[label] = (d, size, ps)
    sparse_times = {(label, name): [] for label in sparse for name in ("zembrix", "floor")}
    for r in range(args.rounds):
        for label, (d, size, ps) in sparse.items():
            for name in (("zembrix", "floor") if r % 2 == 0 else ("floor", "zembrix")):
                path = os.path.join(d, "TARGET.BIN")
                if os.path.exists(path):
                    os.unlink(path)
                write_sparse(path, size)
                seconds, status = run(contenders[name], d)
                if status != 0:
                    fail(f"{name} exited with {status} on the {label} target")
                check_sparse(path, ps, f"{name} on the {label} target")
                sparse_times[(label, name)].append(seconds)
        for label, (d, _, _) in sparse.items():
            os.unlink(os.path.join(d, "TARGET.BIN"))

    # Start-up: an empty script.
    empty_dir = os.path.join(work, "empty")
    os.mkdir(empty_dir)
    open(os.path.join(empty_dir, "ZEMBRIX.PAT"), "w").close()
    start = {"zembrix": [], "floor": []}
    for i in range(args.start_runs):
        for name in (("zembrix", "floor") if i % 2 == 0 else ("floor", "zembrix")):
            seconds, status = run(contenders[name], empty_dir)
            if status != 0:
                fail(f"{name} exited with {status} on the empty script")
            start[name].append(seconds)

    print()
    print(f"{args.lines:,} PATCHBYTE lines on a 64 MiB target, {args.rounds} interleaved rounds (median ms):")
    for name in names:
        print(f"  {name:10s} {median_ms(times[name]):9.2f}")
    ratio_floor = statistics.median(times["zembrix"]) / statistics.median(times["floor"])
    print(f"  zembrix / floor = {ratio_floor:.3f}   (goal <= 1.15)")
    if have_xxd:
        print(f"  zembrix / xxd   = {statistics.median(times['zembrix']) / statistics.median(times['xxd -r']):.3f}")
    print()
    print("1,000 PATCHBYTE lines, 3 GiB sparse target against a 1 MiB target (median ms):")
    for label in sparse:
        print(f"  {label:13s} zembrix {median_ms(sparse_times[(label, 'zembrix')]):8.2f}"
              f"   floor {median_ms(sparse_times[(label, 'floor')]):8.2f}")
    zr = statistics.median(sparse_times[("3 GiB sparse", "zembrix")]) / statistics.median(sparse_times[("1 MiB", "zembrix")])
    fr = statistics.median(sparse_times[("3 GiB sparse", "floor")]) / statistics.median(sparse_times[("1 MiB", "floor")])
    print(f"  big/small: zembrix {zr:.3f}, floor {fr:.3f}; zembrix / floor = {zr / fr:.3f}   (goal <= 1.15)")
    print()
    print(f"peak resident memory of zembrix: {peak_full} KiB for {args.lines:,} lines, "
          f"{peak_short} KiB for {args.lines // 100:,} lines; ratio {peak_full / peak_short:.3f}   (goal <= 1.1)")
    print()
    zs = median_ms(start["zembrix"])
    fs = median_ms(start["floor"])
    print(f"empty script, {args.start_runs} runs each (median ms): zembrix {zs:.3f}, floor {fs:.3f}; "
          f"ratio {zs / fs:.3f}   (goal <= 1.3)")
    print()
    print("all files checked: every contender produced the expected bytes")


if __name__ == "__main__":
    main()
