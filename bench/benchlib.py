"""What the benchmarks share: the log file's fix records, the stand-ins'
transcript escapes, paired timing and the ratio lines."""
import os
import statistics
import subprocess
import sys
import time


def digits14(value, min_digits=1):
    """A number as base-14 digits, most significant first."""
    out = []
    while value:
        out.append(value % 14)
        value //= 14
    out.reverse()
    return [0] * (min_digits - len(out)) + out


def fix_record(h, m, s, lat_t, lon_t, press, gps):
    """One fix record of the log section, in nibbles (date 2023-05-14)."""
    n = [1, 9, 0, 5, 1, 0]  # 2023-05-14
    for v in (h, m, s):
        n += [v // 14, v % 14]
    for t in (lat_t, lon_t):
        v = t & 0xFFFFFF
        hi, lo = v >> 16, v & 0xFFFF
        n += [14, hi // 196, (hi // 14) % 14, hi % 14] + digits14(lo)
    for v in (gps, press, 2, 3, 0, 10):
        n += [14] + digits14(v)
    n.append(15)
    if len(n) % 2:
        n.append(15)
    return bytes((n[i] << 4) | n[i + 1] for i in range(0, len(n), 2))


def unescape(text):
    """The bytes of a transcript text (\\r, \\n, \\t, \\\\ and \\xHH escapes)."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            c = text[i + 1]
            if c == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out.append({"r": 13, "n": 10, "t": 9, "\\": 92}.get(c, ord(c)))
            i += 2
            continue
        out.append(ord(text[i]))
        i += 1
    return bytes(out)


def run_once(argv, cwd=None, before=None):
    """Wall seconds of one run (output dropped); before() runs first, untimed."""
    if before:
        before()
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (argv[0], proc.returncode, proc.stderr.decode(errors="replace")))
    return elapsed


def paired_medians(runs, commands):
    """Median wall time of each command over 'runs' rounds; every round runs
    each command once, in turn, so that load on a shared machine falls on
    all of them alike. commands: name -> (argv, cwd, before)."""
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, (argv, cwd, before) in commands.items():
            times[name].append(run_once(argv, cwd, before))
    return {name: statistics.median(t) for name, t in times.items()}


def ratio_line(what, value, target, unit="x", fmt="%.3f", below=False):
    """One measure against its target (at most, or with below less than),
    marked only when it misses."""
    shown = (fmt % value) + " " + unit
    limit = ("< " if below else "<= ") + (fmt % target) + " " + unit
    met = value < target if below else value <= target
    mark = "" if met else "   <-- MISSES TARGET"
    return ("  %-30s %14s   target %-14s%s" % (what, shown, limit, mark)).rstrip()


def drop(path):
    """Removes a file if it is there."""
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
