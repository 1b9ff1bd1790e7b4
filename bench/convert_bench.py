#!/usr/bin/env python3
"""Benchmarks of zembrix-convert: the formats against cmp -l, and VCDIFF against xdelta3 -d.

Generates the pair (seeded) in a scratch directory (default under /dev/shm), makes a script
with zembrix-diff and from it a patch of each format, then times, interleaved with `cmp -l
OLD NEW > FILE` (GNU cmp stops at the first difference when its output is /dev/null) and with
`cat FILE > /dev/null` (the file read once; the UPS and BPS conversions against it): each
patch to a script (IPS on a 16 MiB file, its offsets end at 16 MiB - 1) and the script to each
patch. Checks every output, prints medians and ratios, and the peak resident memory of each
conversion against the file's size and against the same conversion with 10 times fewer
changes (memory follows the patch and the changes, not the file).

The VCDIFF part makes two pairs from the 256 MiB file: one with the same 10,000 changed bytes
and one with 1,000 insertions of 1 to 64 bytes that shift what follows them; xdelta3 -e makes a
patch of each pair at -S none and at its default. Interleaved, it times xdelta3 -d against
zembrix-convert --apply (every patch) and against the script path (zembrix-convert to a script,
then zembrix on a fresh copy of the file; the same-size pair only), checks every file they make
against the pair's new file, and prints medians, the median of each round's ratio, and peak resident memory.

    cmake --preset release && cmake --build --preset release && python3 bench/convert_bench.py
    python3 bench/convert_bench.py --part vcdiff

The BDF part (--part bdf, or --part formats3) makes a 64 MiB pair (--bdf-mib): 10,000 changed
bytes and 1,000 insertions of 1 to 4,096 bytes, and its BDF patch as bsdiff lays one out (a
triple per stretch between insertions, the diff bytes mostly zero, the inserted bytes as extra),
its three streams compressed by libbz2 (Python's bz2) at level 9; bspatch (Debian's) checks it
first. Interleaved, it times bspatch against zembrix-convert --apply, checks both files, and
prints medians, the median of each round's ratio and peak resident memory.

    python3 bench/convert_bench.py --part bdf
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench_support import peak_kib, secondary_of, timed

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


def formats_part(args, work, maxrss, convert, diff):
    """The formats against cmp -l; leaves big.old and big.new in work for the VCDIFF part."""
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
    cases["cat, 256 MiB"] = ("big", ["cat", "TARGET.BIN"])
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
        if name.startswith(("cmp", "cat")):
            continue
        base = "cmp -l, 16 MiB" if "ips" in name else "cmp -l, 256 MiB"
        ratio = statistics.median(times[name]) / statistics.median(times[base])
        print(f"  {name:18s} / {base:16s} = {ratio:.3f}   (goal <= 2)")
    # Reading the file and its CRC-32 are most of a conversion's work: against reading it once
    # (the median of each round's ratio).
    for name in names:
        if name.startswith(("cmp", "cat")) or "ips" in name:
            continue
        ratio = statistics.median(t / c for t, c in zip(times[name], times["cat, 256 MiB"]))
        print(f"  {name:18s} / {'cat > /dev/null':16s} = {ratio:.3f}   (goal <= 1.5)")
    print("peak resident memory (KiB), with the changes and with 10 times fewer:")
    for name in names:
        if name.startswith(("cmp", "cat")):
            continue
        d, cmd = cases[name]
        many = peak_kib(maxrss, cmd, os.path.join(work, d), lambda m: sys.exit("WRONG: " + m))
        few = peak_kib(maxrss, cmd, os.path.join(work, d + "-few"), lambda m: sys.exit("WRONG: " + m))
        size = pairs[d] // 1024
        print(f"  {name:18s} {many:8d} with {args.changes:,}, {few:8d} with {args.changes // 10:,}; "
              f"the file is {size} KiB")


def make_insertions(work, name, count, rng):
    """NAME.new: big.old with `count` runs of 1 to 64 new bytes put in at random places."""
    old = open(os.path.join(work, "big.old"), "rb").read()
    places = sorted(rng.sample(range(len(old)), count))
    pieces, last = [], 0
    for at in places:
        pieces += [old[last:at], rng.randbytes(rng.randint(1, 64))]
        last = at
    pieces.append(old[last:])
    with open(os.path.join(work, f"{name}.new"), "wb") as f:
        f.write(b"".join(pieces))


def vcdiff_part(args, work, maxrss, programs):
    """xdelta3 -d against --apply and against the script path, on patches xdelta3 -e made."""
    convert, zembrix = programs["zembrix-convert"], programs["zembrix"]
    make_insertions(work, "ins", 1000, random.Random(12))
    old = os.path.join(work, "big.old")
    news = {"same size": os.path.join(work, "big.new"), "insertions": os.path.join(work, "ins.new")}
    settings = {"-S none": ["-S", "none"], "default": []}
    d = os.path.join(work, "vcdiff")
    os.mkdir(d)
    shutil.copyfile(old, os.path.join(d, "TARGET.BIN"))
    patches, cases = {}, {}
    for pair, new in news.items():
        for setting, flags in settings.items():
            patch = os.path.join(d, f"{pair.replace(' ', '-')}{flags[1] if flags else ''}.vcdiff")
            subprocess.run(["xdelta3", "-e", "-f"] + flags + ["-s", old, new, patch], check=True)
            patches[pair, setting] = patch
            key = f"{pair}, {setting}"
            cases[key, "xdelta3 -d"] = [["xdelta3", "-d", "-f", "-s", old, patch, "out.xdelta3"]]
            cases[key, "--apply"] = [[convert, "--apply", "out.apply", patch, old]]
            if pair == "same size":
                cases[key, "script path"] = [[convert, "-o", "ZEMBRIX.PAT", patch, "TARGET.BIN"], [zembrix]]

    def fresh_target():
        shutil.copyfile(old, os.path.join(d, "TARGET.BIN"))

    def remove_if_there(path):
        if os.path.exists(path):
            os.remove(path)

    def made(case):
        """The file a case made, for checking against the pair's new file."""
        return os.path.join(d, {"xdelta3 -d": "out.xdelta3", "--apply": "out.apply"}.get(case[1], "TARGET.BIN"))

    times = {case: [] for case in cases}
    names = list(cases)
    for r in range(args.rounds):
        for case in names[r % len(names):] + names[: r % len(names)]:
            # Each run makes its file anew: an old one to replace costs the time of freeing it.
            if case[1] == "script path":
                fresh_target()
            else:
                remove_if_there(made(case))
            seconds = 0.0
            for cmd in cases[case]:
                took, status = timed(cmd, d, os.devnull)
                if status != 0:
                    sys.exit(f"WRONG: {' '.join(cmd)} exited with {status}")
                seconds += took
            times[case].append(seconds)
            pair = case[0].split(",")[0]
            if not filecmp.cmp(made(case), news[pair], shallow=False):
                sys.exit(f"WRONG: {case[1]} on {case[0]} did not make the new file")
    print(f"VCDIFF: {args.size_mib} MiB file, {args.changes:,} changed bytes (same size) or 1,000 insertions "
          f"of 1 to 64 bytes, patches by xdelta3 -e; {args.rounds} interleaved rounds in {work} (median ms):")
    for (pair, setting), patch in patches.items():
        print(f"  {pair + ', ' + setting:24s} patch of {os.path.getsize(patch):,} bytes, "
              f"secondary compressor: {secondary_of(patch)}")
    for case in names:
        print(f"  {case[0]:24s} {case[1]:12s} {statistics.median(times[case]) * 1000:9.1f}")
    for case in names:
        if case[1] == "xdelta3 -d":
            continue
        # The median of each round's ratio: a round's two runs share the machine's mood.
        ratio = statistics.median(t / x for t, x in zip(times[case], times[case[0], "xdelta3 -d"]))
        print(f"  {case[0]:24s} {case[1]:12s} / xdelta3 -d = {ratio:.3f}   (goal <= 1.0)")
    print("peak resident memory (KiB; the script path's is the larger of its two programs', which are shown"
          " after it):")
    for case in names:
        if case[1] == "script path":
            fresh_target()
        peaks = [peak_kib(maxrss, cmd, d, lambda m: sys.exit("WRONG: " + m)) for cmd in cases[case]]
        line = f"  {case[0]:24s} {case[1]:12s} {max(peaks):8d}"
        if len(peaks) > 1:
            line += f" (zembrix-convert {peaks[0]}, zembrix {peaks[1]})"
        if case[1] != "xdelta3 -d":
            base = peak_kib(maxrss, cases[case[0], "xdelta3 -d"][0], d, lambda m: sys.exit("WRONG: " + m))
            line += f"   xdelta3 -d {base:8d}   (goal: at most xdelta3's)"
        print(line)


