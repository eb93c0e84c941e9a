#!/usr/bin/env python3
"""Writes a realistic station file to standard output: monthly mean, maximum
and minimum temperatures with a seasonal cycle, year-to-year noise that
persists from month to month, occasional warm and cold years, a slow trend
and missing months, for measuring how often the quality checks report
values that are in fact real.

  make_climate.py [--climate NAME] [--years N] [--first YEAR]
                  [--decimals 1|2|3] [--start-month M] [--seed S]

Climates: temperate, continental, maritime, polar (the high plateau of
Antarctica: means near -55), arctic, tropical, equatorial (the steadiest:
a seasonal cycle of half a degree and year-to-year noise of a quarter of a
degree), or any (one of them drawn from the seed). Values are written with
one decimal, or with two or three in full six-character fields as some
archives do.

As a module: Station(rng, ...) gives the values, StationText(...) the file.
"""
import argparse
import math
import random
import sys

NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
MISSING = -99.9

# Per climate, ranges to draw from: annual mean, half the seasonal range,
# the month-to-month noise in the warmest and the coldest month, its
# persistence (the correlation of one month's anomaly with the next),
# the diurnal range in the warmest and the coldest month, and how far a
# warm or cold year (such as an El Nino year) departs, in degrees.
CLIMATES = {
    "temperate": dict(mean=(5, 12), amplitude=(7, 11), noise_warm=(0.9, 1.3),
                      noise_cold=(1.8, 2.5), persistence=(0.2, 0.4),
                      range_warm=(9, 12), range_cold=(5, 8), event=(1.0, 2.5)),
    "continental": dict(mean=(-6, 4), amplitude=(14, 21), noise_warm=(1.0, 1.4),
                        noise_cold=(2.5, 3.0), persistence=(0.2, 0.4),
                        range_warm=(10, 13), range_cold=(7, 10), event=(1.5, 3.0)),
    "maritime": dict(mean=(8, 15), amplitude=(3, 7), noise_warm=(0.7, 1.0),
                     noise_cold=(0.9, 1.3), persistence=(0.4, 0.6),
                     range_warm=(5, 8), range_cold=(4, 6), event=(1.0, 2.0)),
    "polar": dict(mean=(-58, -50), amplitude=(15, 19), noise_warm=(1.0, 1.5),
                  noise_cold=(2.0, 2.8), persistence=(0.2, 0.4),
                  range_warm=(6, 9), range_cold=(4, 7), event=(1.5, 3.0)),
    "arctic": dict(mean=(-18, -8), amplitude=(12, 17), noise_warm=(0.8, 1.2),
                   noise_cold=(2.2, 3.0), persistence=(0.3, 0.5),
                   range_warm=(5, 8), range_cold=(6, 9), event=(1.5, 3.0)),
    "tropical": dict(mean=(23, 28), amplitude=(1, 3), noise_warm=(0.4, 0.6),
                     noise_cold=(0.4, 0.6), persistence=(0.5, 0.7),
                     range_warm=(8, 11), range_cold=(8, 11), event=(0.8, 1.5)),
    "equatorial": dict(mean=(26.5, 28), amplitude=(0.3, 0.8), noise_warm=(0.2, 0.35),
                       noise_cold=(0.2, 0.35), persistence=(0.6, 0.75),
                       range_warm=(6, 8), range_cold=(6, 8), event=(0.5, 1.0)),
}


def draw(rng, span):
    return rng.uniform(*span)


