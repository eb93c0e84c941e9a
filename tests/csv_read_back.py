#!/usr/bin/env python3
"""Converts generated station files with --csv and reads each CSV file back
with Python's csv module (and with pandas when it is installed): line by
line it must hold the table file's fields.

  csv_read_back.py PROGRAM [--files N] [--seed S]

For every table row and month, in the tables' order, the CSV line holds the
station (the --label text, else FILE as given), the row's year, the month,
and for mean, maximum and minimum the table field without its blanks, except
that the fill value's field is empty, asterisks give the value in full,
NaN is NaN and the infinities are inf and -inf.
"""
import argparse
import csv
import io
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
HEADER = ["station", "year", "month", "mean", "max", "min"]
FILL_FIELD = " -99.9"

# Six-column station fields beside ordinary values, with the value each one
# reads as when the table cannot show it (None: the table shows it).
SPECIAL_FIELDS = [
    ("   NaN", None), ("  -NaN", None), ("   Inf", None), ("  -Inf", None),
    ("  -0.0", None), ("   0.0", None), (" -99.9", None), (" -0.04", None),
    (" 12.25", None), ("  9.96", None), ("-999.9", None), ("      ", None),
    ("-99.94", None), ("9999.9", None),
    ("123456", 12345.6), ("-10000", -1000.0), ("999999", 99999.9),
    ("1.0E10", 1.0e10), ("-1.E20", -1.0e20), ("99999.", 99999.0),
]


def single(value):
    """The 4-byte real nearest to `value`."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def station_file(rng):
    """A station file's text and, for each value field written, the full
    value of the fields that do not fit a table field."""
    lines = []
    full = {}
    year = rng.randint(1900, 2000)
    blocks = rng.randint(0, 5)
    for block in range(blocks):
        year = min(2007, year + rng.choice([0, 1, 1, 1, 2, 5]))
        lines.append("%4d" % year)
        first = rng.randint(1, 12)
        # Only the last block may stop before December.
        last = rng.randint(first, 12) if block == blocks - 1 else 12
        for month in range(first, last + 1):
            fields = []
            for _kind in range(3):
                if rng.random() < 0.25:
                    text, value = rng.choice(SPECIAL_FIELDS)
                else:
                    text, value = "%6.1f" % rng.uniform(-60.0, 60.0), None
                fields.append(text)
                if value is not None:
                    full[text] = value
            lines.append(NAMES[month - 1] + " " + "".join(fields))
    text = "".join(line + "\n" for line in lines)
    if lines and rng.random() < 0.2:
        text += "\n"  # one more year line: one more row
    return text, full


def tables(text, label):
    """The rows of the three tables: {kind: [(year field, [12 fields])]}."""
    lines = text.split("\n")
    assert lines[-1] == "", "table file ends with a line end"
    lines = lines[:-1]
    assert len(lines) % 3 == 0, len(lines)
    per_table = len(lines) // 3
    result = []
    for kind in range(3):
        block = lines[kind * per_table:(kind + 1) * per_table]
        assert block[0].startswith(" " + label), block[0]
        rows = []
        for row in block[1:]:
            assert len(row) == 76, row
            rows.append((row[0:4], [row[4 + 6 * m:10 + 6 * m] for m in range(12)]))
        result.append(rows)
    return result


def check_value(csv_text, field, full, where):
    shown = field.strip()
    if field == FILL_FIELD:
        assert csv_text == "", where
    elif shown.startswith("*"):
        # The value in full: the same 4-byte real, in at most 9 digits.
        value = float(csv_text)
        expected = [v for v in full.values() if single(v) == single(value)]
        assert expected, (where, csv_text, full)
        digits = csv_text.lstrip("-").split("e")[0].replace(".", "").strip("0")
        assert len(digits) <= 9, (where, csv_text)
    elif shown.endswith("NaN"):
        assert csv_text == "NaN", where
    elif shown.endswith("INF"):
        assert csv_text == ("-inf" if shown.startswith("-") else "inf"), where
    else:
        assert csv_text == shown, (where, csv_text, field)


def check(table_text, csv_bytes, station, label, full, where):
    rows = tables(table_text, label)
    records = list(csv.reader(io.StringIO(csv_bytes.decode(), newline="")))
    assert records[0] == HEADER, (where, records[0])
    records = records[1:]
    assert len(records) == 12 * len(rows[0]), (where, len(records), len(rows[0]))
    n = 0
    for r, (year_field, _) in enumerate(rows[0]):
        for month in range(1, 13):
            record = records[n]
            n += 1
            at = "%s line %d" % (where, n + 1)
            assert len(record) == 6, at
            assert record[0] == station, (at, record[0], station)
            assert record[1] == year_field.strip(), at
            assert record[2] == str(month), at
            for kind in range(3):
                assert rows[kind][r][0] == year_field
                check_value(record[3 + kind], rows[kind][r][1][month - 1], full, at)
    return len(records)


def check_pandas(folder, names, total):
    try:
        import pandas
    except ImportError:
        print("pandas not installed: read back with the csv module alone")
        return
    # A station file without year lines gives a CSV file of the header
    # alone, whose columns pandas cannot type: those are left out here.
    frames = [pandas.read_csv(os.path.join(folder, name)) for name in names]
    frame = pandas.concat(f for f in frames if len(f) > 0)
    assert list(frame.columns) == HEADER
    assert len(frame) == total
    for column in ["mean", "max", "min"]:
        assert frame[column].dtype.kind == "f", (column, frame[column].dtype)
    assert frame["year"].dtype.kind == "i" and frame["month"].dtype.kind == "i"
    for name in names:
        with open(os.path.join(folder, name), newline="") as f:
            records = list(csv.reader(f))[1:]
        one = pandas.read_csv(os.path.join(folder, name))
        for record, row in zip(records, one.itertuples(index=False)):
            for text, value in zip(record[3:], row[3:]):
                expected = float(text) if text else math.nan
                assert (math.isnan(expected) and math.isnan(value)) or expected == value, \
                    (name, text, value)
    print("pandas %s reads %d lines with numeric columns" % (pandas.__version__, total))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, default=60)
    parser.add_argument("--seed", type=int, default=17)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    rng = random.Random(args.seed)
    names = ["st%d.txt", "st %d, \"a\".txt", "dir/st%d.txt", "cr\r%d.txt", "lf\n%d.txt"]
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "dir"))
        csv_names = []
        total = 0
        for i in range(args.files):
            text, full = station_file(rng)
            name = rng.choice(names) % i
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
            command = [args.program, "--csv"]
            label = "Khasadrupchu Bhutan"
            station = name
            if i % 3 == 0:
                station = rng.choice(["Paro", "Paro, \"Dzong\" station, Bhutan", " x "])
                command.append("--label=" + station)
                label = station[:22]
            done = subprocess.run(command + [name], cwd=folder, capture_output=True)
            assert done.returncode == 0, (name, done.stderr)
            # Warnings about lines that are probably misread may come; they
            # change nothing.
            warnings = done.stderr.decode().splitlines()
            assert done.stdout == b"", (name, done)
            assert all(": warning: " in line for line in warnings), (name, done)
            with open(os.path.join(folder, name + "_tsf")) as f:
                table_text = f.read()
            with open(os.path.join(folder, name + "_tsf.csv"), "rb") as f:
                csv_bytes = f.read()
            total += check(table_text, csv_bytes, station, label, full, name)
            csv_names.append(name + "_tsf.csv")
        check_pandas(folder, csv_names, total)
    print("%d station files: every CSV line holds its table fields" % args.files)


if __name__ == "__main__":
    sys.exit(main())
