#!/usr/bin/python3
"""Reference power-law envelope tables for the sequencer's EnvelopeTable tests.

For a start index s, saturation percent p, gamma code g and floor f the
table of 16384 entries is 0 below s, floor + (255 - floor) * x^(1/gamma)
(truncated, at most 255) with x = (i - s) / (e - s) up to the end index
e = p * 16384 / 100 (at least s + 1), and 255 from e on; gamma is
g * 0.05 + 0.6 below code 9, else (g - 8) * 0.25 + 1.

Output (seq/core/tests/data/envelope_log.txt): per case a line
  case s p g f
followed by the table as runs "value first last", one per line.
"""
import os
import sys

import numpy as np

CASES = [(1000, 50, 4, 10), (9000, 50, 12, 0), (0, 100, 0, 0), (2500, 80, 10, 40)]
ENTRIES = 16384


def table(start, percent, code, floor):
    end = percent * ENTRIES // 100
    if end <= start:
        end = start + 1
    gamma = code * 0.05 + 0.6 if code < 9 else (code - 8) * 0.25 + 1.0
    i = np.arange(ENTRIES)
    x = np.clip((i - start) / float(end - start), 0.0, 1.0)
    rise = np.trunc((255 - floor) * np.power(x, 1.0 / gamma)).astype(np.int64) + floor
    values = np.where(i < start, 0, np.where(i < end, np.minimum(rise, 255), 255))
    return values


def runs(values):
    first = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[first]:
            yield values[first], first, i - 1
            first = i


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "seq", "core", "tests", "data", "envelope_log.txt")
    with open(target, "w") as out:
        for case in CASES:
            out.write("case %d %d %d %d\n" % case)
            for value, first, last in runs(table(*case)):
                out.write("%d %d %d\n" % (value, first, last))
    return 0


if __name__ == "__main__":
    sys.exit(main())
