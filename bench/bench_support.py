"""What the benchmarks share: a timed run of a program, its peak resident memory, and what
xdelta3 tells of a VCDIFF patch."""
import subprocess
import time


def timed(cmd, cwd, out):
    """Runs cmd in cwd with standard output to the file `out`; returns (seconds, exit status)."""
    start = time.perf_counter()
    with open(out, "wb") as sink:
        status = subprocess.run(cmd, cwd=cwd, stdout=sink, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def peak_kib(maxrss, cmd, cwd, fail):
    """Peak resident memory of cmd, measured by a small launcher (a child of this large Python
    process would inherit its high-water mark); fail(message) where cmd does not end well."""
    proc = subprocess.run([maxrss] + cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        fail(f"{cmd[0]} exited with {proc.returncode} while its memory was measured")
    return int(proc.stderr.strip().splitlines()[-1])


def secondary_of(patch):
    """The secondary compressor of a patch, as xdelta3 printhdr tells it (it names one even where
    the header's indicator has no VCD_SECONDARY)."""
    out = subprocess.run(["xdelta3", "printhdr", patch], capture_output=True, text=True).stdout
    fields = dict(line.split(":", 1) for line in out.splitlines() if ":" in line)
    if "VCD_SECONDARY" not in fields.get("VCDIFF header indicator", ""):
        return "none"
    return fields.get("VCDIFF secondary compressor", "?").strip()
