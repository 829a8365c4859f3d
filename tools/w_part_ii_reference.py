#!/usr/bin/python3
"""Expected results of the W filter's second part on a textured tile (a
gradient with a bright square), computed independently in double precision
from the filter's formula and written as test data for WPartIITest.

The tile's disc sums are formed here as the convolution library delivers
them: the sum of kernel coefficient (32767 for 1.0) times sample, divided by
256, for the "w5" weighted disc (cos^2) and flat disc; the square sums from
the squares the stage keeps (v*v >> 16 unsigned, >> 15 signed). Each line
of the output holds a pixel's sample, its three sums (as 32-bit floats) and
the expected output sample.

Usage: tools/w_part_ii_reference.py > enhance/tiled/tests/data/w_part_ii_reference.txt
"""
import math
import struct

HGH, WID = 10, 14
N = 5
WEIGHT_SUM = 8.4243
DISC_COUNT = 25.0
PARAMS = {
    # w0..w5: smoothing (1, 0, 0.25, 0, 0, 0.25), and one with every term
    # in play, an offset and a share of the mean.
    "smooth": (1.0, 0.0, 0.25, 0.0, 0.0, 0.25),
    "all": (0.8, 0.05, 0.6, 0.3, 0.4, 0.1),
}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def kernels():
    radius = (N + 1) / 2
    centre = N // 2
    weighted, flat = [], []
    for i in range(N):
        for j in range(N):
            r = math.hypot(i - centre, j - centre)
            inside = r < radius
            weighted.append(int(32767 * math.cos(math.pi * r / (N + 1)) ** 2) if inside else 0)
            flat.append(32767 if inside else 0)
    return weighted, flat


def image(signed):
    """A gradient with a bright square, wider than the tile by the disc's
    reach on every side."""
    reach = N // 2
    rows = []
    for r in range(-reach, HGH + reach):
        row = []
        for c in range(-reach, WID + reach):
            v = 1200 * r + 900 * c + (7000 if 3 <= r <= 6 and 5 <= c <= 9 else 0)
            v += (r * 37 + c * 91) % 600
            row.append(v - 14000 if signed else v + 2000)
        rows.append(row)
    return rows


def square(v, signed):
    return (v * v) >> 15 if signed else (v * v) >> 16


def disc(rows, kernel, r, c, transform):
    total = 0
    k = 0
    for i in range(N):
        for j in range(N):
            total += kernel[k] * transform(rows[r + i][c + j])
            k += 1
    return f32(total / 256.0)


def expected(v, a, b, d, w, norm, signed):
    c = 1.0 / (32767 * 256) if signed else 1.0 / (32767 * 512)
    x = 2 * c * ((v * 32767) >> 8)
    sw, s1, sw2 = 2 * c * a, 2 * c * b, 2 * c * d
    mean = s1 / DISC_COUNT
    var = max((sw2 - 2 * mean * sw + WEIGHT_SUM * mean * mean) / WEIGHT_SUM, 0.0)
    w0, w1, w2, w3, w4, w5 = w
    y = w1 + norm * w0 * (w3 * w4 / norm + (1 - w4) * mean + w2 * (x - mean) / (math.sqrt(var) + w5 / w2))
    scale, low, high = (32768, -32768, 32767) if signed else (65536, 0, 65535)
    rr = scale * y
    if rr < low:
        return low
    if rr > high:
        return high
    return int(rr + 0.5) if rr >= 0 else -int(-rr - 0.5)


def main():
    weighted, flat = kernels()
    print("# W second part on a textured tile; see tools/w_part_ii_reference.py")
    for signed, norm in ((False, f32(256.0 / f32(65535.01171875 / 255.0))), (True, f32(1.0 / 3.5))):
        rows = image(signed)
        for name, w in PARAMS.items():
            w = tuple(f32(p) for p in w)
            print("tile", 2 if signed else 1, HGH, WID, repr(norm), name, *(repr(p) for p in w))
            for r in range(HGH):
                for c in range(WID):
                    v = rows[r + N // 2][c + N // 2]
                    a = disc(rows, weighted, r, c, lambda s: s)
                    b = disc(rows, flat, r, c, lambda s: s)
                    d = disc(rows, weighted, r, c, lambda s: square(s, signed))
                    print(v, repr(a), repr(b), repr(d), expected(v, a, b, d, w, norm, signed))


main()
