#!/usr/bin/env python3
"""Measures how often the quality checks report values that are real: runs
`tsf --check -w` over a corpus of realistic generated stations (see
make_climate.py) and counts what it reports, per check and per climate.

  qc_rate.py PROGRAM [--stations N] [--seed S] [--climate NAME]
             [--years N] [--decimals D] [--show]

Every finding on such a station is a false positive. Prints the corpus
(stations, station-years, values) and the findings per check; --show also
prints each finding.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_climate  # noqa: E402

CHECKS = [
    ("Q1 repeated year", re.compile(r"block repeats the")),
    ("Q2 zero-filled month", re.compile(r"are all 0\.0")),
    ("Q3 copied column", re.compile(r"are one value in each")),
    ("Q4 streak", re.compile(r"months with data in a row")),
    ("Q5 gap", re.compile(r"degrees (above|below) every other")),
    ("Q6 outlier", re.compile(r"standard deviations (above|below)")),
]
BATCH = 200


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--stations", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--climate", choices=sorted(make_climate.CLIMATES) + ["any"],
                        default="any")
    parser.add_argument("--years", type=int)
    parser.add_argument("--decimals", type=int, choices=(1, 2, 3))
    parser.add_argument("--show", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    per_climate = {}
    counts = {name: 0 for name, _ in CHECKS}
    other = 0
    values = 0
    seconds = 0.0
    with tempfile.TemporaryDirectory() as folder:
        names = []
        climate_of = {}
        for i in range(args.stations):
            climate, _, years, text = make_climate.RandomStation(
                rng, args.climate, args.years, decimals=args.decimals)
            name = os.path.join(folder, "st%05d.txt" % i)
            with open(name, "w", encoding="ascii") as out:
                out.write(text)
            names.append(name)
            climate_of[name] = climate
            stations, station_years = per_climate.get(climate, (0, 0))
            per_climate[climate] = (stations + 1, station_years + years)
            values += sum(1 for line in text.splitlines() if len(line) > 4
                          for k in range(3) if line[4 + 6 * k:10 + 6 * k].strip() != "-99.9")
        for start in range(0, len(names), BATCH):
            began = time.perf_counter()
            run = subprocess.run([args.program, "--check", "-w"] + names[start:start + BATCH],
                                 capture_output=True, text=True, check=False)
            seconds += time.perf_counter() - began
            if run.returncode not in (0, 1):
                sys.exit("%s failed with %d: %s" % (args.program, run.returncode, run.stderr))
            for line in run.stderr.splitlines():
                for name, pattern in CHECKS:
                    if pattern.search(line):
                        counts[name] += 1
                        break
                else:
                    other += 1
                if args.show:
                    file = line.split(":")[1].strip()
                    print("%-12s %s" % (climate_of.get(file, "?"), line.replace(folder + "/", "")))
    total_years = sum(years for _, years in per_climate.values())
    print("corpus: %d stations, %d station-years, %d values"
          % (args.stations, total_years, values))
    for climate in sorted(per_climate):
        print("  %-12s %5d stations %7d station-years" % ((climate,) + per_climate[climate]))
    found = sum(counts.values())
    for name, _ in CHECKS:
        print("  %-22s %d" % (name, counts[name]))
    if other:
        print("  other lines            %d" % other)
    print("findings: %d, %.3g per 1000 station-years; checking took %.2f s"
          % (found, 1000.0 * found / max(1, total_years), seconds))


if __name__ == "__main__":
    main()
