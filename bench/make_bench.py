#!/usr/bin/env python3
"""Benchmark of making patches: zembrix-diff --to against xdelta3 -e -9 and bsdiff, side by side.

Makes its pairs of files itself, once, in a scratch directory (/dev/shm where there is room),
every byte taken from real files: the largest libraries under /usr/lib (OLD's slices from the
first ones, the data a NEW adds from the ones after them), text from /usr/share/common-licenses,
tars of this repository at two commits, and an executable of this project built two ways. The
edits are drawn with a fixed seed, so a machine makes the same pairs every run.

  A  4 MiB: 600 edits of 1 to 16 bytes, a 64 KiB block rewritten as text, a 128 KiB block moved
     elsewhere, 512 KiB appended (half copied from elsewhere in OLD, half new data)
  C  8 MiB: 1 KiB of new data inserted in each MiB, 200 edits
  D  64 MiB: 1 MiB of new data inserted in the middle, 1,000 edits
  E  16 MiB, the same size: 10,000 scattered single bytes changed
  T  git archive --format=tar of this repository at an older commit, against a newer one
  B  zembrix-convert of build/ (RelWithDebInfo) against build-release/'s (Release, IPO), both
     stripped; the benchmark builds neither, and leaves the pair out where one is missing

Each tool makes a patch of each pair in every round, interleaved (the tools' order turns each
round); each patch is applied back and compared with NEW, every round, and a patch's size counts
only where every program that applies it gives NEW byte for byte:

  xdelta3 -e -9 -f -s OLD NEW PATCH       applied by xdelta3 -d -f -s OLD PATCH OUT
  bsdiff OLD NEW PATCH                    applied by bspatch OLD OUT PATCH
  zembrix-diff --to FORMAT [-1 ... -9] -o PATCH OLD NEW, for FORMAT in bps, ups, ips, vcdiff
                                          applied by zembrix-convert --apply OUT PATCH OLD,
                                          and a VCDIFF also by xdelta3 -d

zembrix-diff takes part where its --help names --to; otherwise each of its rows says it is not
measured, and the peers run alone. For each pair and tool the table gives the patch's bytes, the
median seconds of making it, its CPU seconds (user and system), the maker's peak resident memory
(bench/maxrss.c, compiled here) in KiB and in bytes per byte of OLD and NEW together, the size's
ratio to xdelta3's and the median of each round's time ratio to xdelta3's in the same round;
then the median seconds of applying each patch, and whether each of zembrix's goals is met.

--huge makes instead one pair of 4 GiB (sparse: 1 MiB of real data in each 32 MiB; NEW with
1,000 edits and 1 MiB of new data inserted in the middle), in the temporary directory rather than
on tmpfs, and reports zembrix's patches of it and the maker's peak memory, with xdelta3's for
reference where it finishes; one round by default. --small scales every pair down 16 times, for
a quick check. A run that takes longer than --timeout or holds more than --memory-limit (half
the memory available, by default) is stopped, and its tool reported as not measured.

    apt-get install -y xdelta3 bsdiff
    cmake --preset release && cmake --build --preset release
    cmake --build --preset default      # build/zembrix-convert for the pair B
    python3 bench/make_bench.py
    python3 bench/make_bench.py --small
    python3 bench/make_bench.py --tools xdelta3,bsdiff          # the peers alone
    python3 bench/make_bench.py --pairs A,T --levels default,1,9
    python3 bench/make_bench.py --huge
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from bench_support import secondary_of

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KIB = 1 << 10
MIB = 1 << 20
GIB = 1 << 30
PAIRS = "ACDETB"
FORMATS = ("bps", "ups", "ips", "vcdiff")
SECONDARIES = ("lzma", "none", "djw")
# The commits of the pair T: fixed, so that the pair stays the same as the branch moves on.
TAR_COMMITS = "63fe746,0c17c61"
# How much larger than xdelta3's patch zembrix's BPS (which has no compression of its own) may be
# on each pair, before the 0.97 the goal asks beyond it, and how many times xdelta3's time its
# maker may take at its default level (at most 2 in any case). B has neither: it is reported.
SIZE_FACTOR = {"A": 1.47, "C": 1.50, "D": 1.75, "E": 0.92, "T": 1.16}
TIME_FACTOR = {"A": 1.5, "C": 7.1, "D": 14.9, "E": 9.6, "T": 0.61}
PEAK_PER_BYTE = 5.0
XDELTA3 = "xdelta3 -e -9"


# The real data: the largest libraries, read as one stream of their bytes.


def library_files():
    """(path, size) of the shared and static libraries under /usr/lib of 1 MiB or more, each file
    once (by inode, and by content where two have the same size), largest first."""
    seen, by_size = set(), {}
    for top, dirs, names in os.walk("/usr/lib"):
        dirs.sort()
        for name in names:
            if not re.search(r"\.so(\.[0-9.]+)?$|\.a$", name):
                continue
            path = os.path.join(top, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(st.st_mode) or st.st_size < MIB or (st.st_dev, st.st_ino) in seen:
                continue
            seen.add((st.st_dev, st.st_ino))
            by_size.setdefault(st.st_size, []).append(path)
    for size in sorted(by_size, reverse=True):
        paths = sorted(by_size[size])
        if len(paths) > 1:
            kept = {}
            for path in paths:
                kept.setdefault(digest_of(path), path)
            paths = sorted(kept.values())
        for path in paths:
            yield path, size


def digest_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MIB):
            h.update(chunk)
    return h.digest()


def corpus_of(old_need, fresh_need):
    """The stream: the largest libraries, the first ones (at least old_need bytes) for OLD's
    slices, the next ones (at least fresh_need bytes) for the data a NEW adds."""
    files, total, old_end = [], 0, None
    for path, size in library_files():
        if not os.access(path, os.R_OK):
            continue
        files.append((path, size))
        total += size
        if old_end is None and total >= old_need:
            old_end = total
        elif old_end is not None and total - old_end >= fresh_need:
            return {"files": files, "old_end": old_end, "end": total}
    sys.exit(f"too few libraries under /usr/lib: {total:,} bytes, {old_need + fresh_need:,} needed")


def read_stream(corpus, offset, n):
    """n bytes of the stream from offset."""
    out, start = [], 0
    for path, size in corpus["files"]:
        if n and offset < start + size:
            with open(path, "rb") as f:
                f.seek(offset - start)
                piece = f.read(min(n, start + size - offset))
            out.append(piece)
            offset += len(piece)
            n -= len(piece)
        start += size
    return b"".join(out)


def old_slice(corpus, rng, size):
    """A slice of the stream's part for OLD, at a place of the generator's."""
    return read_stream(corpus, rng.randrange(corpus["old_end"] - size + 1), size)


def fresh_reader(corpus, rng):
    """A function that hands out the next n bytes of the stream's part for new data, from a place
    of the generator's in its first half (a library's first bytes are its headers and symbol
    tables, unlike the rest of it)."""
    place = [corpus["old_end"] + rng.randrange((corpus["end"] - corpus["old_end"]) // 2)]

    def take(n):
        data = read_stream(corpus, place[0], n)
        place[0] += n
        return data

    return take


def text_of(need):
    """At least `need` bytes of text: the licence texts, then the packages' copyright files, each
    file once; (text, the directory or files it came from)."""
    seen, parts, total = set(), [], 0
    sources = [("/usr/share/common-licenses", sorted(os.listdir("/usr/share/common-licenses"))
                if os.path.isdir("/usr/share/common-licenses") else [])]
    if os.path.isdir("/usr/share/doc"):
        sources.append(("/usr/share/doc", [os.path.join(d, "copyright") for d in sorted(os.listdir("/usr/share/doc"))]))
    used = []
    for top, names in sources:
        for name in names:
            path = os.path.realpath(os.path.join(top, name))
            if path in seen or not os.path.isfile(path):
                continue
            seen.add(path)
            parts.append(open(path, "rb").read())
            total += len(parts[-1])
            if top not in used:
                used.append(top)
            if total >= need:
                return b"".join(parts), used
    sys.exit(f"too little text under /usr/share/common-licenses and /usr/share/doc: {total:,} bytes")


# The pairs.


def edit(data, count, rng, pool, longest=16):
    """count edits of data in place, each 1 to `longest` bytes overwritten with bytes from the
    pool (real data from elsewhere), from the first place of the pool after a drawn one whose byte
    differs from the edited one, so that every edit changes a byte."""
    for at in sorted(rng.sample(range(len(data) - longest), count)):
        n = rng.randint(1, longest)
        src = rng.randrange(len(pool) - n - 256)
        k = next((k for k in range(256) if pool[src + k] != data[at]), None)
        if k is None:  # 256 bytes of the pool alike, and the edited one the same
            data[at] ^= 0xFF
        else:
            data[at:at + n] = pool[src + k:src + k + n]


def pair_a(corpus, text, rng, s):
    size = 4 * MIB // s
    old = old_slice(corpus, rng, size)
    fresh = fresh_reader(corpus, rng)
    pool = fresh(MIB // s)
    new = bytearray(old)
    moved = 128 * KIB // s
    at = rng.randrange(size - moved)
    block = new[at:at + moved]
    del new[at:at + moved]
    to = rng.randrange(len(new))
    new[to:to] = block
    rewritten = 64 * KIB // s
    at = rng.randrange(size - rewritten)
    new[at:at + rewritten] = text[:rewritten]
    edit(new, 600 // s, rng, pool)
    half = 256 * KIB // s
    at = rng.randrange(size - half)
    new += old[at:at + half] + fresh(half)
    return old, bytes(new), (f"{size // KIB:,} KiB: {600 // s} edits of 1 to 16 bytes, {rewritten // KIB} KiB rewritten as "
                             f"text, {moved // KIB} KiB moved, {2 * half // KIB} KiB appended (half from OLD, half new)")


def pair_c(corpus, text, rng, s):
    size = 8 * MIB // s
    old = old_slice(corpus, rng, size)
    fresh = fresh_reader(corpus, rng)
    pool = fresh(MIB // s)
    edited = bytearray(old)
    edit(edited, 200 // s, rng, pool)
    inserted, step = KIB // s, MIB // s
    pieces, last = [], 0
    for start in range(0, size, step):
        at = start + rng.randrange(step)
        pieces += [edited[last:at], fresh(inserted)]
        last = at
    pieces.append(edited[last:])
    return old, b"".join(pieces), (f"{size // KIB:,} KiB: {inserted:,} bytes of new data inserted in each "
                                   f"{step // KIB:,} KiB, {200 // s} edits")


def pair_d(corpus, text, rng, s):
    size = 64 * MIB // s
    old = old_slice(corpus, rng, size)
    fresh = fresh_reader(corpus, rng)
    pool = fresh(MIB // s)
    new = bytearray(old)
    edit(new, 1000 // s, rng, pool)
    inserted = MIB // s
    new[size // 2:size // 2] = fresh(inserted)
    return old, bytes(new), (f"{size // KIB:,} KiB: {inserted // KIB:,} KiB of new data inserted in the middle, "
                             f"{1000 // s:,} edits")


def pair_e(corpus, text, rng, s):
    size = 16 * MIB // s
    old = old_slice(corpus, rng, size)
    pool = fresh_reader(corpus, rng)(MIB // s)
    new = bytearray(old)
    count = 10000 // s
    edit(new, count, rng, pool, longest=1)
    return old, bytes(new), f"{size // KIB:,} KiB, the same size: {count:,} single bytes changed"


def pair_t(args, s):
    old_commit, new_commit = args.tar_commits.split(",")
    tars = []
    for commit in (old_commit, new_commit):
        proc = subprocess.run(["git", "-C", ROOT, "archive", "--format=tar", commit], capture_output=True)
        if proc.returncode != 0:
            return None, f"git archive of {commit} failed: {proc.stderr.decode(errors='replace').strip()}"
        tars.append(proc.stdout[: len(proc.stdout) // s])
    cut = f" (the first 1/{s} of each)" if s > 1 else ""
    return (tars[0], tars[1]), f"git archive --format=tar of {old_commit} against {new_commit}{cut}"


def pair_b(args, scratch, s):
    files = []
    for path in (args.exe_old, args.exe_new):
        if not os.access(path, os.R_OK):
            return None, f"no {path}: left out (build it; this benchmark builds neither)"
        out = os.path.join(scratch, "stripped")
        proc = subprocess.run(["strip", "-o", out, path], capture_output=True, text=True)
        if proc.returncode != 0:
            return None, f"strip {path} failed: {proc.stderr.strip()}"
        data = open(out, "rb").read()
        os.remove(out)
        files.append(data[: len(data) // s])
    cut = f" (the first 1/{s} of each)" if s > 1 else ""
    return (files[0], files[1]), f"{args.exe_old} against {args.exe_new}, both stripped{cut}"


def make_pairs(args, work, corpus, text, s):
    """Writes each pair's OLD and NEW into work; (name, description, old path, new path) of each."""
    made = []
    for name in args.pairs:
        rng = random.Random(f"{args.seed}-{name}")
        if name in "ACDE":
            old, new, what = {"A": pair_a, "C": pair_c, "D": pair_d, "E": pair_e}[name](corpus, text, rng, s)
        else:
            files, what = pair_t(args, s) if name == "T" else pair_b(args, work, s)
            if files is None:
                print(f"pair {name}: {what}")
                continue
            old, new = files
        paths = (os.path.join(work, f"{name}.old"), os.path.join(work, f"{name}.new"))
        for path, data in zip(paths, (old, new)):
            with open(path, "wb") as f:
                f.write(data)
        made.append((name, what) + paths)
    os.sync()
    return made


