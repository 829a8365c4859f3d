#!/usr/bin/python3
"""Reference focusing delays for the sequencer's TimeDelays tests.

Places the aperture's elements in the plane (on the face of a linear or
phased array, on the arc of a convex one), measures each element's distance
to the focal point with NumPy, and turns path differences into ticks of
osr x 40 MHz:
  linear, convex: (distance of the aperture centre - distance of element k)
                  / c x fs, truncated toward zero;
  phased:         (distance of entry 0 - distance of entry k) / c x fs,
                  rounded to the nearest tick.

Output (one case per line, written to seq/core/tests/data/time_delays.txt):
  type pitch radius elements apex centre distance angle n speed osr : delays
"""
import os
import sys

import numpy as np

CASES = [
    # type, pitch, radius, elements, apex, centre, distance, angle, n, speed, osr
    (1, 300, 0, 128, 0, 640, 10000, 0, 4, 1540, 4),
    (1, 300, 0, 128, 0, 645, 10000, 20000, 4, 1540, 1),
    (1, 300, 0, 128, 0, 423, 35000, -12500, 16, 1540, 4),
    (1, 245, 0, 192, 0, 1017, 60000, 7000, 32, 1480, 1),
    (2, 200, 0, 64, 1, 640, 10000, 20000, 4, 1540, 1),
    (2, 200, 0, 64, 1, 640, 10000, 0, 4, 1540, 4),
    (2, 180, 0, 96, 1, 475, 45000, -30000, 24, 1540, 2),
    (2, 250, 0, 64, 0, 320, 30000, 5000, 8, 1540, 4),
    (0, 330, 60000, 128, 0, 640, 50000, 0, 16, 1540, 4),
    (0, 330, 60000, 128, 0, 533, 80000, 3000, 24, 1540, 1),
    (0, 480, 40000, 96, 0, 307, 25000, -8000, 12, 1450, 2),
]

RAD_PER_MDEG = 1.7453292519943296e-5


def element_positions(kind, pitch, radius, centre, n):
    """Lateral and depth position (microns) of the 2n aperture elements,
    relative to the aperture centre on the probe face."""
    fraction = int(np.fmod(centre, 10))
    offset_elements = (np.arange(2 * n) - n + 1) - fraction / 10.0
    if kind == 0:
        phi = offset_elements * pitch / radius
        return radius * np.sin(phi), radius * (np.cos(phi) - 1.0)
    return offset_elements * pitch, np.zeros(2 * n)


def delays(case):
    kind, pitch, radius, elements, apex, centre, distance, angle, n, speed, osr = case
    theta = angle * RAD_PER_MDEG
    focus = np.array([-distance * np.sin(theta), distance * np.cos(theta)])
    lateral, depth = element_positions(kind, pitch, radius, centre, n)
    path = np.hypot(lateral - focus[0], depth - focus[1])
    fs = osr * 40e6
    if kind == 2 and apex != 0:
        ticks = (path[0] - path) / (speed * 1e6) * fs
        return np.floor(ticks + 0.5).astype(int)
    centre_path = np.hypot(focus[0], focus[1])
    ticks = (centre_path - path) / (speed * 1e6) * fs
    return np.trunc(ticks).astype(int)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "seq", "core", "tests", "data", "time_delays.txt")
    with open(target, "w") as out:
        for case in CASES:
            values = " ".join(str(v) for v in delays(case))
            out.write(" ".join(str(v) for v in case) + " : " + values + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
