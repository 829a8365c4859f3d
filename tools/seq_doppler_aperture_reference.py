#!/usr/bin/python3
"""Reference distances and angles of the CW Doppler aperture geometry.

A probe of `elements` elements at `pitch` microns lies along x = 0, centred on
the origin; the focal point lies `focus` microns away at `angle` millidegrees
from the array's normal. For the middle of element e the script gives the
distance to the focal point (microns) and the angle under which the element
sees it (millidegrees, positive toward the higher elements), both truncated
toward zero, in double precision with Python's math module.

Output (seq/modes/tests/data/doppler_aperture_reference.txt), one case a line:
  elements pitch focus angle element distance angleTo
"""
import math
import os

CASES = [
    # elements, pitch, focus, angle (millidegrees), elements to look at
    (64, 300, 30000, 0, [0, 11, 24, 31, 32, 47, 63]),
    (128, 300, 40000, 10000, [0, 20, 64, 80, 127]),
    (64, 300, 20000, -15000, [5, 40]),
    (128, 475, 100000, 30000, [10, 100]),
    (64, 300, 1000, 0, [0, 63]),
]


def geometry(elements, pitch, focus, angle, element):
    half_width = (elements - 1) * pitch * 0.5
    radians = math.radians(angle / 1000.0)
    x = focus * math.cos(radians)
    y = focus * math.sin(radians) - (half_width - (element + 0.5) * pitch)
    distance = math.hypot(x, y)
    return int(distance), int(math.degrees(math.asin(y / distance)) * 1000.0)


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "seq", "modes", "tests",
                        "data", "doppler_aperture_reference.txt")
    with open(path, "w") as out:
        for elements, pitch, focus, angle, looked_at in CASES:
            for element in looked_at:
                distance, angle_to = geometry(elements, pitch, focus, angle, element)
                out.write(f"{elements} {pitch} {focus} {angle} {element} {distance} {angle_to}\n")


if __name__ == "__main__":
    main()
