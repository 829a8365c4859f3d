#!/usr/bin/python3
"""Reference compression lookup tables and envelope tables for the sequencer.

Each table maps the inputs of a window [lo, hi] to an output range [oL, oH]
through one of ten curve shapes (0 linear, 1 contrast, 2 gamma, 3 sigmoid,
4 user points, 5 knee, 6 two-sided sigmoid, 7 logarithm, 8 decibel window,
9 decibel conversion), in double precision with Python's math module (the
same C library functions, no fused multiply-add), each value truncated toward
zero. Inputs below the window take oL, above it oH (shape 6 from hi on);
shapes 8 and 9 cover the whole input range.

The envelope tables chain two such tables as the B mode does: the standard
envelope a knee table (shape 5, 2-byte entries) and a second table of the
"B LUT shape" (6, 2, 3 or linear); the 64-channel envelope a decibel
conversion followed by a decibel window. Entry i = second[first[i]].

Output (seq/modes/tests/data/compression_reference.txt, and the sequencer's
default envelopes in envelope_defaults_reference.txt):
  case NAME bits signed width shape lo hi oL oH count d1 ... (count, at least 4, doubles)
  envelope NAME standard|wide noise zero gamma range addDb saturation lutShape
           minIndex maxIndex p1 p2 p3 p4 minDataVal pivotIn pivotOut
each followed by the table as runs "value first last", one per line, then "end".
"""
import math
import os
import sys


