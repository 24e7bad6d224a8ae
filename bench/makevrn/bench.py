#!/usr/bin/env python3
"""MAKE-VRN benchmark: log files of 200,000 and 1,000,000 fixes.

Generates each log file (.ZOR) and an IGC file of the same fixes, converts
the log with MAKE-VRN and the IGC file with `gpsbabel -i igc -f IN -o igc
-F OUT`, and prints both times, their ratio, MAKE-VRN's time per fix and
its peak memory against the limit of 16 MB (16 x 10^6 bytes), whatever the
log's size.

usage: bench.py [--make-vrn PATH] [--work DIR] [COUNTS...]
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
from benchlib import digits14, fix_record  # noqa: E402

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


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--generate":
        generate(int(sys.argv[2]), sys.argv[3], sys.argv[4])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--make-vrn", default=os.path.join(here, "..", "..", "build", "bin", "MAKE-VRN"))
    ap.add_argument("--work", default=None)
    ap.add_argument("counts", nargs="*", type=int, default=[200000, 1000000])
    a = ap.parse_args()
    babel = shutil.which("gpsbabel")
    if not babel:
        sys.exit("gpsbabel not found")
    work = a.work or tempfile.mkdtemp(prefix="makevrn-bench-")
    print("%10s %10s %10s %10s %8s %10s %10s %10s" % ("fixes", "zor MB", "MAKE-VRN s", "gpsbabel s", "ratio",
                                                     "ns/fix", "peak MB", "limit MB"))
    times = []
    for count in a.counts:
        zor, igc = os.path.join(work, "35EQ13J1.ZOR"), os.path.join(work, "in.igc")
        # A separate process, so that its memory is not counted as MAKE-VRN's
        # (a child's peak includes what it shared with its parent).
        subprocess.run([sys.executable, os.path.abspath(__file__), "--generate", str(count), zor, igc], check=True)
        for name in os.listdir(work):
            if name.endswith(".IGC"):
                os.remove(os.path.join(work, name))
        t_make, peak = timed([os.path.abspath(a.make_vrn), "-q", "35EQ13J1.ZOR"], work)
        t_babel, _ = timed([babel, "-i", "igc", "-f", igc, "-o", "igc", "-F", os.path.join(work, "out.igc")], work)
        size = os.path.getsize(zor)
        limit = 16 * 1000 * 1000
        times.append((count, t_make))
        print("%10d %10.1f %10.3f %10.3f %8.3f %10.1f %10.1f %10.1f %s" % (
            count, size / 1e6, t_make, t_babel, t_make / t_babel, t_make / count * 1e9, peak / 1e6, limit / 1e6,
            "ok" if peak < limit and t_make <= t_babel / 10 else "OVER TARGET"))
    if len(times) >= 2:
        (c0, t0), (c1, t1) = times[0], times[-1]
        print("time per fix: %.1f ns at %d, %.1f ns at %d" % (t0 / c0 * 1e9, c0, t1 / c1 * 1e9, c1))
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
