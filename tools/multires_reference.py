#!/usr/bin/python3
"""Expected results of the multi-resolution image operations, computed
independently with SciPy and written as test data
(enhance/multires/tests/data/multires_reference.txt). Run with
/usr/bin/python3 (python3-scipy, python3-numpy); the tests only read the file.

- gauss: the soft convolution of an integer image with half width h is a
  Gaussian of full width at half maximum h (sigma = h / (2 sqrt(2 ln 2))),
  cut at radius h, edge samples repeated: scipy.ndimage.gaussian_filter in
  double with mode 'nearest', then rounded as the engine rounds (halves up
  for unsigned types, away from zero for signed).
- limitband: the Gaussian band limit of a float image, radius
  clamp(trunc(2.5 sigma), 3, 63): gaussian_filter, mode 'nearest'.
- resample: bilinear resampling with pixel centres mapped onto pixel
  centres: scipy.ndimage.map_coordinates, order 1, mode 'nearest', at
  (i + 0.5) in / out - 0.5 on each axis.
- reduce: the Gaussian reduction by 2 or 3, radius clamp(trunc(2.5 sigma),
  1, 3): gaussian_filter, mode 'nearest', every factor-th row and column.

File format (whitespace separated): a header line
  gauss TYPE H ROWS COLS | limitband SIGMA ROWS COLS |
  resample ROWS COLS DSTROWS DSTCOLS | reduce FACTOR SIGMA ROWS COLS
then one line of input samples and one line of expected samples, row-major.
"""
import math
import os

import numpy as np
from scipy import ndimage

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "enhance", "multires",
                   "tests", "data", "multires_reference.txt")

RANGES = {0: (0, 255), 1: (0, 65535), 2: (-32768, 32767)}


def engine_round(c, kind):
    if kind == 2:
        return np.where(c >= 0, np.floor(c + 0.5), np.ceil(c - 0.5))
    return np.floor(c + 0.5)


def gauss_case(rng, kind, h, rows, cols):
    lo, hi = RANGES[kind]
    image = rng.randint(lo, hi + 1, size=(rows, cols)).astype(np.int64)
    if h == 0:
        expected = image.astype(np.float64)
    else:
        sigma = 0.5 * h * math.sqrt(0.5 / math.log(2.0))
        expected = ndimage.gaussian_filter(image.astype(np.float64), sigma, mode="nearest",
                                           truncate=(h + 0.25) / sigma)
    expected = engine_round(expected, kind).astype(np.int64)
    return f"gauss {kind} {h} {rows} {cols}", ints(image), ints(expected)


def limitband_case(rng, sigma, rows, cols):
    image = (rng.rand(rows, cols) * 2000.0 - 500.0).astype(np.float32)
    h = min(max(int(2.5 * sigma), 3), 63)
    expected = ndimage.gaussian_filter(image.astype(np.float64), sigma, mode="nearest",
                                       truncate=(h + 0.25) / sigma)
    return f"limitband {sigma!r} {rows} {cols}", floats(image), floats(expected)


def resample_case(rng, rows, cols, dst_rows, dst_cols):
    image = (rng.rand(rows, cols) * 1000.0).astype(np.float32)
    y = (np.arange(dst_rows) + 0.5) * rows / dst_rows - 0.5
    x = (np.arange(dst_cols) + 0.5) * cols / dst_cols - 0.5
    yy, xx = np.meshgrid(y, x, indexing="ij")
    expected = ndimage.map_coordinates(image.astype(np.float64), [yy, xx], order=1,
                                       mode="nearest")
    return f"resample {rows} {cols} {dst_rows} {dst_cols}", floats(image), floats(expected)


def reduce_case(rng, factor, sigma, rows, cols):
    image = (rng.rand(rows, cols) * 1000.0).astype(np.float32)
    u = min(max(int(2.5 * sigma), 1), 3)
    smooth = ndimage.gaussian_filter(image.astype(np.float64), sigma, mode="nearest",
                                     truncate=(u + 0.25) / sigma)
    expected = smooth[::factor, ::factor]
    return f"reduce {factor} {sigma!r} {rows} {cols}", floats(image), floats(expected)


def ints(a):
    return " ".join(str(int(v)) for v in a.reshape(-1))


def floats(a):
    return " ".join("%.9g" % float(v) for v in a.reshape(-1))


def main():
    rng = np.random.RandomState(25)
    cases = []
    for kind in (0, 1, 2):
        for h in (0, 1, 2, 3, 4, 6, 10, 25):
            cases.append(gauss_case(rng, kind, h, 23, 29))
    for sigma in (0.5, 1.0, 2.0, 3.7, 8.0, 30.0):
        cases.append(limitband_case(rng, sigma, 37, 41))
    cases.append(limitband_case(rng, 2.0, 1, 50))
    for shape in ((10, 12, 10, 12), (7, 9, 20, 31), (2, 2, 4, 4), (30, 40, 11, 13),
                  (16, 16, 8, 32), (1, 20, 1, 45)):
        cases.append(resample_case(rng, *shape))
    for factor, sigma, rows, cols in ((2, 1.0, 33, 40), (2, 0.3, 20, 21), (3, 1.5, 31, 29),
                                      (3, 0.8, 12, 12), (2, 2.0, 1, 16)):
        cases.append(reduce_case(rng, factor, sigma, rows, cols))
    with open(OUT, "w") as f:
        for header, image, expected in cases:
            f.write(header + "\n" + image + "\n" + expected + "\n")


if __name__ == "__main__":
    main()
