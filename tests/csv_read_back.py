#!/usr/bin/env python3
"""Converts generated station files with --csv, and all of them at once with
--csv=PATH and with --no-tables --csv=- on standard output, and reads every
CSV file back with Python's csv module (and with pandas when it is
installed): line by line it must hold what the station files say.

  csv_read_back.py PROGRAM [--files N] [--seed S]

For every table row and month, in the tables' order, a CSV line holds the
station (the --label text, else FILE as given), the row's year, the month,
and for mean, maximum and minimum the value read from the station file's
field: a plain decimal (no exponent) that reads back as the same 4-byte
real, empty for no data (-99.9, or no line for the month), NaN, inf or
-inf. The one CSV file of all FILEs holds one header line, then the lines
of each FILE converted, in the order given; a FILE that fails adds none.
"""
import argparse
import csv
import io
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
HEADER = ["station", "year", "month", "mean", "max", "min"]

# Six-column station fields beside ordinary values, with the 4-byte real
# that each one reads as (None: the no-data value -99.9).
SPECIAL_FIELDS = [
    ("   NaN", math.nan), ("  -NaN", math.nan), ("   Inf", math.inf), ("  -Inf", -math.inf),
    ("  -0.0", -0.0), ("   0.0", 0.0), (" -99.9", None), ("-99.90", None), (" -0.04", -0.04),
    (" 12.25", 12.25), ("  9.96", 9.96), ("-999.9", -999.9), ("      ", 0.0),
    ("-99.94", -99.94), ("9999.9", 9999.9), ("23.110", 23.11), (" 26.47", 26.47),
    ("123456", 12345.6), ("-10000", -1000.0), ("999999", 99999.9), (" 1.0e1", 10.0),
    ("1.0E10", 1.0e10), ("-1.E20", -1.0e20), ("99999.", 99999.0), (".00001", 1.0e-5),
    ("1.E-45", 1.0e-45), ("3.4E38", 3.4e38), ("-1.E-9", -1.0e-9),
]
PLAIN = re.compile(r"-?[0-9]+(\.[0-9]+)?")


