#!/usr/bin/env python3
"""Writes a well-formed station file of monthly mean, maximum and minimum
temperatures to standard output.

  make_station.py BLOCKS [--first YEAR] [--last YEAR] [--years run|spread]
                  [--start-month M] [--seed S]

With --years run (the default) the blocks follow each other from the first
year (default 1978) up to the last (default 2007), then start again at the
first. With --years spread they cover every year from the first (default 1)
to the last (default 9999) in an order that jumps across the whole range
before any year comes again, so that 9999 blocks name every year once.
The first block starts in month M; every later block starts in January.
"""
import argparse
import math
import random
import sys

NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def field(value):
    return "%6.1f" % value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("blocks", type=int)
    parser.add_argument("--first", type=int)
    parser.add_argument("--last", type=int)
    parser.add_argument("--years", choices=("run", "spread"), default="run")
    parser.add_argument("--start-month", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = []
    spread = args.years == "spread"
    first = args.first if args.first is not None else (1 if spread else 1978)
    last = args.last if args.last is not None else (9999 if spread else 2007)
    if not 1 <= first <= last <= 9999:
        sys.exit("years must run within 1 to 9999")
    span = last - first + 1
    # A step without a common divisor with the span visits every year of it.
    step = 1
    if spread:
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
            spread = 6.0 + 3.0 * (1 - season) / 2 + rng.uniform(-1.0, 1.0)
            out.append(NAMES[month - 1] + " " + field(mean) + field(mean + spread)
                       + field(mean - spread) + "\n")
        if len(out) > 4096:
            sys.stdout.write("".join(out))
            out = []
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
