#!/usr/bin/env python3
"""Computes the table of widened outlier thresholds in
conversion/quality_thresholds.h, or checks the table there.

  outlier_thresholds.py            print the table as C++
  outlier_thresholds.py --check H  exit 1 unless header H holds it

The outlier check measures a value against the mean and the sample
standard deviation of the other years of its calendar month and kind.
With n other years of normal noise, (value - mean) / (deviation *
sqrt(1 + 1/n)) follows Student's t distribution with n - 1 degrees of
freedom, so that the chance of a plain value standing 6 deviations out
grows as n shrinks. From FULL other years on the threshold is 6
deviations; below, it is widened to the distance that a plain value
passes no more often than 6 deviations are passed with FULL other years.
"""
import math
import re
import sys

DEVIATIONS = 6.0
MINIMUM = 10  # other years
FULL = 60


def continued_fraction(a, b, x):
    """The continued fraction of the incomplete beta function (Lentz)."""
    tiny = 1e-300
    c, d = 1.0, 1.0 - (a + b) * x / (a + 1)
    d = 1.0 / (d if abs(d) > tiny else tiny)
    h = d
    for m in range(1, 1000):
        for numerator in (m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                          -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))):
            d = 1.0 + numerator * d
            d = 1.0 / (d if abs(d) > tiny else tiny)
            c = 1.0 + numerator / c
            c = c if abs(c) > tiny else tiny
            h *= d * c
        if abs(d * c - 1.0) < 1e-15:
            break
    return h


def incomplete_beta(a, b, x):
    """The regularized incomplete beta function I_x(a, b)."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log(1.0 - x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * continued_fraction(a, b, x) / a
    return 1.0 - front * continued_fraction(b, a, 1.0 - x) / b


def two_sided_tail(t, freedom):
    """P(|T| >= t) for Student's t with `freedom` degrees of freedom."""
    return incomplete_beta(freedom / 2.0, 0.5, freedom / (freedom + t * t))


def chance(distance, others):
    """How often a plain value stands `distance` deviations of the others out."""
    return two_sided_tail(distance / math.sqrt(1.0 + 1.0 / others), others - 1)


def threshold(others):
    if others >= FULL:
        return DEVIATIONS
    target = chance(DEVIATIONS, FULL)
    low, high = DEVIATIONS, 1000.0
    for _ in range(200):
        middle = (low + high) / 2
        if chance(middle, others) > target:
            low = middle
        else:
            high = middle
    return high


def table():
    return [round(threshold(n), 2) for n in range(MINIMUM, FULL)]


def main():
    values = table()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        text = open(sys.argv[2], encoding="utf-8").read()
        body = re.search(r"kOutlierWidened\[\] = \{([^}]*)\}", text)
        found = [float(v) for v in re.findall(r"[0-9.]+", body.group(1))] if body else []
        if found != values:
            sys.exit("kOutlierWidened in %s differs from %s" % (sys.argv[2], values))
        return
    print("chance of a plain value: %.3g" % chance(DEVIATIONS, FULL))
    rows = []
    for start in range(0, len(values), 10):
        rows.append("    " + ", ".join("%.2f" % v for v in values[start:start + 10]) + ",")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
