#!/usr/bin/python3
"""Expected results of the latitude correction (flag 0x200: full-scale
gains, no stretch) on a textured 8-bit image with gains and exponents other
than 1 per level, computed independently in double precision from the
pyramid's definition (five-tap smoothing, 2 x 2 reduction, quarter-position
expansion, power-law mapping of the detail levels). Written as test data for
LatitudeCorrectTest.

Usage: tools/latitude_reference.py > enhance/multires/tests/data/latitude_reference.txt
"""
HGH, WID = 12, 14
F = 255.0
TAPS = (0.05, 0.25, 0.4, 0.25, 0.05)


def gain(level, levels):
    return 1.5 + 0.25 * level


def exponent(level, levels):
    return 0.6 + 0.15 * level


def image():
    rows = []
    for r in range(HGH):
        row = []
        for c in range(WID):
            v = 30 + 9 * c + 5 * r + (70 if 4 <= r <= 8 and 5 <= c <= 9 else 0)
            v += (r * 37 + c * 53) % 23
            row.append(min(v, 255))
        rows.append(row)
    return rows


def smooth_line(x):
    n = len(x)
    out = []
    for i in range(n):
        total = weight = 0.0
        for k, t in enumerate(TAPS):
            j = i + k - 2
            if 0 <= j < n:
                total += t * x[j]
                weight += t
        out.append(total / weight)
    return out


def transpose(a):
    return [list(col) for col in zip(*a)]


def smooth(a):
    rows = [smooth_line(r) for r in a]
    return transpose([smooth_line(c) for c in transpose(rows)])


def reduce2(a):
    return [[0.5 * (0.5 * (a[2 * i][2 * j] + a[2 * i][2 * j + 1]) +
                    0.5 * (a[2 * i + 1][2 * j] + a[2 * i + 1][2 * j + 1]))
             for j in range(len(a[0]) // 2)] for i in range(len(a) // 2)]


def expand_line(x):
    n = len(x)
    out = [x[0]]
    for k in range(n - 1):
        out.append(0.25 * (3 * x[k] + x[k + 1]))
        out.append(0.25 * (x[k] + 3 * x[k + 1]))
    out.append(x[n - 1])
    return out


def expand2(a):
    rows = [expand_line(r) for r in a]
    return transpose([expand_line(c) for c in transpose(rows)])


def power_of_two(n):
    p = 1
    while p < n:
        p *= 2
    return p


def main():
    src = image()
    R, K = power_of_two(HGH), power_of_two(WID)
    x = [row + [row[-1]] * (K - WID) for row in src]
    x += [list(x[-1]) for _ in range(R - HGH)]
    x = [[float(v) for v in row] for row in x]
    levels = []
    r, c = R, K
    while r >= 4 and c >= 4:
        reduced = reduce2(smooth(x))
        e = smooth(expand2(reduced))
        levels.append([[x[i][j] - e[i][j] for j in range(c)] for i in range(r)])
        x = reduced
        r, c = r // 2, c // 2
    count = len(levels)
    for p, level in enumerate(levels):
        g = gain(count - p, count)
        q = exponent(count - p, count)
        big = F * g
        for row in level:
            for j, v in enumerate(row):
                if abs(v) > 1:
                    row[j] = big * (1 if v > 0 else -1) * (abs(v) / F) ** q
                else:
                    row[j] = big * v * (1 / F) ** q
    for p in range(count - 1, -1, -1):
        e = smooth(expand2(x))
        x = [[e[i][j] + levels[p][i][j] for j in range(len(e[0]))] for i in range(len(e))]
    print("# latitude correction, flag 0x200; see tools/latitude_reference.py")
    print(HGH, WID)
    for row in src:
        print(*row)
    for i in range(HGH):
        print(*(int(min(max(x[i][j], 0.0), 255.0)) for j in range(WID)))


main()
