#!/usr/bin/env python3
"""Writes a station file of monthly mean, maximum and minimum temperatures
to standard output.

  make_station.py BLOCKS [--first YEAR] [--last YEAR] [--years rising|cycle|spread]
                  [--start-month M] [--seed S]

--years rising (the default) gives one block to each year from the first
(default 1978) on, and refuses more blocks than there are years from the
first to the last (default 9999). The file is well formed: tsf gives no
warning on it (for a first year of 1000 or later).

--years cycle is the benchmarks' yardstick of 100,000 blocks: the years from
the first (default 1978) to the last (default 2007), then again from the
first, as often as BLOCKS asks. Its later blocks give years again, which tsf
reports (year given before, blocks out of order): time it with -w.

--years spread covers every year from the first (default 1) to the last
(default 9999) in an order that jumps across the whole range before any year
comes again, so that 9999 blocks name every year once: the grid's every
year, for memory measures. Out of order by design, with years below 1000:
tsf reports them.

The first block starts in month M; every later block starts in January.
The values are a month's: the mean between the minimum and the maximum.
"""
import argparse
import math
import random
import sys

NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DEFAULT_YEARS = {"rising": (1978, 9999), "cycle": (1978, 2007), "spread": (1, 9999)}


def field(value):
    return "%6.1f" % value


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("blocks", type=int)
    parser.add_argument("--first", type=int)
    parser.add_argument("--last", type=int)
    parser.add_argument("--years", choices=("rising", "cycle", "spread"), default="rising")
    parser.add_argument("--start-month", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = []
    first = args.first if args.first is not None else DEFAULT_YEARS[args.years][0]
    last = args.last if args.last is not None else DEFAULT_YEARS[args.years][1]
    if not 1 <= first <= last <= 9999:
        sys.exit("years must run within 1 to 9999")
    span = last - first + 1
    if args.years == "rising" and args.blocks > span:
        sys.exit("%d blocks do not fit the years %d to %d without giving one again: "
                 "--years cycle repeats them" % (args.blocks, first, last))
    # A step without a common divisor with the span visits every year of it.
    step = 1
    if args.years == "spread":
        step = max(1, int(span * 0.618))
        while math.gcd(step, span) != 1:
            step += 1
    for block in range(args.blocks):
        year = first + block * step % span
        out.append("%4d\n" % year)
        first_month = args.start_month if block == 0 else 1
        for month in range(first_month, 13):
            # A valley station: mild summers, cold clear winters.
            season = math.cos((month - 7) / 12 * 2 * math.pi)
            mean = 11.5 + 8.5 * season + rng.uniform(-1.5, 1.5)
            width = 6.0 + 3.0 * (1 - season) / 2 + rng.uniform(-1.0, 1.0)
            out.append(NAMES[month - 1] + " " + field(mean) + field(mean + width)
                       + field(mean - width) + "\n")
        if len(out) > 4096:
            sys.stdout.write("".join(out))
            out = []
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
