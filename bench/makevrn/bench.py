#!/usr/bin/env python3
"""MAKE-VRN benchmark: log files of 1,000,000 and 5,000,000 fixes.

Generates each log file (.ZOR) and an IGC file of the same fixes, then, in
paired rounds (each round runs every command once, in turn), times:

  MAKE-VRN  converting the log (the IGC file removed before each run)
  floor     the I/O floor: reading the .ZOR once (dd to /dev/null) plus
            writing as many bytes as the IGC file has with dd conv=fsync
  peer      gpsbabel -i igc -f IN -o igc -F OUT on the same fixes

and prints the medians, MAKE-VRN against its floor and its peer as ratios
with the targets beside them (marking only what misses), its time per fix
and its peak memory (/usr/bin/time, else wait4) against the 16 MB limit
(16 x 10^6 bytes), whatever the log's size.

usage: bench.py [--make-vrn PATH] [--work DIR] [--runs N] [COUNTS...]
Not a test: run it by hand.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import digits14, drop, fix_record, paired_medians, ratio_line  # noqa: E402

CIRCLE = 1 << 24


def loc(deg, lat):
    a = abs(deg)
    mm = int(round(a * 60000))
    d, m = divmod(mm, 60000)
    if lat:
        return "%02d%05d%s" % (d, m, "S" if deg < 0 else "N")
    return "%03d%05d%s" % (d, m, "W" if deg < 0 else "E")


def generate(count, zor_path, igc_path):
    log = bytearray()
    igc = ["AXXX001", "HFDTE140523", "I033638FXA3941ENL4247REX"]
    for i in range(count):
        t = 6 * 3600 + i // 4  # four fixes a second keep the day inside 24 h
        h, rest = divmod(t % 86400, 3600)
        m, s = divmod(rest, 60)
        lat_t = int(47.0 * CIRCLE / 360) + (i % 20000)
        lon_t = int(8.0 * CIRCLE / 360) + (i % 30000)
        press, gps = 1000 + (i % 3000), 1000 + (i % 3100)
        log += fix_record(h, m, s, lat_t, lon_t, press, gps)
        igc.append("B%02d%02d%02d%s%sA%05d%05d045010030000" % (
            h, m, s, loc(lat_t * 360 / CIRCLE, True), loc(lon_t * 360 / CIRCLE, False),
            press - 1000, gps - 1000))
    conf = bytearray(100)
    conf[0] = 1
    decl, status, aux = bytes(69), b"\x82\x7d" + bytes(7) + b"1.23  ", b"SITE".ljust(32, b"\0")
    head = "Q13J,0,D-KXYZ,3,PILOT,%d,0,100,64,%d,%d,%d,100,69,15,42,0,32|\n" % (
        count, len(log), len(log) + 169, 164 + len(log))
    with open(zor_path, "wb") as f:
        f.write(head.encode().ljust(100, b" ") + bytes(64) + log + conf + decl + status + aux)
    with open(igc_path, "w") as f:
        f.write("\r\n".join(igc) + "\r\n")


def timed(argv, cwd):
    """Wall time and peak resident memory (bytes) of one run."""
    gnu_time = "/usr/bin/time" if os.path.exists("/usr/bin/time") else None
    if gnu_time:  # its own small process: nothing of ours is counted
        argv = [gnu_time, "-f", "@@peak %M"] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (argv[0], proc.returncode, err))
    peak = usage.ru_maxrss * 1024  # kilobytes on Linux
    for line in err.splitlines():
        if line.startswith("@@peak "):
            peak = int(line.split()[1]) * 1024
    return elapsed, peak


FLOOR_TARGET = 3.0    # MAKE-VRN at most this many times the I/O floor
PEER_TARGET = 0.05    # and at most this share of gpsbabel's time
MEMORY_LIMIT = 16 * 1000 * 1000


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--generate":
        generate(int(sys.argv[2]), sys.argv[3], sys.argv[4])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--make-vrn", default=os.path.join(here, "..", "..", "build", "bin", "MAKE-VRN"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("counts", nargs="*", type=int, default=[1000000, 5000000])
    a = ap.parse_args()
    babel = shutil.which("gpsbabel")
    if not babel:
        sys.exit("gpsbabel not found")
    make_vrn = os.path.abspath(a.make_vrn)
    work = a.work or tempfile.mkdtemp(prefix="makevrn-bench-")
    times = []
    for count in a.counts:
        zor, igc = os.path.join(work, "35EQ13J1.ZOR"), os.path.join(work, "in.igc")
        out, babel_out, dd_out = (os.path.join(work, n) for n in ("35EQ13J1.IGC", "out.igc", "dd.out"))
        # A separate process, so that its memory is not counted as MAKE-VRN's
        # (a child's peak includes what it shared with its parent).
        subprocess.run([sys.executable, os.path.abspath(__file__), "--generate", str(count), zor, igc], check=True)
        for name in os.listdir(work):
            if name.endswith(".IGC"):
                os.remove(os.path.join(work, name))
        _, peak = timed([make_vrn, "-q", "35EQ13J1.ZOR"], work)  # also warms the page cache
        igc_size = os.path.getsize(out)
        m = paired_medians(a.runs, {
            "make": ([make_vrn, "-q", "35EQ13J1.ZOR"], work, lambda: drop(out)),
            "read": (["dd", "if=" + zor, "of=/dev/null", "bs=1M", "status=none"], work, None),
            "write": (["dd", "if=/dev/zero", "of=" + dd_out, "bs=1M", "count=%d" % igc_size, "iflag=count_bytes",
                       "conv=fsync", "status=none"], work, lambda: drop(dd_out)),
            "babel": ([babel, "-i", "igc", "-f", igc, "-o", "igc", "-F", babel_out], work, lambda: drop(babel_out)),
        })
        floor = m["read"] + m["write"]
        size = os.path.getsize(zor)
        times.append((count, m["make"]))
        print("MAKE-VRN, %d fixes (%.1f MB .ZOR, %.1f MB IGC), medians of %d paired runs:" % (
            count, size / 1e6, igc_size / 1e6, a.runs))
        print("  MAKE-VRN %.3f s (%.1f ns per fix); floor %.3f s (read %.3f s + write and fsync %.3f s); "
              "gpsbabel %.3f s" % (m["make"], m["make"] / count * 1e9, floor, m["read"], m["write"], m["babel"]))
        print(ratio_line("MAKE-VRN / I/O floor", m["make"] / floor, FLOOR_TARGET))
        print(ratio_line("MAKE-VRN / gpsbabel", m["make"] / m["babel"], PEER_TARGET))
        print(ratio_line("MAKE-VRN peak memory", peak / 1e6, MEMORY_LIMIT / 1e6, "MB", "%.1f", below=True))
    if len(times) >= 2:
        (c0, t0), (c1, t1) = times[0], times[-1]
        print("time per fix: %.1f ns at %d, %.1f ns at %d" % (t0 / c0 * 1e9, c0, t1 / c1 * 1e9, c1))
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
