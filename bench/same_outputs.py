#!/usr/bin/env python3
"""Runs two builds of the program on the same station files and compares
every output byte for byte: the dialogue's console and table file, and on
the command line the table file, CSV file, picture, echo, warnings, quality
findings and exit status. For checking that a change (a faster path, say)
leaves every output as it was.

  bench/same_outputs.py OLD_TSF NEW_TSF [--files N] [--seed S] [FILE ...]

The station files are the FILEs given, and N generated ones (default 2000):
well-formed files of 1 to 300 blocks from make_station.py, most of them
changed at random places the way real files differ: CR LF line ends, tabs,
commas, blanks, missing and doubled characters, unknown month names,
special values, exponents, lines longer than a block, a blank last line, a
last line without LF. Prints the first differences and exits 1 when any.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "station.txt"

# Each command line: the arguments and the output files it writes, beside
# the standard output, standard error and exit status.
COMMANDS = [
    ([NAME], [NAME + "_tsf"]),
    (["--echo", "--csv", "--svg", "--qc", "-l", "Test station", NAME],
     [NAME + "_tsf", NAME + "_tsf.csv", NAME + "_tsf.svg"]),
    (["--check", "--qc", NAME], []),
    (["-w", "-o", "-", NAME], []),
]


def mutate(text, rng):
    """The file changed at a few random places."""
    lines = text.split("\n")
    for _ in range(rng.randrange(1, 6)):
        i = rng.randrange(len(lines))
        line = lines[i]
        change = rng.randrange(14)
        at = rng.randrange(len(line) + 1)
        if change == 0:
            lines[i] = line[:at] + "\t" + line[at:]
        elif change == 1:
            lines[i] = line[:at] + "," + line[at:]
        elif change == 2:
            lines[i] = line[:at] + " " + line[at:]
        elif change == 3:
            lines[i] = line[:at] + line[at + 1:]
        elif change == 4:
            lines[i] = line[:at] + line[at:at + 1] + line[at:]
        elif change == 5:
            lines[i] = "Sept" + line[3:] if line[:1].isalpha() else line
        elif change == 6:
            lines[i] = line[:4] + rng.choice(["   NaN", "   Inf", " -Inf", "1.5E1", "  1,5", "-99.9"]) + line[10:]
        elif change == 7:
            lines[i] = line + "x" * rng.choice([10, 9000])
        elif change == 8:
            lines[i] = line[:at] + "\r" + line[at:]
        elif change == 9:
            lines.insert(i, lines[i])
        elif change == 10:
            lines[i] = line[:rng.randrange(len(line) + 1)]
        elif change == 11:
            lines[i] = "Xyz" + line[3:] if line[:1].isalpha() else line
        elif change == 12:
            lines[i] = "  " + line
        else:
            del lines[i]
            if not lines:
                lines = [""]
    text = "\n".join(lines)
    ending = rng.randrange(6)
    if ending == 0:
        text = text.replace("\n", "\r\n")
    elif ending == 1 and text.endswith("\n"):
        text = text[:-1]  # a last line without LF
    elif ending == 2:
        text += "\n"  # a blank last line
    return text


def generated(rng):
    blocks = rng.randrange(1, 300)
    args = [sys.executable, os.path.join(HERE, "make_station.py"), str(blocks),
            "--seed", str(rng.randrange(1 << 30))]
    if rng.randrange(4) == 0:
        args += ["--years", "spread", "--first", str(rng.randrange(1, 5000))]
    if rng.randrange(4) == 0:
        args += ["--start-month", str(rng.randrange(1, 13))]
    text = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return mutate(text, rng) if rng.randrange(5) else text


def outputs(program, folder, data):
    """Every output of every run of `program` on the station file `data`."""
    results = []
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    shutil.copy(program, os.path.join(folder, "tsf"))
    tsf = os.path.join(folder, "tsf")

    def run(args, stdin, files):
        with open(os.path.join(folder, NAME), "wb") as station:
            station.write(data)
        for name in files:
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        done = subprocess.run([tsf] + args, input=stdin, capture_output=True, cwd=folder,
                              timeout=120)
        got = [done.returncode, done.stdout, done.stderr]
        for name in files:
            path = os.path.join(folder, name)
            got.append(open(path, "rb").read() if os.path.exists(path) else None)
        results.append((" ".join(args) or "the dialogue", got))

    run([], (NAME + "\n").encode(), [NAME + "_tsf"])  # the dialogue
    for args, files in COMMANDS:
        run(args, None, files)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("files", nargs="*")
    parser.add_argument("--files", dest="count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    parent = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="tsf_same_", dir=parent)
    os.mkdir(os.path.join(work, "old"))
    os.mkdir(os.path.join(work, "new"))
    differences = 0
    try:
        inputs = [(path, open(path, "rb").read()) for path in args.files]
        inputs += [("generated %d" % i, None) for i in range(args.count)]
        for what, data in inputs:
            if data is None:
                data = generated(rng).encode()
            old = outputs(args.old, os.path.join(work, "old"), data)
            new = outputs(args.new, os.path.join(work, "new"), data)
            for (command, got_old), (_, got_new) in zip(old, new):
                if got_old != got_new:
                    differences += 1
                    if differences <= 10:
                        print("DIFFERENT: %s, %s" % (what, command))
                        with open(os.path.join(work, "different_%d.txt" % differences),
                                  "wb") as keep:
                            keep.write(data)
        print("%d station files, %d runs each: %d differences"
              % (len(inputs), len(COMMANDS) + 1, differences))
    finally:
        if differences == 0:
            shutil.rmtree(work)
        else:
            print("station files that differ kept in", work)
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
