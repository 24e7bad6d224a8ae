#!/usr/bin/env python3
"""VRFY-VRN benchmark: a signed log file of 1,000,000 fixes.

Writes the log file (.ZOR) with a valid check block and data sum, runs
VRFY-VRN on it and `dd` reading the file once (1 MiB blocks, to
/dev/null) in paired rounds, and prints the medians, their ratio with the
target beside it (marked only when missed), and, when strace is there,
VRFY-VRN's read and lseek calls and the bytes it read against the file's
size.

usage: bench.py [--vrfy-vrn PATH] [--work DIR] [--runs N] [COUNT]
Not a test: run it by hand.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import digits14, fix_record, paired_medians, ratio_line  # noqa: E402

CIRCLE = 1 << 24
SERIAL = 1423  # Q13J
TARGET = 2.0   # VRFY-VRN at most this many times dd reading the file
TABLE = [0x3A, 0xC5, 0x19, 0x7E, 0xB2, 0x04, 0xD8, 0x6F, 0x91, 0x2C, 0xE7, 0x53, 0x0B, 0xA6, 0x48, 0xFD]


def check_block(serial, data):
    """The recorder's 16-byte check block (first table half)."""
    block = [TABLE[i] ^ (0xA5 if serial & (1 << i) else 0) for i in range(16)]
    # fold: byte k goes to position k mod 16
    folded = [0] * 16
    for i in range(16):
        x = 0
        for b in data[i::16]:
            x ^= b
        folded[i] = x
    block = [block[i] ^ folded[i] for i in range(16)]
    run = block[7]
    for _ in range(2):
        for i in range(16):
            run = (run + (i + 1) * block[i]) & 0xFF
            block[i] ^= run
    return bytes(block)


def generate(count, path):
    log = bytearray()
    for i in range(count):
        t = 6 * 3600 + i // 4
        h, rest = divmod(t % 86400, 3600)
        m, s = divmod(rest, 60)
        lat_t = int(47.0 * CIRCLE / 360) + (i % 20000)
        lon_t = int(8.0 * CIRCLE / 360) + (i % 30000)
        log += fix_record(h, m, s, lat_t, lon_t, 1000 + (i % 3000), 1000 + (i % 3100))
    conf = bytearray(100)
    conf[0] = 1
    conf[2], conf[3] = SERIAL >> 8, SERIAL & 0xFF
    conf[92], conf[93] = 0, 12  # firmware 12: a data sum is kept
    # The header's pilot and aircraft identifier are those of the signed
    # configuration section.
    conf[4:28] = b"PILOT".ljust(24, b" ")
    conf[28:40] = b"ASW20 D-KXYZ"
    decl, status, aux = bytes(69), b"\x82\x7d" + bytes(7) + b"1.23  ", b"SITE".ljust(32, b"\0")
    signed = bytes(log) + bytes(conf) + decl
    security = bytearray(64)
    security[0:16] = check_block(SERIAL, signed)
    total = sum(signed) & 0xFFFF
    security[32], security[33] = total >> 8, total & 0xFF
    head = "Q13J,0,D-KXYZ,3,PILOT,%d,0,100,64,%d,%d,%d,100,69,15,42,0,32|\n" % (
        count, len(log), len(signed), 164 + len(log))
    with open(path, "wb") as f:
        f.write(head.encode().ljust(100, b" ") + security + signed + status + aux)


def syscalls(argv, cwd, work, name):
    """read/lseek calls on the log file and bytes read from it, from strace
    (None without strace)."""
    strace = shutil.which("strace")
    if not strace:
        return None
    out = os.path.join(work, "strace.txt")
    subprocess.run([strace, "-e", "trace=openat,open,read,pread64,lseek,close", "-o", out] + argv, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    reads = seeks = got = 0
    log_fds = set()
    with open(out) as f:
        for line in f:
            m = re.match(r"(\w+)\((.*)\)\s*=\s*(-?\d+)", line)
            if not m:
                continue
            call, params, result = m.group(1), m.group(2), int(m.group(3))
            if call in ("openat", "open"):
                if '"%s"' % name in params or params.endswith('/%s"' % name) or ('/%s"' % name) in params:
                    if result >= 0:
                        log_fds.add(result)
                continue
            fd = int(params.split(",")[0])
            if fd not in log_fds:
                continue
            if call == "close":
                log_fds.discard(fd)
            elif call == "lseek":
                seeks += 1
            else:
                reads += 1
                got += max(0, result)
    return reads, seeks, got


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--vrfy-vrn", default=os.path.join(here, "..", "..", "build", "bin", "VRFY-VRN"))
    ap.add_argument("--work")
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("count", nargs="?", type=int, default=1000000)
    args = ap.parse_args()
    vrfy = os.path.abspath(args.vrfy_vrn)
    work = args.work or tempfile.mkdtemp(prefix="bench-vrfyvrn-")
    os.makedirs(work, exist_ok=True)
    name = "4B3Q13J1.ZOR"
    path = os.path.join(work, name)
    print("generating %d fixes ..." % args.count, flush=True)
    generate(args.count, path)
    size = os.path.getsize(path)
    report = subprocess.run([vrfy, name], cwd=work, capture_output=True, text=True).stdout
    for label in ("Data integrity check: pass", "Security check: pass"):
        if label not in report:
            sys.exit("VRFY-VRN did not report '%s':\n%s" % (label, report))
    with open(path, "rb") as f:  # warm the page cache for both
        while f.read(1 << 20):
            pass
    m = paired_medians(args.runs, {
        "vrfy": ([vrfy, name], work, None),
        "dd": (["dd", "if=" + name, "of=/dev/null", "bs=1M", "status=none"], work, None),
    })
    print("file: %d fixes, %d bytes; medians of %d paired runs" % (args.count, size, args.runs))
    print("  VRFY-VRN %.4f s; floor (dd reading the file once, bs=1M) %.4f s" % (m["vrfy"], m["dd"]))
    print(ratio_line("VRFY-VRN / dd", m["vrfy"] / m["dd"], TARGET))
    counts = syscalls([vrfy, name], work, work, name)
    if counts:
        reads, seeks, got = counts
        print("VRFY-VRN: %d read, %d lseek calls on the log; %d bytes read (%.3f x the file)" % (
            reads, seeks, got, got / size))
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
