#!/usr/bin/env python3
"""PULLVRN2 transfer benchmark against the stand-in variometer at the real line rate.

    bench/pullvrn2/bench.py [BUILD_DIR] [--kb 200]

vario-sim is started with one generated log of about the given size, paced
at the real line rate; PULLVRN2 -q fetches it. Printed:

  wall      the measured wall time of the whole PULLVRN2 run
  floor     the protocol's floor, from the stand-in's transcript: the line
            time of every byte both ways at the speed in force (10 bit
            times a byte; each echoed command character is a round trip,
            the character out and its echo back), plus the waits the
            dialogue prescribes: 5 + 2 ticks before each line test, 5
            ticks before and after each speed command, and for each probe
            at a speed the instrument is not at (noted as garbled input)
            the ping's 30-tick and the line test's 10-tick timeouts and its
            7 ticks of settling. A wait of n ticks counts n - 0.5 ticks
            (it ends between n - 1 and n tick periods).
  ratio     wall / floor (target: at most 1.01)
  cpu       PULLVRN2's user + system time as a share of its wall time
            (target: at most 2 %)

Not a test: it takes about 45 seconds for 200 KB.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import ratio_line, unescape  # noqa: E402

TICK = 65536.0 / 1193.18 / 1000.0  # seconds
RATIO_TARGET = 1.01                # wall at most this many times the floor
CPU_TARGET = 2.0                   # PULLVRN2's CPU time at most this share of its wall time (%)
BYTES_PER_FIX = 37                 # about what a generated B record takes


def wait(ticks):
    return (ticks - 0.5) * TICK


def floor_of(transcript):
    total = 0.0
    parts = {"bytes": 0.0, "waits": 0.0}
    for line in transcript.splitlines():
        m = re.match(r"(RX|TX) (\d+) (\d+) ?(.*)$", line)
        if m:
            kind, baud, rest = m.group(1), int(m.group(3)), m.group(4)
            byte = 10.0 / baud
            if kind == "TX":
                parts["bytes"] += int(rest) * byte
                continue
            cmd = unescape(rest)
            if cmd in (b"\x03", b"U", b"\x1b"):
                parts["bytes"] += byte
                if cmd == b"U":
                    parts["waits"] += wait(5) + wait(2)
            elif cmd.startswith(b"bau"):
                parts["bytes"] += len(cmd) * byte
                parts["waits"] += wait(5) + wait(5)
            else:
                parts["bytes"] += ((len(cmd) - 1) * 2 + 1) * byte
            continue
        if line.startswith("NOTE") and "garbled input" in line:
            parts["waits"] += wait(30) + wait(5) + wait(2) + wait(10)
    total = parts["bytes"] + parts["waits"]
    return total, parts


def main():
    args = sys.argv[1:]
    build = "build"
    kb = 200
    i = 0
    while i < len(args):
        if args[i] == "--kb":
            kb = int(args[i + 1])
            i += 2
            continue
        build = args[i]
        i += 1
    bindir = os.path.join(build, "bin")
    with tempfile.TemporaryDirectory() as tmp:
        transcript = os.path.join(tmp, "transcript.txt")
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        fixes = kb * 1024 // BYTES_PER_FIX
        sim = subprocess.Popen([os.path.join(bindir, "vario-sim"), "--logs", "1", "--fixes", str(fixes),
                                "--transcript", transcript], stdout=subprocess.PIPE, text=True)
        line = sim.stdout.readline()
        device = line.strip().split("=", 1)[1]
        env = dict(os.environ, VRN_COM1=device)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        rc = subprocess.call([os.path.join(bindir, "PULLVRN2"), "-q", "-d" + out], env=env)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        sim.terminate()
        sim.wait()
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        files = os.listdir(out)
        size = sum(os.path.getsize(os.path.join(out, f)) for f in files)
        floor, parts = floor_of(open(transcript).read())
        print(f"log        {size} bytes in {files}, exit code {rc}")
        print(f"wall       {wall:.2f} s, cpu {cpu:.2f} s")
        print(f"floor      {floor:.2f} s (line {parts['bytes']:.2f} s, prescribed waits {parts['waits']:.2f} s)")
        print(ratio_line("PULLVRN2 -q / protocol floor", wall / floor, RATIO_TARGET))
        print(ratio_line("PULLVRN2 CPU / wall", 100.0 * cpu / wall, CPU_TARGET, "%", "%.2f"))


if __name__ == "__main__":
    main()
