#!/usr/bin/env python3
"""Times a network batch: N station files of 60 years in a folder on a disk,
converted by one `tsf FILE...` and by `xargs -P2 -n K tsf`, beside two
floors that do only the I/O of the batch (tsf_batch_floor: the reads, the
same bytes in new files, the renames): one that makes them durable with one
syncfs, and one that flushes every file with its own fsync.

  bench/batch_bench.py [BUILD_DIR] [--files N] [--runs R] [--in FOLDER]
                       [--per-process K] [--csv] [--svg]

BUILD_DIR holds tsf and tsf_batch_floor (default: build-bench). The folder
(default: a new one in BUILD_DIR, removed at the end) must be on a disk, not
tmpfs: its file system is reported. Every output exists
before each timed run (a first run of tsf makes them), so every run replaces
N files of each kind. The four commands run in turn, R rounds, so that load
on a shared machine falls on all of them alike; the medians are reported
with the ratios to the one-sync floor first, and the load average before
and after.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def make_files(folder, count):
    """N station files of 60 years (1948 to 2007), each its own values."""
    text = subprocess.run([sys.executable, os.path.join(HERE, "make_station.py"), "60",
                           "--first", "1948"], check=True, capture_output=True,
                          text=True).stdout
    names = []
    for i in range(count):
        name = "st%05d.txt" % i
        with open(os.path.join(folder, name), "w") as out:
            out.write(text.replace("  1.", "  %d." % (i % 10), 1))
        names.append(name)
    return names


def timed(command, folder, stdin=None):
    started = time.monotonic()
    subprocess.run(command, cwd=folder, check=True, input=stdin, text=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--per-process", type=int, default=500)
    parser.add_argument("--in", dest="folder")
    parser.add_argument("--csv", action="store_true")
    parser.add_argument("--svg", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tsf = os.path.join(build, "tsf")
    floor = os.path.join(build, "tsf_batch_floor")
    options = (["--csv"] if args.csv else []) + (["--svg"] if args.svg else [])
    folder = args.folder or tempfile.mkdtemp(prefix="batch-bench-", dir=build)
    os.makedirs(folder, exist_ok=True)
    kind = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True,
                          text=True).stdout.strip()
    try:
        names = make_files(folder, args.files)
        subprocess.run([tsf, "-w", *options, *names], cwd=folder, check=True)
        listing = "\n".join(names) + "\n"
        commands = {
            "floor, one sync": lambda: timed([floor, *options, *names], folder),
            "floor, fsync each": lambda: timed([floor, "--sync-each", *options, *names], folder),
            "tsf FILE...": lambda: timed([tsf, "-w", *options, *names], folder),
            "xargs -P2 tsf": lambda: timed(["xargs", "-P2", "-n", str(args.per_process), tsf,
                                            "-w", *options], folder, listing),
        }
        times = {name: [] for name in commands}
        load_before = open("/proc/loadavg").read().split()[:3]
        for _ in range(args.runs):
            for name, run in commands.items():
                times[name].append(run())
        load_after = open("/proc/loadavg").read().split()[:3]
        medians = {name: statistics.median(values) for name, values in times.items()}
        base = medians["floor, one sync"]
        print("%d station files of 60 years%s in %s (%s), %d rounds, xargs -n %d" %
              (args.files, " " + " ".join(options) if options else "", folder, kind, args.runs,
               args.per_process))
        print("load average before %s, after %s" % (" ".join(load_before), " ".join(load_after)))
        print("%-20s %10s %16s %16s" % ("", "median s", "/ one-sync floor", "/ fsync floor"))
        for name, median in medians.items():
            print("%-20s %10.3f %16.2f %16.2f" %
                  (name, median, median / base, median / medians["floor, fsync each"]))
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
