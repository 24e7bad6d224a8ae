#!/usr/bin/env python3
"""PULL-VRN transfer benchmark against the stand-in recorder at the real line rate.

    bench/pullvrn/bench.py [BUILD_DIR] [--sizes 100,500] [--logs N]

For each size (KB of log data) recorder-sim is started with one generated
flight of about that size, paced at the real line rate; PULL-VRN downloads it
(-n: no IGC file, so only the download is timed). Printed per run:

  wall      the measured wall time of the whole PULL-VRN run
  floor     the protocol's floor, derived from the stand-in's transcript: the
            line time of every byte both ways at the speed in force, plus the
            pauses and silences that the program is required to keep
            (input drains with their 100 ms pause, the 200 ms settling on
            each side of a speed change, the pause before each upload-mode
            try, the check points between blocks and between steps, the half
            second of silence that ends a short bulk block)
  ratio     wall / floor (target: at most 1.03)
  cpu       PULL-VRN's user + system time as a share of its wall time
            (target: at most 2 %)

Not a test: it takes about a minute per 100 KB.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import unescape  # noqa: E402

BYTES_PER_FIX = 23  # about what the generator's fixes take


def parse(transcript):
    events = []
    for line in transcript.splitlines():
        m = re.match(r"(RX|TX) (\d+) (\d+) ?(.*)$", line)
        if not m:
            continue
        kind, _, baud, rest = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
        if kind == "RX":
            events.append(("RX", baud, unescape(rest)))
        else:
            events.append(("TX", baud, int(rest)))
    return events


ATTN = b"\x03"


def required_pause_ms(prev, cmd, logs, last_tx):
    """Pause the program must keep before sending cmd after prev (ms)."""
    if prev is None:
        # check point 200, speed set 200 + 200, probe pause 100, drain 100
        return 800
    if cmd == b"\x03\x03":
        return 400            # speed change: 200 before, 200 after
    if cmd == b"\x03\x11":
        return 0 if prev == b"\x03\x03" else 100   # check point between blocks
    if cmd == b"\x03\x07":
        return 100
    if cmd == b"\x03\x1b":
        return 500 if last_tx is not None and last_tx < 1026 else 0  # silence ends the block
    if cmd.startswith(b"B ") and cmd.endswith(b"\r") and cmd not in (b"B 129\r", b"B 128\r"):
        return 0 if prev == b"W\r" else 100   # bulk start drains without a pause
    table = {
        (ATTN, ATTN): 150,          # upload try: 50 ms, drain 100
        (ATTN, b"UPL 1\r"): 100,
        (b"UPL 1\r", b"X\r"): 100,
        (b"UPL 1\r", b"C\r"): 150,
        (b"UPL 1\r", b"B 129\r"): 200,
        (b"X\r", b"W\r"): 400,       # check points 100 + 200, drain 100
        (b"X\r", b"D\r"): 200,
        (b"D\r", b"B 128\r"): 200,
        (b"B 128\r", b"W\r"): 200,
        (b"W\r", b"B 129\r"): 300,
        (b"B 129\r", b"B\r"): 100,
        (b"B\r", b"\r"): max(1, 8 - logs) * 100 + 200,
        (b"\r", ATTN): 150,
        (b"C\r", b"B 129\r"): 200,
        (b"\x03\x1b", b"\r"): 600,   # check point, speed change back, drain
        (b"\x03\x1b", ATTN): 700,    # check point, speed change back, 100 ms, drain
        (ATTN, b"\r"): 300,
        (ATTN, b"DIE\r"): 100,
    }
    return table.get((prev, cmd), 100)


def floor_seconds(events, logs):
    t = 0.0
    prev = None
    last_tx = None
    after_nav = False
    for kind, baud, value in events:
        if kind == "RX":
            pause = required_pause_ms(prev, value, logs, last_tx)
            if prev == ATTN and value == ATTN and after_nav:
                pause = 200       # step's check point, then the end of the connection
            after_nav = prev == b"\x03\x1b" and value == ATTN
            t += pause / 1000.0 + len(value) * 10.0 / baud
            prev = value
        else:
            t += value * 10.0 / baud
            last_tx = value
    return t


def run(build, size_kb, logs):
    fixes = max(10, size_kb * 1024 // BYTES_PER_FIX)
    with tempfile.TemporaryDirectory() as tmp:
        transcript = os.path.join(tmp, "transcript.txt")
        sim = subprocess.Popen([os.path.join(build, "bin", "recorder-sim"), "--logs", str(logs),
                                "--fixes", str(fixes), "--interval", "1", "--transcript", transcript],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = sim.stdout.readline().strip()
            device = line.split("=", 1)[1]
            env = dict(os.environ, VRN_COM1=device)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.monotonic()
            p = subprocess.run([os.path.join(build, "bin", "PULL-VRN"), "-n"], cwd=tmp, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            wall = time.monotonic() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            zors = [n for n in os.listdir(tmp) if n.upper().endswith(".ZOR")]
            size = os.path.getsize(os.path.join(tmp, zors[0])) if zors else 0
        finally:
            sim.terminate()
            sim.wait()
        with open(transcript) as f:
            events = parse(f.read())
    floor = floor_seconds(events, logs)
    return p.returncode, size, wall, floor, cpu


def main():
    args = sys.argv[1:]
    build = "build"
    sizes = [100, 500]
    logs = 1
    i = 0
    while i < len(args):
        if args[i] == "--sizes":
            sizes = [int(s) for s in args[i + 1].split(",")]
            i += 2
        elif args[i] == "--logs":
            logs = int(args[i + 1])
            i += 2
        else:
            build = os.path.abspath(args[i])
            i += 1
    print("%8s %10s %9s %9s %7s %7s  %s" % ("size KB", "file bytes", "wall s", "floor s", "ratio", "cpu %", "exit"))
    build = os.path.abspath(build)
    ok = True
    for kb in sizes:
        code, size, wall, floor, cpu = run(build, kb, logs)
        ratio = wall / floor if floor else float("inf")
        share = 100.0 * cpu / wall if wall else 0.0
        print("%8d %10d %9.2f %9.2f %7.3f %7.2f  %d" % (kb, size, wall, floor, ratio, share, code))
        ok = ok and code == 0 and ratio <= 1.03 and share <= 2.0
    print("targets met" if ok else "targets NOT met")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
