#!/usr/bin/env python3
"""Counts the instructions of the whole program and of the floor with
callgrind, which gives the same counts on a busy machine where times vary,
and shows them per line of the station file, by function.

  bench/profile.py [BUILD_DIR] [--blocks N] [--top K]

BUILD_DIR holds tsf and tsf_floor (default: build-bench, from the bench
preset, which keeps debug information so that code inlined into a function
is shown with the file it comes from: "numeric_read.h:ReadStation" is the
remembered-field reading inlined into the station reader). The cases are
the dialogue (console to /dev/null) and the command line (tsf -w FILE), each
beside its floor, on a station file of N blocks (default 20,000: 260,000
lines) in a folder in memory.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = re.compile(r"^\s*([\d,]+)\s+\([\s\d.]+%\)\s+(\S.*)$")


def callgrind(folder, program, args, stdin, out):
    """Runs one case under callgrind; gives the total instruction count."""
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program]
                   + args, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   cwd=folder, check=True)
    return out


def functions(out):
    """(instructions, file:function) by function, self cost, largest first."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--auto=no", "--threshold=100", out],
                          capture_output=True, text=True, check=True).stdout
    total = 0
    rows = []
    for line in text.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        count = int(match.group(1).replace(",", ""))
        name = match.group(2)
        if name.startswith("PROGRAM TOTALS"):
            total = count
            continue
        name = re.sub(r"\s*\[[^\]]*\]$", "", name)  # the object file
        split = re.match(r"^(.*?):(?!:)(.*)$", name)
        if split is None:
            continue  # a summary line
        where, function = split.groups()
        function = re.sub(r"\(.*$", "", function)  # the parameters
        function = function.replace("(anonymous namespace)::", "").replace("tsf::", "")
        where = "" if where == "???" else os.path.basename(where) + ":"
        rows.append((count, where + function))
    merged = {}
    for count, name in rows:
        merged[name] = merged.get(name, 0) + count
    return total, sorted(((c, n) for n, c in merged.items()), reverse=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--blocks", type=int, default=20000)
    parser.add_argument("--top", type=int, default=14)
    args = parser.parse_args()
    if shutil.which("valgrind") is None or shutil.which("callgrind_annotate") is None:
        print("profile: valgrind is not installed; no profile")
        return
    parent = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="tsf_profile_", dir=parent)
    try:
        for name in ("tsf", "tsf_floor"):
            shutil.copy(os.path.join(args.build, name), folder)
        with open(os.path.join(folder, "station.txt"), "w") as station:
            subprocess.run([sys.executable, os.path.join(HERE, "make_station.py"),
                            str(args.blocks), "--years", "cycle"], stdout=station, check=True)
        with open(os.path.join(folder, "station.txt"), "rb") as station:
            lines = station.read().count(b"\n")
        print("instructions (callgrind) per line of the station file, %d blocks, %d lines"
              % (args.blocks, lines))
        cases = (("the dialogue, console to /dev/null", [], b"station.txt\n"),
                 ("tsf -w FILE", ["-w", "station.txt"], None))
        for title, program_args, stdin in cases:
            counts = {}
            for name in ("tsf", "tsf_floor"):
                out = callgrind(folder, os.path.join(folder, name), program_args, stdin,
                                os.path.join(folder, "callgrind." + name))
                counts[name] = functions(out)
            total, rows = counts["tsf"]
            floor_total = counts["tsf_floor"][0]
            print("\n%s: tsf %.0f, floor %.0f (%.2f times)"
                  % (title, total / lines, floor_total / lines, total / floor_total))
            by_function = {}
            for count, name in rows:
                function = name.split(":", 1)[-1] if not name.startswith(":") else name
                by_function[function] = by_function.get(function, 0) + count
            print("  by function, inlined code included:")
            for function, count in sorted(by_function.items(), key=lambda x: -x[1])[:6]:
                print("  %7.1f  %s" % (count / lines, function))
            print("  by function and the file of the code inlined into it:")
            for count, name in rows[:args.top]:
                print("  %7.1f  %s" % (count / lines, name))
            rest = total - sum(count for count, _ in rows[:args.top])
            print("  %7.1f  the rest" % (rest / lines))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
