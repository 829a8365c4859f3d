#!/usr/bin/python3
"""Reference lookup tables and converted images for the scan converter tests.

Computes, independently of the library, the lookup table that wensa::init
builds for a few small geometries (linear, steered linear, curved, inverted
curved, sector, steered sector, curved with a sector) and the image that
converting a known frame through it gives. Scalar arithmetic uses Python
floats and the math module, the same IEEE doubles and C library functions
the library uses, so tables agree bit for bit; NumPy holds the images.

Writes scanconv/tests/data/<case>.txt:
    args <21 integers in the order of wensa::init>
    table <entry count>
    <entries, hex, 8 per line>
    image <width> <height>
    <one line of hex bytes per row; rows start filled with 0x5A>

Run from the repository root: /usr/bin/python3 tools/scanconv_reference.py
"""

import math
import os

import numpy as np

MDEG = math.pi / 180000.0
BACKGROUND = 0x5A


def tdiv(a, b):
    """Integer division truncating toward zero, as C++ does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def frame_byte(line, sample):
    """The test frame: distinct, non-linear values in every line and sample."""
    return (line * 29 + sample * 7 + ((line * sample) >> 3)) & 0xFF


class Geometry:
    NAMES = ("width height spl lines top bottom left right fs acquired steer sector "
             "ocol orow pw ph elements pitch radius maxsteer apex").split()

    def __init__(self, args):
        self.args = args
        for name, value in zip(self.NAMES, args):
            setattr(self, name, value)
        self.v = 1.54e9 / (32.0 * self.fs)
        self.n = 16 * (self.acquired - 1) + 1
        self.table_based = self.radius != 0 or self.sector != 0
        if self.table_based:
            self.sub_lines = [self.sub_line(k) for k in range(self.n)]

    def sub_line(self, k):
        n = self.n
        span = float((self.elements - 2 * self.apex - 1) * self.pitch)
        h = tdiv(self.sector, 2) * MDEG
        sigma = self.steer * MDEG
        m = self.maxsteer * MDEG
        s = h - 2.0 * h * k / n + sigma
        if s > 0.0 and s > m:
            s = m
        if s <= 0.0 and -m > s:
            s = -m
        if self.radius != 0:
            r = float(self.radius)
            alpha = span / r
            theta = alpha / 2.0 - k * alpha / (n - 1)
            x = -r * math.sin(theta)
            y = r * math.cos(theta)
            phi = theta + s
        else:
            x = k * span / (n - 1) - span / 2.0
            y = 0.0
            phi = s
        t = math.tan(phi)
        slope = -1.0 / t if abs(t) > 1e-300 else 1e308
        intercept = y - slope * x
        return (x, y, slope, intercept, 1.0 / slope)

    def offset(self, k, x, y):
        _, _, _, intercept, inverse = self.sub_lines[k]
        return x - (y - intercept) * inverse

    def map_pixel(self, c, r):
        """(line, line fraction, sample, sample fraction) or None outside."""
        x = float((c - self.ocol) * self.pw)
        y = float((r - self.orow) * self.ph)
        if self.table_based:
            return self.map_fan(x, y, r)
        return self.map_direct(x, y)

    def map_fan(self, x, y, r):
        radius = float(self.radius)
        if radius >= 0.0:
            if r < self.orow or x * x + y * y < radius * radius:
                return None
        elif r > self.orow or x * x + y * y > radius * radius:
            return None
        last = self.n - 1
        e0 = self.offset(0, x, y)
        e1 = self.offset(last, x, y)
        if (e0 < 0 and e1 < 0) or (e0 > 0 and e1 > 0):
            return None
        a, b = (0, last) if e0 < 0 else (last, 0)
        mid = last >> 1
        while True:
            if self.offset(mid, x, y) < 0:
                a = mid
                mid = (mid + b) >> 1
                if mid == a:
                    break
            else:
                b = mid
                mid = (mid + a) >> 1
                if mid == b:
                    break
        ox, oy = self.sub_lines[mid][0], self.sub_lines[mid][1]
        d = math.sqrt((x - ox) * (x - ox) + (y - oy) * (y - oy))
        s = int(d / self.v)
        return ((mid >> 4) - self.left, mid & 15, (s >> 4) - self.top, s & 15)

    def map_direct(self, x, y):
        delta = self.pitch * (self.elements - 1.0) / ((self.acquired - 1.0) * 16.0)
        sigma = self.steer * MDEG
        cos_sigma = math.cos(sigma) if self.steer != 0 else 1.0
        x0 = -((self.elements - 1.0) / 2.0) * self.pitch + self.left * delta * 16.0
        y0 = self.top * self.v * cos_sigma * 16.0
        xp = x - x0
        yp = y - y0
        if self.steer != 0:
            xp += y * math.sin(sigma) / cos_sigma
            yp /= cos_sigma
        h = int(xp / delta)
        s = int(yp / self.v)
        return (tdiv(h, 16), h & 15, tdiv(s, 16), s & 15)

    def lookup_table(self):
        words = ((self.lines * self.spl) - self.spl) // 4
        buckets = [[] for _ in range(words)]
        for r in range(self.height):
            for c in range(self.width):
                at = self.map_pixel(c, r)
                if at is None:
                    continue
                line, lf, sample, sf = at
                if not (0 < line < self.right - self.left - 1):
                    continue
                if not (0 <= sample < self.bottom - self.top - 1):
                    continue
                lf = 2 + (11 * lf) // 15
                byte = line * self.spl + sample
                pixel = r * self.width + c
                buckets[byte >> 2].append(((byte & 3) << 30) + (pixel << 8) + lf * 16 + sf)
        table = []
        for word in range(words - 1, -1, -1):
            bucket = buckets[word]
            assert len(bucket) <= 255
            if bucket:
                table.extend(bucket[:-1])
                table.append(bucket[-1] | 0x10000000)
            else:
                table.append(0x10000000)
        return table

    def convert(self, table):
        frame = np.array([[frame_byte(l, s) for s in range(self.spl)] for l in range(self.lines)],
                         dtype=np.int64).reshape(-1)
        image = np.full(self.width * self.height, BACKGROUND, dtype=np.uint8)
        word = ((self.lines * self.spl) - self.spl) // 4 - 1
        for e in table:
            index = e & 0xFF
            if index >= 0x20:
                c, d = index >> 4, index & 15
                w = ((16 - c) * (16 - d), c * (16 - d), (16 - c) * d, c * d)
                b = word * 4 + (e >> 30)
                samples = (frame[b], frame[b + self.spl], frame[b + 1], frame[b + self.spl + 1])
                image[(e >> 8) & 0xFFFFF] = sum(int(s) * wt for s, wt in zip(samples, w)) >> 8
            if e & 0x10000000:
                word -= 1
        return image.reshape(self.height, self.width)


# width height spl lines top bottom left right fs acquired steer sector
# ocol orow pw ph elements pitch radius maxsteer apex
CASES = {
    "linear": (64, 48, 128, 32, 0, 127, 0, 31, 40000000, 32, 0, 0,
               32, 0, 620, 52, 128, 300, 0, 0, 0),
    "linear_steered": (64, 48, 128, 32, 6, 133, 3, 34, 40000000, 40, 12000, 0,
                       30, 2, 560, 50, 128, 280, 0, 45000, 0),
    "curved": (64, 48, 128, 32, 0, 127, 0, 31, 5000000, 32, 0, 0,
               32, -70, 1500, 500, 128, 400, 40000, 0, 2),
    "curved_inverted": (64, 48, 128, 32, 0, 127, 0, 31, 5000000, 32, 0, 0,
                        32, 100, 1500, 450, 128, 400, -40000, 0, 0),
    "sector": (64, 48, 128, 32, 0, 127, 0, 31, 10000000, 32, 0, 90000,
               32, 1, 620, 420, 64, 200, 0, 45000, 0),
    "sector_steered": (64, 48, 128, 32, 4, 131, 2, 33, 10000000, 40, 7000, 80000,
                       30, 0, 560, 400, 96, 150, 0, 40000, 8),
    "curved_sector": (64, 48, 128, 32, 0, 127, 0, 31, 5000000, 32, 0, 30000,
                      32, -70, 1500, 500, 128, 400, 40000, 20000, 0),
}


def write_case(folder, name, args):
    geometry = Geometry(args)
    table = geometry.lookup_table()
    image = geometry.convert(table)
    with open(os.path.join(folder, name + ".txt"), "w") as out:
        out.write("args " + " ".join(str(a) for a in args) + "\n")
        out.write("table %d\n" % len(table))
        for i in range(0, len(table), 8):
            out.write(" ".join("%08x" % e for e in table[i:i + 8]) + "\n")
        out.write("image %d %d\n" % (geometry.width, geometry.height))
        for row in image:
            out.write("".join("%02x" % v for v in row) + "\n")
    kept = sum(1 for e in table if e & 0xFF >= 0x20)
    print("%-16s %6d entries, %5d pixels" % (name, len(table), kept))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "scanconv", "tests", "data")
    os.makedirs(folder, exist_ok=True)
    for name, args in CASES.items():
        write_case(folder, name, args)


if __name__ == "__main__":
    main()
