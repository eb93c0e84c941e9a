#!/usr/bin/env python3
"""Times the whole program on station files of several sizes beside the
floor program, which makes the same system calls and converts nothing, and
reports the peak memory of each. Both replace the table file whole (a new
file, flushed to the disk and renamed into place), so the file system that
holds the folder matters: the report names it (tmpfs: memory, else a disk).

  bench/time_program.py [BUILD_DIR] [--blocks N [N ...]] [--runs R] [--in FOLDER]

BUILD_DIR holds tsf, tsf_floor and tsf_peak (default: build-bench, from the
bench preset). For each file size the program and the floor run in turn,
R times each: the dialogue with console output to /dev/null, then to a
pipe, and the command line (tsf -w FILE, no console output). The station
files are the yardstick of make_station.py --years cycle, whose years come
again and again: -w keeps the command line from reporting each block as a
year given before. The ratios come
first: median elapsed time of tsf over that of the floor, and the same for
the CPU time (user + system) of the two processes, which other load on the
machine disturbs less. Absolute times follow, and the machine's load
average before and after (on a busy machine, take more runs: the pairs are
taken in turn, so that changing load hits both alike).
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
NAME = b"station.txt\n"


def run_once(program, folder, console):
    """The elapsed and the CPU seconds of one run."""
    start = time.perf_counter()
    if console == "file":  # the command line: tsf -w FILE, nothing on the console
        child = subprocess.Popen([program, "-w", "station.txt"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, cwd=folder)
        _, status, usage = os.wait4(child.pid, 0)
    elif console == "devnull":
        with open(os.devnull, "wb") as sink:
            child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=sink, cwd=folder)
            child.stdin.write(NAME)
            child.stdin.close()
            _, status, usage = os.wait4(child.pid, 0)
    else:
        child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 cwd=folder)
        child.stdin.write(NAME)
        child.stdin.close()
        while child.stdout.read(65536):
            pass
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s failed with status %d" % (program, child.returncode))
    return seconds, usage.ru_utime + usage.ru_stime


def peak_kib(peak, program, folder):
    """Peak resident set of one run, as tsf_peak measures it."""
    out = subprocess.run([peak, program], input=NAME, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, cwd=folder, check=True)
    return int(out.stderr.split()[1])


def file_system(folder):
    """The type of the file system that holds the folder, and whether that
    is memory (tmpfs) or a disk."""
    kind = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True,
                          check=True).stdout.strip()
    return kind, ("memory" if kind in ("tmpfs", "ramfs") else "disk")


def measure(folder, blocks, runs):
    """Rows of the report for one file size."""
    with open(os.path.join(folder, "station.txt"), "w") as station:
        subprocess.run([sys.executable, os.path.join(HERE, "make_station.py"), str(blocks),
                        "--years", "cycle"], stdout=station, check=True)
    size = os.path.getsize(os.path.join(folder, "station.txt"))
    rows = []
    for console in ("devnull", "pipe", "file"):
        times = {"tsf": [], "tsf_floor": []}
        for _ in range(runs):  # in turn, so that changing load hits both alike
            for name in times:
                times[name].append(run_once(os.path.join(folder, name), folder, console))
        wall = {name: statistics.median(t[0] for t in runs_) for name, runs_ in times.items()}
        cpu = {name: statistics.median(t[1] for t in runs_) for name, runs_ in times.items()}
        rows.append((blocks, size, console, wall, cpu))
    peaks = {name: peak_kib(os.path.join(folder, "tsf_peak"), os.path.join(folder, name), folder)
             for name in ("tsf", "tsf_floor")}
    return rows, peaks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--blocks", type=int, nargs="+", default=[100000, 2007])
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--in", dest="parent", default=None,
                        help="make the bench folder in this folder (default: the temporary one)")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="tsf_bench_", dir=args.parent)
    try:
        for name in ("tsf", "tsf_floor", "tsf_peak"):
            shutil.copy(os.path.join(args.build, name), folder)
        kind, medium = file_system(folder)
        print("folder %s: %s (%s), %d runs each, medians" % (folder, kind, medium, args.runs))
        load_before = os.getloadavg()[0]
        results = [measure(folder, blocks, args.runs) for blocks in args.blocks]
        print("%-46s %11s %10s   %-21s %-21s" % ("", "ratio", "ratio", "elapsed s", "cpu s"))
        print("%-46s %11s %10s   %-21s %-21s" % ("", "elapsed", "cpu", "tsf / floor",
                                                 "tsf / floor"))
        for rows, _ in results:
            for blocks, size, console, wall, cpu in rows:
                how = {"devnull": "console to /dev/null", "pipe": "console to a pipe",
                       "file": "tsf -w FILE"}[console]
                label = "%d blocks (%.1f MB), %s" % (blocks, size / 1e6, how)
                print("%-46s %11.2f %10.2f   %6.3f / %-12.3f %6.3f / %-12.3f"
                      % (label, wall["tsf"] / wall["tsf_floor"], cpu["tsf"] / cpu["tsf_floor"],
                         wall["tsf"], wall["tsf_floor"], cpu["tsf"], cpu["tsf_floor"]))
        for (rows, peaks) in results:
            print("peak memory, %d blocks: tsf %d KiB, floor %d KiB"
                  % (rows[0][0], peaks["tsf"], peaks["tsf_floor"]))
        print("load average (1 minute) %.1f before, %.1f after, %d processors"
              % (load_before, os.getloadavg()[0], os.cpu_count()))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