def Station(rng, climate, years):
    """Values [year][month] = (mean, maximum, minimum), None for a missing
    month; a missing value of one kind is MISSING."""
    c = CLIMATES[climate]
    annual = draw(rng, c["mean"])
    amplitude = draw(rng, c["amplitude"])
    noise_warm, noise_cold = draw(rng, c["noise_warm"]), draw(rng, c["noise_cold"])
    persistence = draw(rng, c["persistence"])
    range_warm, range_cold = draw(rng, c["range_warm"]), draw(rng, c["range_cold"])
    warmest = 7 if rng.random() < 0.7 else 1  # northern or southern summer
    if climate == "polar":
        warmest = 1
    trend = rng.uniform(0.0, 0.03)  # degrees a year
    missing_rate = rng.choice([0.0, 0.005, 0.01, 0.03])
    events = {}  # year -> warm (+) or cold (-) departure in degrees
    for year in range(years):
        if rng.random() < 0.06:
            events[year] = rng.choice([1, -1]) * draw(rng, c["event"])
    anomaly = 0.0
    values = []
    for year in range(years):
        row = []
        missing_run = 0
        if rng.random() < 0.02:  # some months in a row lost
            missing_run = rng.randint(2, 8)
            run_start = rng.randint(1, 12)
        for month in range(1, 13):
            season = math.cos((month - warmest) / 12 * 2 * math.pi)  # 1 warmest, -1 coldest
            warmth = (1 + season) / 2
            noise = noise_cold + (noise_warm - noise_cold) * warmth
            diurnal = range_cold + (range_warm - range_cold) * warmth
            # A persistent anomaly, in units of the noise.
            anomaly = persistence * anomaly + math.sqrt(1 - persistence ** 2) * rng.gauss(0, 1)
            # A warm or cold year builds up and fades over the year.
            departure = events.get(year, 0.0) * math.sin(math.pi * (month - 0.5) / 12)
            mean = annual + amplitude * season + trend * year + noise * anomaly + departure
            if climate == "polar":
                # The coreless winter: nearly flat from April to September.
                mean -= 2.5 * max(0.0, -season) ** 0.5
            spread = diurnal / 2
            maximum = mean + spread * (1 + 0.15 * rng.gauss(0, 1)) + 0.2 * noise * anomaly
            minimum = mean - spread * (1 + 0.15 * rng.gauss(0, 1)) + 0.2 * noise * anomaly
            if missing_run and run_start <= month < run_start + missing_run:
                row.append(None)
                continue
            if rng.random() < missing_rate:
                row.append(None)
                continue
            triple = [mean, maximum, minimum]
            if rng.random() < missing_rate / 2:  # one kind lost
                triple[rng.randint(1, 2)] = MISSING
            row.append(tuple(triple))
        values.append(row)
    return values


def Field(value, decimals):
    """A six-character field; with more decimals than fit, as many as fit."""
    for d in range(decimals, 0, -1):
        text = "%.*f" % (d, value)
        if len(text) <= 6:
            return text.rjust(6)
    return "%6.0f" % value


def StationText(values, first_year, decimals, start_month=1, drop_years=()):
    out = []
    for offset, row in enumerate(values):
        if offset in drop_years:
            continue
        out.append("%4d\n" % (first_year + offset))
        first = start_month if offset == 0 else 1
        for month in range(first, 13):
            triple = row[month - 1]
            if triple is None:
                triple = (MISSING, MISSING, MISSING)
            out.append(NAMES[month - 1] + " "
                       + "".join("%6.1f" % v if v == MISSING else Field(v, decimals)
                                 for v in triple) + "\n")
    return "".join(out)


def RandomStation(rng, climate="any", years=None, first=None, decimals=None, start_month=None):
    """A station drawn from `rng`: (climate, first year, number of years, text)."""
    if climate == "any":
        climate = rng.choice(sorted(CLIMATES))
    if years is None:
        years = rng.choice([rng.randint(3, 10), rng.randint(10, 30), rng.randint(30, 80),
                            rng.randint(80, 150)])
    if first is None:
        first = rng.randint(1850, max(1850, 2020 - years)) if years <= 8000 else 1
    if decimals is None:
        decimals = rng.choice([1, 1, 1, 2, 3])
    if start_month is None:
        start_month = 1 if rng.random() < 0.8 else rng.randint(2, 12)
    values = Station(rng, climate, years)
    drop = {y for y in range(1, years) if rng.random() < 0.01}  # years without a block
    return climate, first, years, StationText(values, first, decimals, start_month, drop)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--climate", choices=sorted(CLIMATES) + ["any"], default="any")
    parser.add_argument("--years", type=int)
    parser.add_argument("--first", type=int)
    parser.add_argument("--decimals", type=int, choices=(1, 2, 3))
    parser.add_argument("--start-month", type=int)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.years is not None and args.years < 1:
        sys.exit("--years must be at least 1")
    first = args.first
    if first is not None and args.years is not None and not 1 <= first <= 9999 - args.years + 1:
        sys.exit("years must run within 1 to 9999")
    rng = random.Random(args.seed)
    _, _, _, text = RandomStation(rng, args.climate, args.years, first, args.decimals,
                                  args.start_month)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