def cdiv(a, b):
    """Integer division truncating toward zero, as C does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def lut(bits, signed, width, shape, lo, hi, o_lo, o_hi, d):
    """The table of 2^bits entries in input order (minimum input first)."""
    minimum = -(1 << (bits - 1)) if signed else 0
    maximum = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1
    mask = 0xFF if width == 1 else 0xFFFF
    table = {}
    W = hi - lo + 1
    R = o_hi - o_lo + 1
    if shape == 8:
        full = 255 if width == 1 else 65535
        a, b, c = int(d[0]), int(d[2]), int(d[3])
        for x in range(minimum, maximum + 1):
            table[x] = min(max(cdiv((x - b) * full, a) + c, 0), full)
    elif shape == 9:
        full = 255 if width == 1 else 65535
        k = int(d[1])
        for x in range(minimum, maximum + 1):
            v = 20.0 * math.log10(float(max(x, k)) + 1.0)
            table[x] = min(int(v), full) if v > 0.0 else 0
    else:
        end = hi - 1 if shape == 6 else hi
        for x in range(minimum, lo):
            table[x] = o_lo
        for x in range(end + 1, maximum + 1):
            table[x] = o_hi
        if shape == 0:
            f = lambda x: float(x - lo) * R / W + o_lo
        elif shape == 1:
            g = math.pow(2.0, 2.0 * d[0] / R - 1.0)
            f = lambda x: min(max((x - lo) * g + o_lo + (0.5 - (1.0 - d[1] / R) * g) * R,
                                  float(o_lo)), float(o_hi))
        elif shape == 2:
            f = lambda x: math.pow(float(x - lo) / W, 1.0 / d[0]) * R + o_lo
        elif shape == 3:
            f = lambda x: R / (1.0 + math.exp(5.0 * d[0] * (0.5 - float(x - lo) / W))) + o_lo
        elif shape == 4:
            n = len(d)
            S = o_hi - o_lo
            seg = W // n
            half = seg // 2
            x = lo
            while x < lo + half:
                table[x] = int(float(cdiv((lo + half - x) * o_lo, half)) +
                               (x - lo) * d[0] * float(S) / half)
                x += 1
            for k in range(n - 1):
                s = x
                while x < s + seg:
                    table[x] = int(float((x - s) * S) * d[k + 1] / seg +
                                   (seg - (x - s)) * d[k] * float(S) / seg)
                    x += 1
            s = x
            while x < s + half:
                table[x] = int(float(cdiv((x - s) * o_hi, half)) +
                               (half - (x - s)) * d[n - 1] * float(S) / half)
                x += 1
            while x <= hi:
                table[x] = o_hi
                x += 1
            f = None
        elif shape == 5:
            p, q = d[0], d[1]
            xk = lo + int(W * p)
            wk = xk - lo
            yk = int(R * q)
            c = math.pow(10.0, 0.05 * d[3] - 3.6)
            g = 10.0 / d[2]
            full = math.log((W - wk) * c + 1.0)
            f = lambda x: (math.pow(float(x - lo) / wk, g) * yk + o_lo if x < xk else
                           math.log((x - xk) * c + 1.0) / full * (R - yk) + o_lo + yk)
        elif shape == 6:
            p, q = d[0], d[1]
            xk = lo + int(W * p)
            wk = xk - lo
            yk = int(R * q)
            s1, s2 = 10.0 * d[2], 10.0 * d[3]
            L = lambda u, m, k: 1.0 / (1.0 + math.exp(k * (m - u)))
            m1, k1 = (p if s1 > 0.0 else p - 0.5), abs(s1)
            m2, k2 = (p if s2 > 0.0 else p + 0.5), abs(s2)
            l0 = L(0.0, m1, k1)
            lspan = L(float(wk) / W, m1, k1) - l0
            ua, ub = float(wk) / W, float(hi - lo) / W
            la = L(ua, m2, k2)
            uspan = L(ub, m2, k2) - la
            f = lambda x: (o_lo + yk * (L(float(x - lo) / W, m1, k1) - l0) / lspan if x < xk else
                           o_lo + yk + (R - yk) * (L(float(x - lo) / W, m2, k2) - la) / uspan)
        elif shape == 7:
            c = math.pow(10.0, 0.025 * d[0] - 3.6)
            full = math.log(float(W - lo) * c + 1.0)
            f = lambda x: math.log(float(x - lo) * c + 1.0) / full * (R - o_lo) + o_lo
        if f is not None:
            for x in range(lo, end + 1):
                v = int(f(x))
                assert o_lo <= v <= o_hi, (shape, x, v)
                table[x] = v
    assert all(0 <= v <= mask for v in table.values())
    return [table[x] & mask for x in range(minimum, maximum + 1)]


# name, bits, signed, width, shape, lo, hi, oL, oH, parameters
CASES = [
    ("linear_14", 14, 0, 1, 0, 0, 16383, 0, 255, []),
    ("linear_window", 10, 0, 1, 0, 100, 900, 10, 200, []),
    ("linear_signed", 10, 1, 2, 0, -300, 400, 0, 1000, []),
    ("contrast", 10, 0, 1, 1, 0, 1023, 0, 255, [300.0, 100.0]),
    ("contrast_flat", 10, 0, 1, 1, 200, 800, 20, 220, [50.0, 180.0]),
    ("gamma", 10, 0, 1, 2, 50, 1000, 0, 255, [2.2]),
    ("gamma_wide", 14, 0, 2, 2, 0, 16383, 0, 16383, [0.5]),
    ("sigmoid", 10, 0, 1, 3, 0, 1023, 0, 255, [1.7]),
    ("sigmoid_window", 12, 0, 1, 3, 400, 3000, 16, 235, [0.35]),
    ("user_points", 10, 0, 1, 4, 0, 1023, 0, 255, [0.1, 0.3, 0.5, 0.8, 0.95]),
    ("user_points_gap", 10, 0, 1, 4, 10, 1009, 5, 250, [0.2, 0.6, 0.9]),
    ("knee", 14, 0, 2, 5, 0, 16383, 0, 16383, [0.05, 0.02, 10.0, 60.0]),
    ("knee_no_power", 12, 0, 2, 5, 0, 4095, 0, 4095, [0.0, 0.0, 12.0, 45.0]),
    ("knee_no_log", 12, 0, 2, 5, 0, 4095, 0, 4095, [1.0, 0.7, 25.0, 45.0]),
    ("two_sided", 12, 0, 1, 6, 100, 4000, 0, 255, [0.4, 0.5, 0.8, 0.6]),
    ("two_sided_negative", 12, 0, 1, 6, 0, 4095, 10, 240, [0.3, 0.25, -0.5, -0.9]),
    ("logarithm", 12, 0, 1, 7, 0, 4095, 0, 255, [100.0]),
    ("decibel_window", 14, 0, 1, 8, 0, 16383, 0, 255, [75.0, 0.0, 10.0, 3.0]),
    ("decibel_window_wide", 12, 0, 2, 8, 0, 4095, 0, 255, [-900.0, 0.0, 2000.0, 100.0]),
    ("decibel_conversion", 14, 0, 2, 9, 0, 16383, 0, 16383, [0.0, 100.0]),
]

# name, kind, noise, zero, gamma, range, addDb, saturation, lutShape,
# minIndex, maxIndex, p1, p2, p3, p4, minDataVal, pivotIn, pivotOut
ENVELOPES = [
    ("standard_two_sided", "standard", 600, 300, 12, 60, 0, 100, 1,
     0, 10000, 5800, 5300, 4000, 5000, 0, 0, 0),
    ("standard_gamma", "standard", 800, 200, 10, 55, 5, 90, 2,
     500, 9500, 12, 0, 0, 0, 0, 0, 0),
    ("standard_sigmoid", "standard", 400, 100, 8, 70, -3, 100, 3,
     0, 10000, 9, 0, 0, 0, 0, 0, 0),
    ("standard_linear", "standard", 1000, 500, 15, 50, 0, 80, 0,
     1000, 9000, 0, 0, 0, 0, 0, 0, 0),
    ("wide", "wide", 0, 0, 0, 60, 0, 100, 0, 0, 10000, 0, 0, 0, 0, 20, 30, 5),
]

# The sequencer's own defaults for every envelope variable, on both board
# widths: what SequencerB loads before a host changes anything.
DEFAULT_ENVELOPES = [
    ("defaults_standard", "standard", 0, 0, 1, 30, 0, 255, 0, 0, 0, 0, 0, 0, 0, 15, 30, 40),
    ("defaults_wide", "wide", 0, 0, 1, 30, 0, 255, 0, 0, 0, 0, 0, 0, 0, 15, 30, 40),
]


def envelope(kind, noise, zero, gamma, drange, add_db, saturation, lut_shape,
             min_index, max_index, p1, p2, p3, p4, min_data, pivot_in, pivot_out):
    lo2 = int(min_index * 16383 * 0.0001)
    hi2 = int(max_index * 16383 * 0.0001)
    if lo2 >= hi2:
        # An empty window is refused: the table keeps its whole input range.
        lo2, hi2 = 0, 16383
    lo2, hi2 = max(lo2, 0), min(hi2, 16383)
    # Saturation clips at the largest value an 8-bit entry holds.
    top = min(saturation * 255 // 100, 255)
    if kind == "standard":
        first = lut(14, 0, 2, 5, 0, 16383, 0, 16383,
                    [noise * 6.103515625e-5, zero * 6.103515625e-5, float(gamma),
                     float(drange + add_db)])
        if lut_shape == 1:
            second = lut(14, 0, 1, 6, lo2, hi2, 0, top,
                         [p3 * 0.0001, p4 * 0.0001, p1 * 0.001 - 5.0, p2 * 0.001 - 5.0])
        elif lut_shape in (2, 3):
            second = lut(14, 0, 1, lut_shape, lo2, hi2, 0, top, [(p1 + 1.0) * 0.1])
        else:
            second = lut(14, 0, 1, 0, lo2, hi2, 0, top, [])
    else:
        first = lut(14, 0, 2, 9, 0, 16383, 0, 16383, [float(drange + 15), float(min_data)])
        second = lut(14, 0, 1, 8, lo2, hi2, 0, top,
                     [float(drange + 15), float(min_data), float(pivot_in), float(pivot_out)])
    return [second[first[i]] for i in range(16384)]


def runs(values):
    first = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[first]:
            yield values[first], first, i - 1
            first = i


def envelope_lines(entries):
    lines = []
    for entry in entries:
        name, kind = entry[0], entry[1]
        lines.append("envelope %s %s %s" % (name, kind, " ".join(str(v) for v in entry[2:])))
        for value, first, last in runs(envelope(kind, *entry[2:])):
            lines.append("%d %d %d" % (value, first, last))
        lines.append("end")
    return lines


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "..", "seq", "modes", "tests", "data")
    header = "# Written by tools/seq_compression_reference.py; do not edit."
    lines = [header]
    for name, bits, signed, width, shape, lo, hi, o_lo, o_hi, d in CASES:
        params = list(d) + [0.0] * max(0, 4 - len(d))
        lines.append("case %s %d %d %d %d %d %d %d %d %d %s" % (
            name, bits, signed, width, shape, lo, hi, o_lo, o_hi, len(d),
            " ".join(repr(float(v)) for v in params)))
        for value, first, last in runs(lut(bits, signed, width, shape, lo, hi, o_lo, o_hi, d)):
            lines.append("%d %d %d" % (value, first, last))
        lines.append("end")
    write(os.path.join(data, "compression_reference.txt"), lines + envelope_lines(ENVELOPES))
    write(os.path.join(data, "envelope_defaults_reference.txt"),
          [header] + envelope_lines(DEFAULT_ENVELOPES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
