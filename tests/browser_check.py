#!/usr/bin/env python3
"""Renders pictures of station files in headless Chromium and checks the
colours on the screen against the colours their cells should have.

Usage: browser_check.py TSF STATION_FILE

The station file is examples/station.txt: 2005 Jul maximum 27.4 is the
warmest value, 2005 Jan minimum -6.5 the coldest, and 2003 Jan has no data.
Then long records of known values, 700, 1000, 3000 and 9999 years, where
every pixel of every map is checked: a row per year up to 1000 rows, the
average of 5 or 10 years beyond, on the tables' own scale and on a fixed one.
Exit status 77 (skipped) when Chromium is missing, except on CI (CI=true),
where a missing browser is a failure.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77

# The colour scale, coldest first, and the colours of the cells that hold no
# ordinary value.
STOPS = [(0x44, 0x01, 0x54), (0x47, 0x2d, 0x7b), (0x3b, 0x52, 0x8b),
         (0x2c, 0x72, 0x8e), (0x21, 0x90, 0x8c), (0x27, 0xad, 0x81),
         (0x5d, 0xc8, 0x63), (0xaa, 0xdc, 0x32), (0xfd, 0xe7, 0x25)]
SPECIAL_FILLS = {"nan": "#ff00ff", "inf": "#e31a1c", "-inf": "#000000", "none": "url(#gap)"}
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
KINDS = ["mean", "maximum", "minimum"]
FILL_VALUE = struct.unpack("<f", struct.pack("<f", -99.9))[0]
CELL = re.compile(r'<rect x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)" '
                  r'fill="([^"]+)"><title>([^<]*)</title></rect>')

def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def read_png(path):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos = 8
    idat = b""
    width = height = colour_type = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour_type not in (2, 6) or interlace != 0:
                raise ValueError("unexpected PNG format %d/%d/%d" % (depth, colour_type, interlace))
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def cell(svg, title):
    """The x, y, width, height and fill of the cell with this title."""
    match = re.search(
        r'<rect x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)" '
        r'fill="([^"]+)"><title>' + re.escape(title) + "</title>", svg)
    if not match:
        raise AssertionError("no cell titled %r" % title)
    x, y, w, h = (float(v) for v in match.groups()[:4])
    return x, y, w, h, match.group(5)


def inner_pixels(rows, box):
    """The pixels of a cell, a few pixels in from its edges."""
    x, y, w, h, _ = box
    return [rows[j][i] for j in range(int(y) + 3, int(y + h) - 3)
            for i in range(int(x) + 3, int(x + w) - 3)]


def lightness(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return 116 * y ** (1 / 3) - 16 if y > 216 / 24389 else 24389 / 27 * y


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def near(pixel, expected, tolerance=2):
    return max(abs(pixel[k] - expected[k]) for k in range(3)) <= tolerance


def hatched(pixels):
    """Light greys and white, no hue: a month without data."""
    return all(max(p) - min(p) <= 3 and min(p) >= 0xa0 for p in pixels)


class Checker:
    def __init__(self, browser, folder):
        self.browser = browser
        self.folder = folder
        self.failures = []

    def check(self, ok, text):
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            self.failures.append(text)
        return ok

    def render(self, picture, svg, factor=1):
        """The screenshot of the picture at its own size, `factor` device
        pixels to a pixel of the picture: its rows of pixels."""
        width, height = (int(v) for v in re.search(r'<svg [^>]*width="(\d+)" height="(\d+)"',
                                                   svg).groups())
        width, height = round(width * factor), round(height * factor)
        shot = os.path.join(self.folder, "shot.png")
        profile = tempfile.mkdtemp(dir=self.folder)
        command = [self.browser, "--headless", "--no-sandbox", "--disable-gpu",
                   "--disable-quic", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   "--force-device-scale-factor=%g" % factor, "--user-data-dir=" + profile,
                   "--screenshot=" + shot,
                   "--window-size=%d,%d" % (round(width / factor), round(height / factor)),
                   "file://" + picture]
        if not os.path.isdir("/dev/shm"):
            command.insert(1, "--disable-dev-shm-usage")
        subprocess.run(command, check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shot_width, shot_height, rows = read_png(shot)
        self.check((shot_width, shot_height) == (width, height),
                   "screenshot is %dx%d, the picture %dx%d"
                   % (shot_width, shot_height, width, height))
        return rows

    def run_tsf(self, tsf, args):
        subprocess.run([tsf] + args, cwd=self.folder, check=True)


def check_example(checker, tsf, station):
    """The example station: a few known cells, the scale's ends and the legend."""
    check = checker.check
    shutil.copy(station, os.path.join(checker.folder, "station.txt"))
    checker.run_tsf(tsf, ["--svg", "station.txt"])
    picture = os.path.join(checker.folder, "station.txt_tsf.svg")
    with open(picture, encoding="utf-8") as f:
        svg = f.read()
    rows = checker.render(picture, svg)
    check("<title>station.txt</title>" in svg, "the title is the station file's name")
    # Each ordinary cell shows exactly the colour the picture gives it.
    warm = cell(svg, "2005 Jul maximum 27.4")
    cold = cell(svg, "2005 Jan minimum -6.5")
    for name, box in (("warm month", warm), ("cold month", cold),
                      ("mild month", cell(svg, "2004 Apr mean 12.0"))):
        pixels = inner_pixels(rows, box)
        expected = hex_rgb(box[4])
        off = max(max(abs(p[k] - expected[k]) for k in range(3)) for p in pixels)
        check(pixels and off <= 2, "%s %s: %d pixels within %d of %s"
              % (name, box[4], len(pixels), off, box[4]))
    # The warm end of the scale is a light yellow, the cold end a dark violet.
    warm_pixel = inner_pixels(rows, warm)[0]
    cold_pixel = inner_pixels(rows, cold)[0]
    check(lightness(warm_pixel) > 80 and warm_pixel[0] > 180 and warm_pixel[2] < 100,
          "warm month is light yellow: %s" % (warm_pixel,))
    check(lightness(cold_pixel) < 30 and cold_pixel[2] > cold_pixel[1],
          "cold month is dark violet: %s" % (cold_pixel,))
    # A month without data: white hatched with grey, no hue.
    gap = cell(svg, "2003 Jan mean -99.9")
    check(gap[4] == "url(#gap)", "month without data is hatched")
    pixels = inner_pixels(rows, gap)
    shades = {p[0] // 16 for p in pixels}
    check(pixels and hatched(pixels) and max(shades) == 15 and len(shades) > 1,
          "month without data shows light greys and white, no hue: %s"
          % sorted(set(pixels))[:4])
    # The legend names what the tables hold: months without data, no NaN
    # or infinities.
    check(">no data (-99.9)</text>" in svg and ">NaN</text>" not in svg
          and ">INF</text>" not in svg, "the legend names months without data only")
    # The legend's colour bar runs from the cold colour at the bottom to
    # the warm one at the top.
    bar = re.search(r'<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" '
                    r'fill="url\(#scale\)"', svg)
    bx, by, bw, bh = (int(v) for v in bar.groups())
    top = rows[by + 2][bx + bw // 2]
    bottom = rows[by + bh - 3][bx + bw // 2]
    check(lightness(top) > 80 and lightness(bottom) < 25,
          "legend bar from dark %s at the bottom to light %s at the top" % (bottom, top))


# A long record of known values: a valley station's seasons, a slow swing
# of six degrees over 600 years, noise of six degrees either way, and a few
# cells of each special kind and beyond the fixed scale.
NORMALS = [-8, -5, 1, 8, 14, 19, 22, 21, 16, 9, 2, -5]


def known_field(year, month, kind):
    """The six-column field of a cell; None for a month without a line."""
    if year % 50 == 7 and month < 5:
        return None  # the block starts in May
    special = {(1, 3, 97): " -99.9", (2, 4, 389): "   NaN", (2, 7, 541): "   INF",
               (3, 1, 607): "  -INF", (2, 8, 211): "  52.3", (3, 2, 223): " -41.0"}
    for (k, m, every), text in special.items():
        if kind == k and month == m and year % every == 0:
            return text
    noise = (year * 2654435761 ^ month * 40503 ^ kind * 69069) % 121 - 60
    swing = (year % 600 - 300) // 10
    tenths = 10 * NORMALS[month - 1] + (0, 70, -70)[kind - 1] + swing + noise
    return "%6.1f" % (tenths / 10)


def write_known_station(path, first, last):
    lines = []
    for year in range(first, last + 1):
        lines.append("%4d" % year)
        for month in range(1, 13):
            fields = [known_field(year, month, kind) for kind in (1, 2, 3)]
            if fields[0] is not None:
                lines.append(MONTHS[month - 1] + " " + "".join(fields))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def cell_value(field):
    """What a field of the known file holds: a kind and a float32 value."""
    if field is None or field.strip() == "-99.9":
        return "none", FILL_VALUE
    text = field.strip()
    if text in ("NaN", "INF", "-INF"):
        return text.lower(), float(text.lower())
    return "value", struct.unpack("<f", struct.pack("<f", float(text)))[0]


def scale_colour(t):
    """The colour at position t of the scale, as the program rounds it."""
    if not t > 0:
        return STOPS[0]
    if t >= 1:
        return STOPS[-1]
    along = t * 8
    i = min(int(along), 7)
    f = along - i

    def mix(a, b):
        x = a + (b - a) * f
        return math.floor(x) + (1 if x - math.floor(x) >= 0.5 else 0)
    return tuple(mix(STOPS[i][c], STOPS[i + 1][c]) for c in range(3))


def band_fill(cells, low, high):
    """The fill of a band's cell: NaN, INF or -INF among its years, or else
    the average of its ordinary values, or no data."""
    kinds = {kind for kind, _ in cells}
    for special in ("nan", "inf", "-inf"):
        if special in kinds:
            return SPECIAL_FILLS[special]
    values = [value for kind, value in cells if kind == "value"]
    if not values:
        return SPECIAL_FILLS["none"]
    average = sum(values) / len(values)
    return "#%02x%02x%02x" % scale_colour((average - low) / (high - low))


def years_per_band(first, last):
    for years in (1, 2, 5, 10, 20, 50):
        if last // years - first // years + 1 <= 1000:
            return years
    raise AssertionError("too many years")


def check_long_record(checker, tsf, first, last, scale):
    """Every pixel of every map of a long record's picture shows the colour
    that the years of its row should give it."""
    check = checker.check
    count = last - first + 1
    name = "known%d.txt" % count
    write_known_station(os.path.join(checker.folder, name), first, last)
    checker.run_tsf(tsf, ["--svg"] + (["--scale=%g:%g" % scale] if scale else []) + [name])
    picture = os.path.join(checker.folder, name + "_tsf.svg")
    with open(picture, encoding="utf-8") as f:
        svg = f.read()
    rows = checker.render(picture, svg)
    what = "%d rows" % count
    check("<title>%s</title>" % name in svg, "%s: the title is the station file's name" % what)
    years = years_per_band(first, last)
    said = "one row per year," if years == 1 else "one row per %d years, coloured by their average;" % years
    check(said in svg, "%s: the subtitle says %r" % (what, said))
    ticks = [float(t) for t in re.findall(r'<text x="[0-9.]+" y="[0-9.]+" font-size="10">'
                                          r'([-0-9.]+)</text>', svg)]
    low, high = scale if scale else (ticks[0], ticks[-1])
    cells = CELL.findall(svg)
    bands = last // years - first // years + 1
    if not check(len(cells) == 3 * bands * 12, "%s: %d cells, 36 in each of %d rows"
                 % (what, len(cells), bands)):
        return
    wrong_fill = wrong_text = wrong_place = wrong_pixels = 0
    first_wrong = []
    for kind in (1, 2, 3):
        top = 96
        for band in range(bands):
            band_first = max(first, (first // years + band) * years)
            band_last = min(last, (first // years + band + 1) * years - 1)
            for month in range(1, 13):
                x, y, w, h, fill, title = cells[((kind - 1) * bands + band) * 12 + month - 1]
                fields = [known_field(year, month, kind) for year in range(band_first, band_last + 1)]
                expected = band_fill([cell_value(f) for f in fields], low, high)
                texts = ["%d %s %s %s" % (year, MONTHS[month - 1], KINDS[kind - 1],
                                          (f or " -99.9").strip())
                         for year, f in zip(range(band_first, band_last + 1), fields)]
                if years > 1:
                    span = ("%d" % band_first if band_first == band_last
                            else "%d-%d" % (band_first, band_last))
                    heading = "%s %s %s: " % (span, MONTHS[month - 1], KINDS[kind - 1])
                    lines = title.split("&#10;")
                    text_ok = lines[0].startswith(heading) and lines[1:] == texts
                else:
                    text_ok = title == texts[0]
                x, y, w, h = (float(v) for v in (x, y, w, h))
                place_ok = (y == top and h == int(h) and h >= 1
                            and x == 60 + (kind - 1) * 320 + (month - 1) * 22 and w == 22)
                pixels = [rows[j][i] for j in range(int(y), int(y + h))
                          for i in range(int(x), int(x + w))]
                if fill == "url(#gap)":
                    pixels_ok = hatched(pixels)
                else:
                    colour = hex_rgb(fill)
                    pixels_ok = all(near(p, colour) for p in pixels)
                wrong_fill += fill != expected
                wrong_text += not text_ok
                wrong_place += not place_ok
                wrong_pixels += not pixels_ok
                if (fill != expected or not text_ok or not place_ok or not pixels_ok) \
                        and len(first_wrong) < 3:
                    first_wrong.append((title[:60], fill, expected, sorted(set(pixels))[:3]))
            top += h
    check(wrong_fill == 0, "%s: every cell's fill is its years' colour (%d wrong) %s"
          % (what, wrong_fill, first_wrong))
    check(wrong_text == 0, "%s: every cell's hover text names its years' values (%d wrong)"
          % (what, wrong_text))
    check(wrong_place == 0, "%s: rows of whole pixels that meet exactly (%d wrong)"
          % (what, wrong_place))
    check(wrong_pixels == 0, "%s: every pixel of every cell shows its colour (%d wrong)"
          % (what, wrong_pixels))
    if scale:
        check(">fixed scale: %g to %g</text>" % scale in svg,
              "%s: the legend says the scale is fixed" % what)
        check(">some values above %g</text>" % scale[1] in svg and
              ">some values below %g</text>" % scale[0] in svg,
              "%s: the legend says values fall outside it" % what)
    return picture, svg, cells


def check_scaled(checker, picture, svg, cells, factor):
    """On a screen of `factor` device pixels to a pixel, every device pixel
    of the maps shows the colour of one of the cells it covers: rows of the
    maps may take one device pixel more or less, but are never blended."""
    rows = checker.render(picture, svg, factor)
    fills = {}  # by the picture's pixel
    for x, y, w, h, fill, _ in cells:
        x, y, w, h = (int(float(v)) for v in (x, y, w, h))
        for j in range(y, y + h):
            for i in range(x, x + w):
                fills[i, j] = fill
    top = min(int(float(c[1])) for c in cells)
    bottom = max(int(float(c[1])) + int(float(c[3])) for c in cells)

    def covered(start):
        first, last = start / factor, (start + 1) / factor
        return range(int(first), math.ceil(last))
    wrong = 0
    example = None
    for dy in range(math.ceil(top * factor), int(bottom * factor)):
        for kind in range(3):
            for dx in range(math.ceil((60 + 320 * kind) * factor),
                            int((60 + 320 * kind + 264) * factor)):
                pixel = rows[dy][dx]
                choices = {fills[i, j] for j in covered(dy) for i in covered(dx)}
                if not any(hatched([pixel]) if fill == "url(#gap)" else near(pixel, hex_rgb(fill))
                           for fill in choices):
                    wrong += 1
                    example = example or (dx, dy, pixel, choices)
    checker.check(wrong == 0, "%s at %g device pixels a pixel: every device pixel of the maps "
                  "shows a cell's colour (%d wrong) %s" % (os.path.basename(picture), factor,
                                                           wrong, example or ""))


def main():
    tsf, station = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    browser = find_browser()
    if browser is None:
        if os.environ.get("CI") == "true":
            print("chromium is missing on CI: scripts/setup.sh installs it")
            return 1
        print("chromium is not installed: skipped")
        return SKIPPED

    with tempfile.TemporaryDirectory() as folder:
        checker = Checker(browser, folder)
        check_example(checker, tsf, station)
        check_long_record(checker, tsf, 1301, 2000, None)
        for first, last in ((1001, 2000), (1, 3000), (1, 9999)):
            drawn = check_long_record(checker, tsf, first, last, (-30, 45))
            if last == 3000:
                # A screen whose pixels do not meet the picture's.
                check_scaled(checker, *drawn, 1.5)

    if checker.failures:
        print("%d check(s) failed" % len(checker.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
