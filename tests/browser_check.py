#!/usr/bin/env python3
"""Renders the picture of a station file in headless Chromium and checks the
colours of a few known cells in the screenshot.

Usage: browser_check.py TSF STATION_FILE

The station file is examples/station.txt: 2005 Jul maximum 27.4 is the
warmest value, 2005 Jan minimum -6.5 the coldest, and 2003 Jan has no data.
Exit status 77 (skipped) when Chromium is missing, except on CI (CI=true),
where a missing browser is a failure.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77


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


def main():
    tsf, station = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    browser = find_browser()
    if browser is None:
        if os.environ.get("CI") == "true":
            print("chromium is missing on CI: scripts/setup.sh installs it")
            return 1
        print("chromium is not installed: skipped")
        return SKIPPED

    failures = []

    def check(ok, text):
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            failures.append(text)

    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(station, os.path.join(folder, "station.txt"))
        subprocess.run([tsf, "--svg", "station.txt"], cwd=folder, check=True)
        picture = os.path.join(folder, "station.txt_tsf.svg")
        with open(picture, encoding="utf-8") as f:
            svg = f.read()
        width, height = (int(v) for v in re.search(r'<svg [^>]*width="(\d+)" height="(\d+)"',
                                                   svg).groups())
        shot = os.path.join(folder, "shot.png")
        command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                   "--force-device-scale-factor=1", "--user-data-dir=" + folder + "/profile",
                   "--screenshot=" + shot, "--window-size=%d,%d" % (width, height),
                   "file://" + picture]
        if not os.path.isdir("/dev/shm"):
            command.insert(1, "--disable-dev-shm-usage")
        subprocess.run(command, check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shot_width, shot_height, rows = read_png(shot)
        check((shot_width, shot_height) == (width, height),
              "screenshot is %dx%d, the picture %dx%d" % (shot_width, shot_height, width, height))

        def hex_rgb(text):
            return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))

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
        greys = all(max(p) - min(p) <= 3 for p in pixels)
        shades = {p[0] // 16 for p in pixels}
        check(pixels and greys and min(shades) >= 10 and max(shades) == 15 and len(shades) > 1,
              "month without data shows light greys and white, no hue: %s"
              % sorted(set(pixels))[:4])
        # The legend's colour bar runs from the cold colour at the bottom to
        # the warm one at the top.
        bar = re.search(r'<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" '
                        r'fill="url\(#scale\)"', svg)
        bx, by, bw, bh = (int(v) for v in bar.groups())
        top = rows[by + 2][bx + bw // 2]
        bottom = rows[by + bh - 3][bx + bw // 2]
        check(lightness(top) > 80 and lightness(bottom) < 25,
              "legend bar from dark %s at the bottom to light %s at the top" % (bottom, top))

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
