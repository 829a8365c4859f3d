#!/usr/bin/python3
"""Expected pixel positions of samples on curved and phased probes.

Writes utils/tests/data/pixel_coordinates.csv, one case a line:
type elements pitch radius apexOffset maxSteer line sample scaleX scaleY
originX originY samplingFrequency steerAngle sectorAngle -> px py

The geometry is computed here from first principles (circle of the curved
face, lateral element positions of the phased face) with NumPy, apart from
the C++ code, to check the library's pixel geometry.
"""
import math
import os

import numpy as np

CASES = [
    # type, elements, pitch, radius, apex, maxSteer, line, sample, sx, sy, ox, oy, fs, steer, sector
    (0, 128, 300, 40000, 0, 45000, 0, 0, 100, 100, 320, 0, 40000000, 0, 60000),
    (0, 128, 300, 40000, 0, 45000, 64, 500, 100, 100, 320, 0, 40000000, 0, 60000),
    (0, 128, 300, 40000, 0, 45000, 127, 2000, 100, 100, 320, 0, 40000000, 0, 60000),
    (0, 192, 250, 60000, 0, 20000, 10, 1500, 150, 120, 400, 10, 20000000, 0, 80000),
    (0, 192, 250, 60000, 0, 20000, 180, 3000, 150, 120, 400, 10, 20000000, 0, 80000),
    (0, 96, 400, 20000, 0, 30000, 47, 800, 80, 80, 256, 0, 40000000, 5000, 0),
    (2, 64, 200, 0, 0, 45000, 0, 1000, 100, 100, 320, 0, 40000000, 0, 90000),
    (2, 64, 200, 0, 0, 45000, 32, 1000, 100, 100, 320, 0, 40000000, 0, 90000),
    (2, 64, 200, 0, 0, 45000, 63, 2500, 100, 100, 320, 0, 40000000, 0, 90000),
    (2, 64, 200, 0, 0, 30000, 5, 2500, 100, 100, 320, 0, 40000000, 0, 90000),
    (2, 96, 220, 0, 4, 45000, 20, 1800, 90, 110, 300, 5, 30000000, 10000, 60000),
    (2, 96, 220, 0, 4, 45000, 90, 1800, 90, 110, 300, 5, 30000000, -20000, 60000),
]


def mdeg(v):
    return v * math.pi / 180000.0


def pixel(case):
    typ, n, pitch, radius, apex, max_steer, line, sample, sx, sy, ox, oy, fs, steer, sector = case
    aperture = (n - 2 * apex - 1) * pitch
    half = mdeg(int(sector / 2))
    depth = sample * 1540.0e6 / (2.0 * fs)
    # Lines are spread evenly over the sector from +half (line 0) to
    # -half (line n), positive angles pointing toward negative x.
    st = half - line * 2.0 * half / n
    if typ == 2:
        st += mdeg(steer)
    st = float(np.clip(st, -mdeg(max_steer), mdeg(max_steer)))
    if typ == 0:
        # Element `line` sits on a circle about the centre of curvature,
        # the arc spanning the aperture, line 0 at negative x.
        arc = aperture / radius
        phi = arc / 2.0 - line * arc / (n - 1)
        face = np.array([-radius * math.sin(phi), radius * math.cos(phi)])
        direction = np.array([-math.sin(phi + st), math.cos(phi + st)])
    else:
        face = np.array([line * aperture / (n - 1) - aperture / 2.0, 0.0])
        direction = np.array([-math.sin(st), math.cos(st)])
    x, y = face + depth * direction
    return math.trunc(ox + x / sx), math.trunc(oy + y / sy)


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "utils", "tests", "data", "pixel_coordinates.csv")
    with open(out, "w") as f:
        for case in CASES:
            px, py = pixel(case)
            f.write(" ".join(str(v) for v in case) + f" {px} {py}\n")


if __name__ == "__main__":
    main()