def write_huge(work, corpus, rng, s):
    """The sparse pair of --huge: in each 32 MiB of OLD 1 MiB of real data at a place of its own
    (distinct slices of the stream), the rest a hole; NEW the same with 1,000 edits in the data
    and 1 MiB of new data inserted between two blocks in the middle."""
    size, block, step = 4 * GIB // s, MIB // s, 32 * MIB // s
    count = size // step
    fresh = fresh_reader(corpus, rng)
    pool = fresh(MIB // s)
    inserted = fresh(MIB // s)
    places = [i * step + rng.randrange(step - block + 1) for i in range(count)]
    middle = count // 2
    insert_at = middle * step  # no block spans it: each lies within its own 32 MiB
    edits = [0] * count
    for _ in range(1000 // s):
        edits[rng.randrange(count)] += 1
    paths = (os.path.join(work, "huge.old"), os.path.join(work, "huge.new"))
    with open(paths[0], "wb") as old, open(paths[1], "wb") as new:
        old.truncate(size)
        new.truncate(size + len(inserted))
        for i, at in enumerate(places):
            data = read_stream(corpus, i * block, block)
            old.seek(at)
            old.write(data)
            changed = bytearray(data)
            edit(changed, edits[i], rng, pool)
            new.seek(at if at < insert_at else at + len(inserted))
            new.write(changed)
        new.seek(insert_at)
        new.write(inserted)
    os.sync()
    what = (f"{size // MIB:,} MiB, sparse: {block // KIB:,} KiB of real data in each {step // MIB} MiB; NEW with "
            f"{1000 // s:,} edits and {len(inserted) // KIB:,} KiB of new data inserted at {insert_at:,}")
    return [("huge", what) + paths]


# Running a tool.


def resident_kib(launcher):
    """The resident memory of the launcher's command (its children), in KiB."""
    total = 0
    try:
        with open(f"/proc/{launcher}/task/{launcher}/children") as f:
            children = f.read().split()
    except OSError:
        return 0
    for child in children:
        try:
            with open(f"/proc/{child}/status") as f:
                total += next((int(line.split()[1]) for line in f if line.startswith("VmRSS:")), 0)
        except OSError:
            pass
    return total


def measured(maxrss, cmd, args):
    """Runs cmd under the launcher that reports its peak resident memory; (seconds, CPU seconds,
    peak KiB or None, exit status or None where it was stopped, its standard error or why it was
    stopped). The launcher and the command are a process group of their own, ended whole where
    the command takes longer than --timeout, holds more than --memory-limit, or this benchmark is
    interrupted: the machine is shared, and has no swap to give way."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen([maxrss] + cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                start_new_session=True)
        lock, done, stopped = threading.Lock(), threading.Event(), []

        def stop(why):
            with lock:
                if not done.is_set() and not stopped:
                    stopped.append(why)
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:  # ended meanwhile
                        pass

        def watch():
            while not done.wait(0.1):
                if time.perf_counter() - start > args.timeout:
                    stop(f"stopped after {args.timeout:g} s")
                elif resident_kib(proc.pid) > args.memory_limit * KIB:
                    stop(f"stopped: it held more than {args.memory_limit:,} MiB (--memory-limit)")

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:
            stop("interrupted")
            proc.wait()
            raise
        finally:
            with lock:
                done.set()
            watcher.join()
        seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        lines = err.read().decode(errors="replace").strip().splitlines()
    peak = int(lines.pop()) if lines and lines[-1].isdigit() else None
    if stopped:
        return seconds, usage.ru_utime + usage.ru_stime, peak, None, stopped[0]
    return seconds, usage.ru_utime + usage.ru_stime, peak, proc.returncode, "\n".join(lines)


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            left, right = x.read(4 * MIB), y.read(4 * MIB)
            if left != right:
                return False
            if not left:
                return True


def remove_if_there(path):
    if os.path.exists(path):
        os.remove(path)


def zembrix_name(fmt, level, secondary):
    name = f"zembrix {fmt}"
    if level != "default":
        name += f" -{level}"
    if secondary != "lzma":
        name += f" -S {secondary}"
    return name


def tools_of(args, work, programs, maker_missing, old, new):
    """The tools, in their first round's order: a name, the command that makes PATCH, the
    commands that apply it (each with its name and OUT), and why it is not measured, if so."""
    out = os.path.join(work, "out")
    tools = []

    def add(name, make, patch, appliers, missing=None):
        tools.append({"name": name, "make": make, "patch": patch, "appliers": appliers, "missing": missing})

    def xdelta3_d(patch):
        return ("xdelta3 -d", ["xdelta3", "-d", "-f", "-s", old, patch, out], out)

    patch = os.path.join(work, "patch.xdelta3")
    add(XDELTA3, ["xdelta3", "-e", "-9", "-f", "-s", old, new, patch], patch, [xdelta3_d(patch)])
    if "bsdiff" in args.tools:
        if args.huge:
            print("bsdiff: left out of --huge (it holds about 17 bytes for each byte of OLD)")
        else:
            patch = os.path.join(work, "patch.bsdiff")
            add("bsdiff", ["bsdiff", old, new, patch], patch, [("bspatch", ["bspatch", old, out, patch], out)])
    if "zembrix" not in args.tools:
        return tools
    for level in args.levels:
        for fmt in args.formats:
            for secondary in args.secondaries if fmt == "vcdiff" else ("lzma",):
                if fmt == "ips" and args.huge:
                    continue
                name = zembrix_name(fmt, level, secondary)
                patch = os.path.join(work, "patch." + name.replace(" ", ""))
                make = [programs["zembrix-diff"], "--to", fmt] + ([] if level == "default" else [f"-{level}"])
                make += (["-S", secondary] if secondary != "lzma" else []) + ["-o", patch, old, new]
                appliers = [("zembrix-convert", [programs["zembrix-convert"], "--apply", out, patch, old], out)]
                if fmt == "vcdiff":
                    appliers.append(xdelta3_d(patch))
                add(name, make, patch, appliers, maker_missing)
    return tools


def bench_pair(args, maxrss, tools, new):
    """Every tool's rounds on one pair; the results of each, by name."""
    results = {t["name"]: {"times": [], "cpu": [], "peaks": [], "sizes": [], "ratios": [],
                           "apply": {a[0]: [] for a in t["appliers"]}, "problem": t["missing"], "wrong": False}
               for t in tools}
    names = [t["name"] for t in tools]
    by_name = {t["name"]: t for t in tools}
    for r in range(args.rounds):
        turned = names[r % len(names):] + names[: r % len(names)]
        took = {}
        for name in turned:
            tool, res = by_name[name], results[name]
            if res["problem"]:
                continue
            remove_if_there(tool["patch"])
            seconds, cpu, peak, code, err = measured(maxrss, tool["make"], args)
            if code != 0 or not os.path.exists(tool["patch"]):
                res["problem"] = (err if code is None else
                                  f"exited with {code}: {err.splitlines()[-1] if err else 'no message'}")
                continue
            applied = []
            for applier, cmd, out in tool["appliers"]:
                remove_if_there(out)
                a_seconds, _, _, a_code, a_err = measured(maxrss, cmd, args)
                good = a_code == 0 and os.path.exists(out) and same_file(out, new)
                remove_if_there(out)
                if a_code is None or "maxrss: cannot run" in a_err:
                    res["problem"] = f"{applier}: {a_err.splitlines()[-1]}"
                    break
                if not good:
                    res["problem"] = (f"WRONG: {applier} did not give NEW from the patch (exit {a_code}"
                                      f"{': ' + a_err.splitlines()[-1] if a_err else ''})")
                    res["wrong"] = True
                    break
                applied.append((applier, a_seconds))
            if res["problem"]:
                continue
            for applier, a_seconds in applied:
                res["apply"][applier].append(a_seconds)
            res["times"].append(seconds)
            res["cpu"].append(cpu)
            res["peaks"].append(peak)
            res["sizes"].append(os.path.getsize(tool["patch"]))
            took[name] = seconds
        if XDELTA3 in took:
            for name, seconds in took.items():
                results[name]["ratios"].append(seconds / took[XDELTA3])
        elif not args.huge:
            sys.exit(f"xdelta3 -e -9, the reference, failed: {results[XDELTA3]['problem']}")
        print(f"  round {r + 1} of {args.rounds} done", file=sys.stderr, flush=True)
    for tool in tools:
        if tool["name"] == XDELTA3 or "vcdiff" in tool["name"]:
            if counted(results[tool["name"]]):
                results[tool["name"]]["secondary"] = secondary_of(tool["patch"])
        remove_if_there(tool["patch"])
    return results


def counted(res):
    return not res["problem"] and res["sizes"]


def print_pair(tools, results, both):
    print(f"  {'tool':26s} {'bytes':>12s} {'make s':>9s} {'cpu s':>9s} {'peak KiB':>10s} {'B/B':>6s} "
          f"{'size/x3':>8s} {'time/x3':>8s}")
    x = results[XDELTA3]
    for tool in tools:
        res = results[tool["name"]]
        if not counted(res):
            why = res["problem"] if res["problem"].startswith("WRONG") else f"not measured: {res['problem']}"
            print(f"  {tool['name']:26s} {why}")
            continue
        size, peak = res["sizes"][-1], max(p or 0 for p in res["peaks"])
        line = (f"  {tool['name']:26s} {size:12,d} {statistics.median(res['times']):9.3f} "
                f"{statistics.median(res['cpu']):9.3f} {peak:10,d} {peak * KIB / both:6.2f}")
        if counted(x):
            line += f" {size / x['sizes'][-1]:8.3f} {statistics.median(res['ratios']):8.3f}"
        print(line)
        if len(set(res["sizes"])) > 1:
            print(f"  {'':26s} its patch's size changed between rounds: {min(res['sizes']):,} to {max(res['sizes']):,}")
    print("  applying (median s):")
    for tool in tools:
        res = results[tool["name"]]
        if counted(res):
            print(f"    {tool['name']:26s} " + "   ".join(f"{a} {statistics.median(v):.3f}" for a, v in res["apply"].items()))
    shown = [f"{t['name']} {results[t['name']]['secondary']}" for t in tools if "secondary" in results[t["name"]]]
    if shown:
        print(f"  secondary compressor, as xdelta3 printhdr tells it: {', '.join(shown)}")


def goals_of(args, pair, results, both):
    """(sentence, True / False / None where it could not be judged) of each goal on the pair."""
    out = []
    x = results[XDELTA3]
    xs = x["sizes"][-1]

    def res(fmt, level):
        return results.get(zembrix_name(fmt, level, "lzma"))

    def not_judged(fmt, level, what):
        r = res(fmt, level)
        if r is None:
            why = "not run" + (" (--levels)" if level not in args.levels else "")
        else:
            why = r["problem"] or "no patch"
        out.append((f"{what}: {zembrix_name(fmt, level, 'lzma')}: {why}", None))

    r = res("bps", "default")
    if pair not in SIZE_FACTOR:
        if r and counted(r):
            out.append((f"bps at the default level: {r['sizes'][-1]:,} bytes, {r['sizes'][-1] / xs:.3f} of xdelta3's "
                        f"(no reference on this pair: reported)", None))
    elif r and counted(r):
        limit = 0.97 * SIZE_FACTOR[pair] * xs
        out.append((f"bps {r['sizes'][-1]:,} <= 0.97 x {SIZE_FACTOR[pair]} x xdelta3's {xs:,} = {limit:,.0f}",
                    r["sizes"][-1] <= limit))
    else:
        not_judged("bps", "default", "bps <= 0.97 x F x xdelta3's")
    r = res("vcdiff", "default")
    if r and counted(r):
        out.append((f"vcdiff {r['sizes'][-1]:,} <= 0.95 x xdelta3's {xs:,} = {0.95 * xs:,.0f}",
                    r["sizes"][-1] <= 0.95 * xs))
    else:
        not_judged("vcdiff", "default", "vcdiff <= 0.95 x xdelta3's")
    ours = [(v["sizes"][-1], n) for n, v in results.items() if n.startswith("zembrix") and counted(v)]
    peers = [(v["sizes"][-1], n) for n, v in results.items() if not n.startswith("zembrix") and counted(v)]
    if ours:
        (size, name), (peer, peer_name) = min(ours), min(peers)
        out.append((f"smallest patch: {name} {size:,} <= the peers' smallest, {peer_name} {peer:,}"
                    + ("" if "bsdiff" in results else " (bsdiff not run)"), size <= peer))
    else:
        out.append(("smallest patch <= the peers' smallest: no zembrix patch", None))
    for fmt in args.formats:
        r = res(fmt, "default")
        if not (r and counted(r)):
            not_judged(fmt, "default", "the default level's time and memory")
            continue
        ratio = statistics.median(r["ratios"])
        if pair in TIME_FACTOR:
            limit = min(2.0, TIME_FACTOR[pair])
            out.append((f"{fmt} at the default level: time / xdelta3's {ratio:.3f} <= {limit:g}", ratio <= limit))
        else:
            out.append((f"{fmt} at the default level: time / xdelta3's {ratio:.3f} (no reference: reported)", None))
        per_byte = max(p or 0 for p in r["peaks"]) * KIB / both
        out.append((f"{fmt} at the default level: peak {per_byte:.2f} bytes per byte of OLD and NEW <= "
                    f"{PEAK_PER_BYTE:g}", per_byte <= PEAK_PER_BYTE))
    # At -1 every format is held to xdelta3's time; its size only the VCDIFF, which compresses as
    # xdelta3's patch does (BPS, UPS and IPS carry no compression of their own).
    for fmt in args.formats:
        r = res(fmt, "1")
        if not (r and counted(r)):
            not_judged(fmt, "1", "-1's time")
            continue
        ratio = statistics.median(r["ratios"])
        out.append((f"{fmt} -1: time / xdelta3's {ratio:.3f} <= 1", ratio <= 1.0))
        if fmt == "vcdiff":
            out.append((f"vcdiff -1: {r['sizes'][-1]:,} bytes <= xdelta3's {xs:,}", r["sizes"][-1] <= xs))
    return out


# The whole run.


def memory_available():
    with open("/proc/meminfo") as f:
        return next(int(line.split()[1]) * KIB for line in f if line.startswith("MemAvailable:"))


def scratch_base(args, need):
    """/dev/shm where it has room for `need` bytes and the memory they take is there to spare;
    else the temporary directory. --huge goes to the temporary directory: a maker that maps its
    files would fill the holes of a sparse file on tmpfs with pages of memory that cannot be given
    back, where a disk's page cache can."""
    if args.work:
        return args.work
    if not args.huge and os.path.isdir("/dev/shm"):
        st = os.statvfs("/dev/shm")
        if st.f_bavail * st.f_frsize >= need and memory_available() // 2 >= need:
            return "/dev/shm"
    return None


def programs_of(args, tools_dir):
    """zembrix-diff and zembrix-convert of the build folder, copied into tools_dir so that a
    build that runs meanwhile changes nothing of this run; and why the maker is not measured,
    where it is not (its --help names no --to, say)."""
    bin_dir = args.bin
    if bin_dir is None:
        bin_dir = os.path.join(ROOT, "build-release")
        if not os.access(os.path.join(bin_dir, "zembrix-diff"), os.X_OK):
            bin_dir = os.path.join(ROOT, "build")
    bin_dir = os.path.abspath(bin_dir)
    programs = {name: os.path.join(bin_dir, name) for name in ("zembrix-diff", "zembrix-convert")}
    missing = None
    if "zembrix" not in args.tools:
        missing = "left out by --tools"
    elif not all(os.access(p, os.X_OK) for p in programs.values()):
        missing = f"no zembrix-diff and zembrix-convert in {bin_dir}"
    else:
        for name, path in programs.items():
            programs[name] = os.path.join(tools_dir, name)
            shutil.copy2(path, programs[name])
        proc = subprocess.run([programs["zembrix-diff"], "--help"], capture_output=True, text=True)
        if "--to" not in proc.stdout:
            missing = "zembrix-diff has no --to yet"
    return bin_dir, programs, missing


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=None,
                        help="the build folder of zembrix-diff and zembrix-convert (default: build-release/, "
                             "else build/)")
    parser.add_argument("--pairs", default=PAIRS, help=f"the pairs, among {PAIRS} (default: all)")
    parser.add_argument("--levels", default="default,1",
                        help="zembrix-diff's levels: 'default' and 1 to 9 (default: default,1)")
    parser.add_argument("--formats", default=",".join(FORMATS), help="zembrix-diff's formats (default: all four)")
    parser.add_argument("--secondaries", default="lzma",
                        help="the VCDIFF's compressions among lzma, none, djw (default: lzma, zembrix-diff's own)")
    parser.add_argument("--tools", default="xdelta3,bsdiff,zembrix",
                        help="among xdelta3 (the reference, always run), bsdiff, zembrix (default: all)")
    parser.add_argument("--rounds", type=int, default=None, help="interleaved rounds (default: 7; 1 with --huge)")
    parser.add_argument("--small", action="store_true", help="every pair 16 times smaller, for a quick check")
    parser.add_argument("--huge", action="store_true",
                        help="only the 4 GiB sparse pair: zembrix's patches and the maker's peak memory")
    parser.add_argument("--tar-commits", default=TAR_COMMITS, help=f"OLD,NEW of the pair T (default {TAR_COMMITS})")
    parser.add_argument("--exe-old", default=os.path.join(ROOT, "build", "zembrix-convert"),
                        help="OLD of the pair B before it is stripped (default: build/zembrix-convert)")
    parser.add_argument("--exe-new", default=os.path.join(ROOT, "build-release", "zembrix-convert"),
                        help="NEW of the pair B before it is stripped (default: build-release/zembrix-convert)")
    parser.add_argument("--work", default=None, help="where the scratch folder goes (default: /dev/shm if it has "
                                                     "room, else the temporary directory)")
    parser.add_argument("--timeout", type=float, default=3600, help="seconds a run may take (default 3600)")
    parser.add_argument("--memory-limit", type=int, default=None,
                        help="MiB a run may hold, beyond which it is stopped (default: half the memory available)")
    parser.add_argument("--seed", type=int, default=20270102)
    args = parser.parse_args()
    args.pairs = [p for p in args.pairs.upper().replace(",", "")]
    args.levels = [l.strip() for l in args.levels.split(",")]
    args.formats = [f.strip() for f in args.formats.split(",")]
    args.secondaries = [s.strip() for s in args.secondaries.split(",")]
    args.tools = [t.strip() for t in args.tools.split(",")]
    for what, values, allowed in (("pair", args.pairs, PAIRS), ("level", args.levels, ["default"] + list("123456789")),
                                  ("format", args.formats, FORMATS), ("compression", args.secondaries, SECONDARIES),
                                  ("tool", args.tools, ("xdelta3", "bsdiff", "zembrix"))):
        for value in values:
            if value not in allowed:
                parser.error(f"unknown {what} {value!r}: one of {', '.join(allowed)}")
    if "xdelta3" not in args.tools:
        args.tools.append("xdelta3")
    if args.rounds is None:
        args.rounds = 1 if args.huge else 7
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.memory_limit is None:
        args.memory_limit = memory_available() // 2 // MIB
    return args


def main():
    args = parse_args()
    s = 16 if args.small else 1
    for program, package in (("xdelta3", "xdelta3"), ("bsdiff", "bsdiff"), ("bspatch", "bsdiff")):
        if (program == "xdelta3" or "bsdiff" in args.tools) and not shutil.which(program):
            sys.exit(f"no {program}: install Debian's {package} package")
    print(f"machine: {os.cpu_count()} CPUs seen, load average {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    if args.huge:
        corpus = corpus_of(max(160 * MIB // s, 128 * MIB // s), 2 * MIB // s)
        need = 4 * GIB // s + 512 * MIB // s
    else:
        corpus = corpus_of(160 * MIB // s, 16 * MIB // s)
        sizes = {"A": 9 * MIB, "C": 17 * MIB, "D": 130 * MIB, "E": 32 * MIB, "T": 4 * MIB, "B": 16 * MIB}
        need = sum(sizes[p] for p in args.pairs) // s + 2 * max(sizes[p] for p in args.pairs) // s + 64 * MIB
    print("real data: the largest libraries under /usr/lib, each once, as one stream:")
    start = 0
    for path, size in corpus["files"]:
        part = "OLD's slices" if start < corpus["old_end"] else "new data"
        print(f"  {path:60s} {size:13,d} bytes   {part}")
        start += size
    text, text_from = (text_of(64 * KIB // s) if "A" in args.pairs and not args.huge else (b"", []))
    if text_from:
        print(f"text: the files of {' and '.join(text_from)}, concatenated")
    base = scratch_base(args, need)
    work = tempfile.mkdtemp(prefix="zembrix-make-bench-", dir=base)
    tools_dir = tempfile.mkdtemp(prefix="zembrix-make-bench-tools-")
    wrong = False
    tally = {True: 0, False: 0, None: 0}
    try:
        bin_dir, programs, maker_missing = programs_of(args, tools_dir)
        print(f"zembrix's build folder: {bin_dir} (its programs copied at the start)")
        if maker_missing:
            print(f"zembrix's maker: {maker_missing}: zembrix is not measured, the peers run alone")
        else:
            print("zembrix's maker: zembrix-diff --help names --to")
        maxrss = os.path.join(tools_dir, "maxrss")
        subprocess.run(["cc", "-O2", "-o", maxrss, os.path.join(HERE, "maxrss.c")], check=True)
        print(f"scratch: {work}")
        if args.huge:
            pairs = write_huge(work, corpus, random.Random(f"{args.seed}-huge"), s)
        else:
            pairs = make_pairs(args, work, corpus, text, s)
        for name, what, old, new in pairs:
            both = os.path.getsize(old) + os.path.getsize(new)
            tools = tools_of(args, work, programs, maker_missing, old, new)
            print(f"\n=== pair {name}: {what}")
            rounds = f"{args.rounds} interleaved rounds" if args.rounds > 1 else "1 round"
            print(f"  OLD {os.path.getsize(old):,} bytes, NEW {os.path.getsize(new):,} bytes; {rounds} (median seconds; "
                  f"ratios to xdelta3 -e -9 in the same round)", flush=True)
            results = bench_pair(args, maxrss, tools, new)
            print_pair(tools, results, both)
            wrong |= any(r["wrong"] for r in results.values())
            if args.huge:
                continue
            if maker_missing:
                print(f"  goals: not judged ({maker_missing})")
                continue
            print("  goals" + (" (--small: the goals are set for the full sizes; shown as a check)" if s > 1 else "")
                  + ":")
            for sentence, met in goals_of(args, name, results, both):
                tally[met] += 1
                print(f"    {sentence}: {'met' if met else 'NOT met' if met is False else 'not judged'}")
            sys.stdout.flush()
        if not args.huge and not maker_missing:
            print(f"\ngoals: {tally[True]} met, {tally[False]} not met, {tally[None]} not judged")
        print("every patch counted was applied back and gave NEW byte for byte" if not wrong else
              "WRONG: a patch did not give NEW (see above); its size is not counted")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(tools_dir, ignore_errors=True)
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit("interrupted: the run under way was ended and the scratch folder removed")