def single(value):
    """The 4-byte real nearest to `value`."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def station_file(rng):
    """A station file's text and the grid that it gives: the real read for
    each (year, month, kind) that a line set, None for -99.9."""
    lines = []
    grid = {}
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
            for kind in range(3):
                if rng.random() < 0.25:
                    text, value = rng.choice(SPECIAL_FIELDS)
                else:
                    # Up to three decimals, as many as six columns hold.
                    value = rng.uniform(-60.0, 60.0)
                    decimals = rng.choice([1, 1, 2, 3])
                    text = "%6.*f" % (decimals, value)
                    while len(text) > 6:
                        decimals -= 1
                        text = "%6.*f" % (decimals, value)
                    value = float(text)
                fields.append(text)
                grid[(year, month, kind)] = None if value is None else single(value)
            lines.append(NAMES[month - 1] + " " + "".join(fields))
    text = "".join(line + "\n" for line in lines)
    if lines and rng.random() < 0.2:
        # A blank line: after December one more year line (one more row),
        # else the next month's line, of three blank fields.
        text += "\n"
        if last < 12:
            for kind in range(3):
                grid[(year, last + 1, kind)] = 0.0
    return text, grid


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


def check_value(text, expected, where):
    """`text` holds the real `expected` (None: no data)."""
    if expected is None:
        assert text == "", (where, text)
    elif math.isnan(expected):
        assert text == "NaN", (where, text)
    elif math.isinf(expected):
        assert text == ("inf" if expected > 0 else "-inf"), (where, text)
    else:
        assert PLAIN.fullmatch(text), (where, text)
        back = single(float(text))
        assert back == expected, (where, text, expected)
        assert math.copysign(1, back) == math.copysign(1, expected), (where, text)
        digits = text.lstrip("-").replace(".", "").strip("0")
        assert len(digits) <= 9, (where, text)


def table_years(table_text, label):
    """The year field of every table row, the same in all three tables."""
    rows = tables(table_text, label)
    for kind in (1, 2):
        assert [r[0] for r in rows[kind]] == [r[0] for r in rows[0]]
    return [r[0] for r in rows[0]]


def check_station(records, years, station, grid, where):
    """The CSV records of one station: one per table row and month."""
    assert len(records) == 12 * len(years), (where, len(records), len(years))
    n = 0
    for year_field in years:
        for month in range(1, 13):
            record = records[n]
            n += 1
            at = "%s line %d" % (where, n)
            assert len(record) == 6, at
            assert record[0] == station, (at, record[0], station)
            assert record[1] == year_field.strip(), at
            assert record[2] == str(month), at
            for kind in range(3):
                expected = grid.get((int(year_field), month, kind))
                check_value(record[3 + kind], expected, at)


def read_records(csv_bytes, where):
    records = list(csv.reader(io.StringIO(csv_bytes.decode(), newline="")))
    assert records[0] == HEADER, (where, records[0])
    return records[1:]


def check_pandas(folder, names, network, total, stations):
    """pandas reads every CSV file, and the network's one file, with the
    numbers of the csv module's texts: the value columns as floats (a column
    of whole numbers alone is guessed as integers, or as text past 2**64),
    with the parser that reads every decimal exactly (the default one reads
    those of more than about 17 digits after the point, below 1e-9,
    inexactly), as the README says."""
    try:
        import pandas
    except ImportError:
        print("pandas not installed: read back with the csv module alone")
        return
    values = {"mean": float, "max": float, "min": float}
    for name in names + [network]:
        path = os.path.join(folder, name)
        frame = pandas.read_csv(path, dtype=values, float_precision="round_trip")
        assert list(frame.columns) == HEADER, name
        with open(path, newline="") as f:
            records = list(csv.reader(f))[1:]
        assert len(frame) == len(records), name
        if not records:
            continue  # a header alone: pandas cannot type its columns
        assert frame["year"].dtype.kind == "i" and frame["month"].dtype.kind == "i", name
        for record, row in zip(records, frame.itertuples(index=False)):
            assert str(row[0]) == record[0], (name, row[0], record[0])
            for text, value in zip(record[3:], row[3:]):
                if not text or text == "NaN":
                    assert math.isnan(value), (name, text, value)
                else:
                    assert single(value) == single(float(text)), (name, text, value)
    frame = pandas.read_csv(os.path.join(folder, network))
    assert len(frame) == total, (len(frame), total)
    assert frame["year"].dtype.kind == "i" and frame["month"].dtype.kind == "i"
    assert frame["station"].nunique() == stations, (frame["station"].nunique(), stations)
    print("pandas %s reads %d lines, %d of them in one file, with numeric columns"
          % (pandas.__version__, 2 * total, total))


def run(command, folder, stdin=None):
    return subprocess.run(command, cwd=folder, capture_output=True, input=stdin)


def only_warnings(done, where):
    """Warnings about lines that are probably misread may come; they change
    nothing."""
    lines = done.stderr.decode().splitlines()
    assert all(": warning: " in line for line in lines), (where, done.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, default=60)
    parser.add_argument("--seed", type=int, default=17)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    rng = random.Random(args.seed)
    patterns = ["st%d.txt", "st %d, \"a\".txt", "dir/st%d.txt", "cr\r%d.txt", "lf\n%d.txt"]
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "dir"))
        with open(os.path.join(folder, "bad.txt"), "w") as f:
            f.write("1996\nOct   12.3  18.9   5.1\nNov   7.4  1x.0  -0.6\n")
        csv_names = []
        stations = []  # (FILE, table years, grid)
        total = 0
        for i in range(args.files):
            text, grid = station_file(rng)
            name = rng.choice(patterns) % i
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
            command = [args.program, "--csv"]
            label = "Khasadrupchu Bhutan"
            station = name
            if i % 3 == 0:
                station = rng.choice(["Paro", "Paro, \"Dzong\" station, Bhutan", " x "])
                command.append("--label=" + station)
                label = station[:22]
            done = run(command + [name], folder)
            assert done.returncode == 0, (name, done.stderr)
            assert done.stdout == b"", (name, done)
            only_warnings(done, name)
            with open(os.path.join(folder, name + "_tsf")) as f:
                years = table_years(f.read(), label)
            with open(os.path.join(folder, name + "_tsf.csv"), "rb") as f:
                records = read_records(f.read(), name)
            check_station(records, years, station, grid, name)
            total += len(records)
            csv_names.append(name + "_tsf.csv")
            stations.append((name, years, grid))

        # One file for the network, a failing FILE in the middle.
        files = [s[0] for s in stations]
        middle = len(files) // 2
        done = run([args.program, "--no-tables", "--csv=network.csv"]
                   + files[:middle] + ["bad.txt"] + files[middle:], folder)
        assert done.returncode == 1, done
        assert done.stdout == b"", done
        assert b"tsf: bad.txt:3: " in done.stderr, done.stderr
        with open(os.path.join(folder, "network.csv"), "rb") as f:
            network_bytes = f.read()
        records = read_records(network_bytes, "network.csv")
        assert len(records) == total, (len(records), total)
        start = 0
        for name, years, grid in stations:
            end = start + 12 * len(years)
            check_station(records[start:end], years, name, grid, "network.csv " + name)
            start = end

        # The same lines on standard output, with tables written meanwhile.
        done = run([args.program, "--csv=-"] + files, folder)
        assert done.returncode == 0, done.stderr
        only_warnings(done, "--csv=-")
        assert done.stdout == network_bytes, "standard output differs from network.csv"

        # Standard input to standard output.
        name, years, grid = stations[-1]
        with open(os.path.join(folder, name), "rb") as f:
            done = run([args.program, "--no-tables", "--csv=-", "-"], folder, f.read())
        assert done.returncode == 0, done.stderr
        check_station(read_records(done.stdout, "-"), years, "-", grid, "standard output")

        check_pandas(folder, csv_names, "network.csv", total,
                     len([s for s in stations if s[1]]))
    print("%d station files: every CSV line holds the values read, alone and in one file"
          % args.files)


if __name__ == "__main__":
    sys.exit(main())