def sign_magnitude(n):
    return (abs(n) | (1 << 63 if n < 0 else 0)).to_bytes(8, "little")


def bdf_part(args, work, maxrss, convert):
    import bz2
    if not shutil.which("bspatch"):
        sys.exit("no bspatch: install Debian's bsdiff package")
    rng = random.Random(23)
    size = args.bdf_mib * MIB
    block = rng.randbytes(MIB)
    old = b"".join(block[i % 251:] + block[: i % 251] for i in range(size // MIB))
    changed = bytearray(old)
    for at in rng.sample(range(size), 10000):
        changed[at] ^= 0x5A
    cuts = sorted(rng.sample(range(1, size), 1000))
    controls, diff, extra, new = [], [], [], []
    start = 0
    for cut in cuts + [size]:
        piece = bytes(changed[start:cut])
        inserted = rng.randbytes(rng.randint(1, 4096)) if cut < size else b""
        controls.append(sign_magnitude(len(piece)) + sign_magnitude(len(inserted)) + sign_magnitude(0))
        diff.append(bytes((a - b) & 0xFF for a, b in zip(piece, old[start:cut])) if piece != old[start:cut]
                    else bytes(len(piece)))
        extra.append(inserted)
        new += [piece, inserted]
        start = cut
    now = b"".join(new)
    c, d, e = (bz2.compress(b"".join(x), 9) for x in (controls, diff, extra))
    patch = b"BSDIFF40" + sign_magnitude(len(c)) + sign_magnitude(len(d)) + sign_magnitude(len(now)) + c + d + e
    paths = {name: os.path.join(work, "bdf." + name) for name in ("old", "new", "patch")}
    for name, data in (("old", old), ("new", now), ("patch", patch)):
        with open(paths[name], "wb") as f:
            f.write(data)
    got = os.path.join(work, "bdf.got")
    cases = {"bspatch": ["bspatch", paths["old"], got, paths["patch"]],
             "zembrix-convert --apply": [convert, "--apply", got, paths["patch"], paths["old"]]}
    times = {name: [] for name in cases}
    for _ in range(args.rounds):
        for name, cmd in cases.items():
            if os.path.exists(got):
                os.remove(got)
            took, status = timed(cmd, work, os.devnull)
            if status != 0:
                sys.exit(f"WRONG: {' '.join(cmd)} exited with {status}")
            if not filecmp.cmp(got, paths["new"], shallow=False):
                sys.exit(f"WRONG: {name} did not make the new file")
            times[name].append(took)
    print(f"BDF: {args.bdf_mib} MiB file, 10,000 changed bytes and 1,000 insertions, a patch of {len(patch):,} bytes; "
          f"{args.rounds} interleaved rounds in {work} (median ms):")
    for name in cases:
        print(f"  {name:24s} {statistics.median(times[name]) * 1000:9.1f}")
    ratio = statistics.median(t / b for t, b in zip(times["zembrix-convert --apply"], times["bspatch"]))
    print(f"  zembrix-convert --apply / bspatch = {ratio:.3f}   (goal <= 1.0)")
    for name, cmd in cases.items():
        print(f"  peak resident memory of {name}: {peak_kib(maxrss, cmd, work, lambda m: sys.exit('WRONG: ' + m))} KiB")
    for path in list(paths.values()) + [got]:
        if os.path.exists(path):
            os.remove(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--changes", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--part", choices=("all", "formats", "vcdiff", "bdf", "formats3"), default="all")
    parser.add_argument("--bdf-mib", type=int, default=64)
    args = parser.parse_args()
    programs = {name: os.path.abspath(os.path.join(args.bin, name))
                for name in ("zembrix", "zembrix-convert", "zembrix-diff")}
    for program in programs.values():
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build it first")
    if args.part in ("all", "vcdiff") and not shutil.which("xdelta3"):
        sys.exit("no xdelta3: install Debian's xdelta3 package")
    work = tempfile.mkdtemp(prefix="zembrix-convert-bench-", dir=args.work)
    tools = tempfile.mkdtemp(prefix="zembrix-convert-bench-tools-")
    try:
        maxrss = os.path.join(tools, "maxrss")
        subprocess.run(["cc", "-O2", "-o", maxrss, os.path.join(HERE, "maxrss.c")], check=True)
        if args.part in ("all", "formats"):
            formats_part(args, work, maxrss, programs["zembrix-convert"], programs["zembrix-diff"])
        elif args.part == "vcdiff":
            make_pair(work, "big", args.size_mib * MIB, args.changes, random.Random(11))
        if args.part in ("all", "vcdiff"):
            vcdiff_part(args, work, maxrss, programs)
        if args.part in ("all", "bdf", "formats3"):
            bdf_part(args, work, maxrss, programs["zembrix-convert"])
        print("every output checked")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(tools, ignore_errors=True)


if __name__ == "__main__":
    main()
