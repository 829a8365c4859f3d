#!/usr/bin/python3
"""The W filter's disc kernels computed independently with NumPy and written
as test data (enhance/tiled/tests/data/w_kernels.txt). Run with
/usr/bin/python3; the tests only read the file.

For a kernel of side N, r is an element's distance from the centre element
and R = (N + 1) / 2: the weighted disc holds floor(32767 cos^2(pi r / (N + 1)))
where r < R, else 0; the flat disc holds 32767 where r < R.

File format (whitespace separated), one line per side:
"N WEIGHTED_SUM FLAT_COUNT" followed by the N coefficients of the weighted
disc's centre row.
"""
import os

import numpy as np

SIDES = (3, 5, 7, 9, 11, 15)


def weighted_disc(n):
    c = n // 2
    y, x = np.mgrid[0:n, 0:n]
    r = np.hypot(y - c, x - c)
    inside = r < (n + 1) / 2.0
    values = np.floor(32767.0 * np.cos(np.pi * r / (n + 1)) ** 2).astype(np.int64)
    return np.where(inside, values, 0), int(inside.sum())


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "enhance", "tiled",
                       "tests", "data", "w_kernels.txt")
    with open(out, "w") as f:
        for n in SIDES:
            disc, count = weighted_disc(n)
            row = " ".join(str(v) for v in disc[n // 2])
            f.write(f"{n} {int(disc.sum())} {count} {row}\n")


if __name__ == "__main__":
    main()
