#!/usr/bin/env python3
"""MAKE-VRN over a club's archive: a wildcard over 1,000 and 10,000 small logs.

Generates COUNT small log files (.ZOR, each of another recorder, so that
every one gets an IGC name of its own) in a folder and, in paired rounds
(each round runs every command of every count once, in turn; the IGC files
of the last run removed before each, untimed), times:

  empty     MAKE-VRN -q 'logs/*.ZOR' out     into an empty folder
  in place  MAKE-VRN -q '*.ZOR'              in the logs' own folder
  plain     the same reads, writes, syncs and renames in a plain loop, one
            process for all files: read the log, write the IGC file's
            bytes under a temporary name, fsync, rename it into place,
            fsync the folder (as MAKE-VRN does), into the empty folder and
            in place

It prints the medians, 10,000 files against 1,000 files (target at most
12 x in both modes: linear, with room for the larger folder) and MAKE-VRN
against the plain loop at the largest count (target at most 2 x).

Then, in the folder of the largest count, VRFY-VRN checking one log named
in lower case (c00000q13j1.zor, given as typed) against the same check of
the same log under an upper-case name (C00000Q13J2.ZOR), each given as it
is named, from within the folder: target at most 1.5 x.

usage: archive.py [--make-vrn PATH] [--vrfy-vrn PATH] [--work DIR] [--runs N] [--fixes N] [COUNTS...]
Not a test: run it by hand.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import paired_medians, ratio_line, run_once  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import bench as single  # noqa: E402  (the log generator of the one-log benchmark)

GROWTH_TARGET = 12.0  # 10 x the files at most this many times the time
LOOP_TARGET = 2.0     # MAKE-VRN at most this many times the plain loop
VRFY_TARGET = 1.5     # a lower-case name at most this many times the exact one
B36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def serial_text(i):
    return B36[i // 1296 % 36] + B36[i // 36 % 36] + B36[i % 36]


def generate(folder, count, fixes):
    """COUNT logs 35EQsss1.ZOR, recorder Qsss each; returns their names."""
    os.makedirs(folder, exist_ok=True)
    template = os.path.join(folder, "template")
    single.generate(fixes, template, os.path.join(folder, "template.igc"))
    with open(template, "rb") as f:
        data = f.read()
    os.remove(template)
    os.remove(os.path.join(folder, "template.igc"))
    assert data.startswith(b"Q13J,")
    names = []
    for i in range(count):
        s = serial_text(i + 1)
        name = "35EQ%s1.ZOR" % s
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"Q" + s.encode() + data[4:])
        names.append(name)
    return names


def clear(folder, ext=".IGC"):
    for name in os.listdir(folder):
        if name.upper().endswith(ext):
            os.remove(os.path.join(folder, name))


def plain_loop(logs, names, out, size):
    """The reads, writes, syncs and renames of MAKE-VRN, in a plain loop."""
    block = b"B" * size
    dfd = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    for name in names:
        with open(os.path.join(logs, name), "rb") as f:
            f.read()
        final = name[:-4] + ".IGC"
        temp = os.path.join(out, "." + final + ".TMP")
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        os.write(fd, block)
        os.fsync(fd)
        os.close(fd)
        os.rename(temp, os.path.join(out, final))
        os.fsync(dfd)
    os.close(dfd)


def timed_call(runs, commands):
    """paired_medians for commands that may also be Python calls:
    name -> (argv or callable, cwd, before)."""
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, (what, cwd, before) in commands.items():
            if callable(what):
                before()
                start = time.perf_counter()
                what()
                times[name].append(time.perf_counter() - start)
            else:
                times[name].append(run_once(what, cwd, before))
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--make-vrn", default=os.path.join(here, "..", "..", "build", "bin", "MAKE-VRN"))
    ap.add_argument("--vrfy-vrn", default=None, help="default: VRFY-VRN beside MAKE-VRN")
    ap.add_argument("--work", default=None)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--fixes", type=int, default=50, help="fixes in each log")
    ap.add_argument("counts", nargs="*", type=int, default=[1000, 10000])
    a = ap.parse_args()
    make_vrn = os.path.abspath(a.make_vrn)
    vrfy_vrn = os.path.abspath(a.vrfy_vrn or os.path.join(os.path.dirname(make_vrn), "VRFY-VRN"))
    work = a.work or tempfile.mkdtemp(prefix="makevrn-archive-")
    commands, sizes = {}, {}
    for count in a.counts:
        base = os.path.join(work, str(count))
        logs, out = os.path.join(base, "logs"), os.path.join(base, "out")
        shutil.rmtree(base, ignore_errors=True)
        names = generate(logs, count, a.fixes)
        os.makedirs(out)
        subprocess.run([make_vrn, "-q", "logs/*.ZOR", "out"], cwd=base, check=True)  # warms the page cache
        igcs = sorted(os.listdir(out))
        if len(igcs) != count:
            sys.exit("MAKE-VRN wrote %d IGC files for %d logs" % (len(igcs), count))
        size = sizes[count] = os.path.getsize(os.path.join(out, igcs[0]))
        clear(out)

        def plain(logs=logs, names=names, to=None, size=size):
            return lambda: plain_loop(logs, names, to, size)
        commands.update({
            (count, "empty"): ([make_vrn, "-q", "logs/*.ZOR", "out"], base, lambda out=out: clear(out)),
            (count, "in place"): ([make_vrn, "-q", "*.ZOR"], logs, lambda logs=logs: clear(logs)),
            (count, "plain empty"): (plain(to=out), None, lambda out=out: clear(out)),
            (count, "plain in place"): (plain(to=logs), None, lambda logs=logs: clear(logs)),
        })
    # Every count in the same rounds, so that the load of a shared machine
    # falls on both sides of the growth alike.
    m = timed_call(a.runs, commands)
    results = {}
    for count in a.counts:
        results[count] = {name: m[(count, name)] for name in ("empty", "in place", "plain empty", "plain in place")}
        print("%d logs of %d fixes (IGC files of %d bytes), medians of %d paired runs:" % (
            count, a.fixes, sizes[count], a.runs))
        for name, t in results[count].items():
            print("  %-15s %8.3f s  (%.2f ms a file)" % (name, t, t / count * 1e3))
        clear(os.path.join(work, str(count), "logs"))
        clear(os.path.join(work, str(count), "out"))
    if len(a.counts) >= 2:
        c0, c1 = a.counts[0], a.counts[-1]
        factor = c1 / c0
        target = GROWTH_TARGET * factor / 10
        print("%d files against %d files (%.0f x the files):" % (c1, c0, factor))
        for name, label in (("empty", "into an empty folder"), ("in place", "in place")):
            print(ratio_line("MAKE-VRN %s" % label, results[c1][name] / results[c0][name], target))
        for name, label in (("plain empty", "plain loop, empty folder"), ("plain in place", "plain loop, in place")):
            print(ratio_line(label, results[c1][name] / results[c0][name], target))
    top = a.counts[-1]
    # The target is at the largest count; the smaller ones show whether
    # MAKE-VRN's own share grows with the folder (where the disk makes the
    # plain loop itself grow faster than the files, the growth lines above
    # show the disk).
    for count in a.counts:
        print("MAKE-VRN against the plain loop at %d files:" % count)
        target = LOOP_TARGET if count == top else None
        for name, plain, label in (("empty", "plain empty", "into an empty folder"),
                                   ("in place", "plain in place", "in place")):
            value = results[count][name] / results[count][plain]
            print(ratio_line(label, value, target) if target else "  %-30s %14s" % (label, "%.3f x" % value))

    # VRFY-VRN on one log in the folder of the largest count.
    logs = os.path.join(work, str(top), "logs")
    # Not two spellings of one name: the upper-case one would be found as
    # written for the lower-case argument upper-cased.
    lower, upper = "c00000q13j1.zor", "C00000Q13J2.ZOR"
    for name in (lower, upper):
        shutil.copy(os.path.join(logs, "35EQ0011.ZOR"), os.path.join(logs, name))
    # Paired, the one that goes first taking turns: a run of a few
    # milliseconds shows the order.
    runs = max(a.runs, 50)
    times = {lower: [], upper: []}
    for i in range(runs):
        for name in ((lower, upper) if i % 2 == 0 else (upper, lower)):
            times[name].append(run_once([vrfy_vrn, name], logs))
    v = {"lower": statistics.median(times[lower]), "exact": statistics.median(times[upper])}
    print("VRFY-VRN in a folder of %d logs, medians of %d paired runs: lower-case name %.2f ms, "
          "upper-case name %.2f ms" % (len(os.listdir(logs)), runs, v["lower"] * 1e3, v["exact"] * 1e3))
    print(ratio_line("lower-case / exact name", v["lower"] / v["exact"], VRFY_TARGET))
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
