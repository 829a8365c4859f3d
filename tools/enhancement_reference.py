#!/usr/bin/python3
"""Expected results of the enhancement stage's transfer tables and second
half, computed with NumPy in double precision from the formulas of each form,
and written as test data (enhance/tiled/tests/data/enhancement_reference.txt).
Run with /usr/bin/python3 (python3-numpy); the tests only read the file.

Forms: portable (indices truncated), steered (the four-wide form of codes 0
and 9: indices rounded to nearest after taking off one half), fuse (the
isotropic formulas of STD and LP1 and the direct formulas of the other
codes).

The engine's four-wide forms compute in single precision with approximated
atan2, sine and cosine. Each pixel carries a tolerance: one unit, plus a
single-precision bound on the terms of its formula, plus, where a table index
lies so close to a step that single precision may pick its neighbour, the
change that the neighbouring entry makes.

File format (whitespace separated):
  table NAME ORIMODE ENHPAR0 .. ENHPAR8, then three lines of 256 values
  (T0, T1, T2);
  case FORM CODE PRECODE ISO THREEDIR TILETYPE OUTTYPE RESPFLOATS PREFLOATS
       NORM ROTATION TABLE PREFILTER ENHFILTER PREPAR0 PREPAR1 PREPAR2
       ORIPAR3 ROWS COLS
  (TABLE names the table whose parameters the band carries), then ROWS * COLS
  pixel lines: s lp hp h1 h2 pre0 pre1 pre2 expected tolerance.
"""
import math
import os

import numpy as np

F32 = np.float32
RNG = np.random.default_rng(20261214)

# Noise factors and filter scales of the sets used.
NOISE = {"aver1": F32(2.000061), "aver5": F32(0.237416), "enh2a_s09": F32(1.0)}
SCALE = {
    "aver1": [F32(1.1920929e-07)],
    "aver5": [F32(1.1920929e-07)],
    "enh2a_s09": [F32(1.8355959e-09), F32(1.0584701e-07), F32(2.6798032e-08),
                  F32(1.35486525e-05)],
}


def smooth_step(x, g, xa, xb, ya, yb, q):
    lo, hi = min(xa, xb), max(xa, xb)
    y_lo, y_hi = (ya, yb) if xa <= xb else (yb, ya)
    x = min(max(x, lo), hi)
    t = x - (lo + hi) / 2.0
    u = 1.0 - 2.0 * abs(t) / (hi - lo)
    # u is never below 0 but by rounding at the clamped ends.
    if u <= 0.0:
        w = 0.0 if g > 0 else 1e6
    else:
        w = u ** g
    v = (1.0 - w) * (1.0 if t >= 0 else -1.0)
    r = (y_hi - y_lo) * v / 2.0 + (y_hi + y_lo) / 2.0
    if r == 0.0:
        return 0.0 if q > 0 else 1e6
    return math.copysign(abs(r) ** q, r)


def transfer(enh, ori_mode):
    enh = [float(F32(p)) for p in enh]
    if enh[5] != 0.0:
        c, h = enh[6] / 256.0, 0.5 / enh[5]
        xa, xb = c - h, c + h
    else:
        xa, xb = -1e6, 1e6
    lo2, hi2 = (0.25, 0.65) if ori_mode == 2 else (0.4, 0.8)
    t0, t1, t2 = [], [], []
    for i in range(256):
        v = F32(i) * F32(F32(1.0) / F32(255.0))
        if v == 0:
            v = F32(0.002)
        v = float(v)
        t0.append(v ** (-enh[3]) * smooth_step(v, 1.5, xa, xb, 0.0, enh[2], 0.7))
        wi = smooth_step(v, 1.5, lo2, hi2, 0.0, 1.0, 1.0)
        z = (wi * enh[4] + (1.0 - wi) * (2.0 - enh[4])) * enh[0]
        t1.append((1.0 - wi / 2.0) * z)
        t2.append((wi / 2.0) * z)
    return np.array([t0, t1, t2], dtype=F32).astype(np.float64)


TABLES = {
    # An open window: T0 is the power alone over a nearly flat step.
    "open": (0, [1.5, 0.0, 1.0, 0.3, 1.2, 0.0, 0.0, 10.0, 0.0]),
    # A window around the middle level; the anisotropy step of mode 2.
    "window": (2, [1.2, 0.0, 1.4, 0.25, 1.5, 2.0, 128.0, -20.0, 0.0]),
    # A reversed window (negative width) and a negative power.
    "reversed": (1, [0.8, 0.0, 0.9, -0.5, 0.6, -1.5, 64.0, 45.0, 0.0]),
}


def fmt(v):
    return "%.9g" % v


def stored(values, floats):
    if floats:
        return values.astype(F32).astype(np.float64)
    return np.trunc(values).astype(np.int64).astype(np.float64)


def index_range(arg, delta, rounded):
    """The table index of arg and the indices within delta of it."""
    def pick(a):
        a = np.nan_to_num(a, nan=0.0)
        if rounded:
            i = np.round(a - 0.5)
        else:
            i = np.trunc(a)
        return np.clip(i, 0, 255).astype(np.int64)
    return pick(arg), pick(arg - delta), pick(arg + delta)


def output(y, out_type):
    if out_type == 2:
        r = np.where(y >= 0, y + 0.5, y - 0.5)
        return np.clip(np.trunc(r), -32768, 32767).astype(np.int64)
    return np.trunc(np.clip(y, 0, 65535) + 0.5).astype(np.int64)


class Case:
    def __init__(self, form, code, pre_code, iso, three_dir, tile_type, out_type,
                 resp_floats, pre_floats, norm, rotation, table, rows=6, cols=20,
                 pre_filter="aver5", pre_par=(4.0, 0.1, 0.0), ori_par3=0.0):
        self.form, self.code, self.pre_code = form, code, pre_code
        self.iso, self.three_dir = iso, three_dir
        self.tile_type, self.out_type = tile_type, out_type
        self.resp_floats, self.pre_floats = resp_floats, pre_floats
        self.norm, self.rotation, self.table = F32(norm), F32(rotation), table
        self.rows, self.cols = rows, cols
        self.pre_filter, self.enh_filter = pre_filter, "enh2a_s09"
        self.pre_par = [F32(p) for p in pre_par]
        self.ori_par3 = F32(ori_par3)

    def figures(self):
        fs = [float(v) for v in SCALE[self.enh_filter]]
        nfe = float(NOISE[self.enh_filter])
        nfp = float(NOISE[self.pre_filter])
        fs_mag = fs_vec = float(SCALE[self.pre_filter][0])
        if self.form == "fuse":
            aver_fs, aver_nf = float(SCALE["aver1"][0]), float(NOISE["aver1"])
            if self.pre_code == 2:
                fs_mag = aver_fs
            if self.pre_code in (2, 3):
                x = float(self.pre_par[2]) or float(self.ori_par3) or 1.0
                fs_vec = aver_fs * aver_nf * x / nfp
            if self.pre_code == 2:
                nfp = aver_nf
        return fs, nfe, nfp, fs_mag, fs_vec

    def inputs(self):
        """Raw inputs chosen so that the terms of the formula are of order
        one, with flat pixels and vectors longer than the magnitude among
        them."""
        n = self.rows * self.cols
        fs, nfe, nfp, fs_mag, fs_vec = self.figures()
        pa = float(self.pre_par[0]) * nfp
        if self.tile_type == 1:
            s = RNG.integers(0, 65536, n).astype(np.float64)
        else:
            s = RNG.integers(-32768, 32768, n).astype(np.float64)
        lp = RNG.uniform(0.0, 0.4, n) / fs[0]
        hp = RNG.uniform(-0.3, 0.3, n) / fs[1]
        h1 = RNG.uniform(-0.4, 0.4, n) / fs[2]
        h2 = RNG.uniform(-0.4, 0.4, n) / fs[2]
        mag = RNG.uniform(0.0, 1.0, n) / pa
        mag[RNG.random(n) < 0.12] = 0.0
        mag[RNG.random(n) < 0.05] = -0.1 / pa
        ratio = RNG.uniform(0.0, 1.2, n)
        ratio[RNG.random(n) < 0.08] = 0.0
        angle = RNG.uniform(-math.pi, math.pi, n)
        length = np.abs(mag) * ratio
        p2 = stored(mag / fs_mag, self.pre_floats)
        p0 = stored(length * np.cos(angle) / fs_vec, self.pre_floats)
        p1 = stored(length * np.sin(angle) / fs_vec, self.pre_floats)
        resp = [stored(v, self.resp_floats) for v in (lp, hp, h1, h2)]
        return s, resp, (p0, p1, p2)

    def model(self, s, resp, pre):
        fs, nfe, nfp, fs_mag, fs_vec = self.figures()
        ori_mode, enh = TABLES[self.table]
        enh = [float(F32(p)) for p in enh]
        tables = transfer(enh, ori_mode)
        norm = float(self.norm)
        pa = float(self.pre_par[0]) * nfp
        pb = float(self.pre_par[1]) + 0.001953
        e0 = enh[0]
        n = 65536.0 * nfe * norm
        lp = resp[0] * fs[0]
        b = resp[1] * fs[1] + s * fs[3]
        o1 = resp[2] * fs[2]
        o2 = resp[3] * fs[2]
        mag = pre[2] * fs_mag
        vx = pre[0] * fs_vec
        # A zero of either sign lies on the positive side, as in the engine.
        vy = pre[1] * fs_vec + 0.0
        flat = mag <= 0
        safe_mag = np.where(flat, 1.0, mag)
        rounded = self.form != "portable"
        single = 2.0 ** -19
        with np.errstate(divide="ignore", invalid="ignore"):
            if self.form == "fuse" and not self.iso:
                a_arg = np.where(flat, 0.0, 256.0 * (mag * pa + pb))
                ia, ia_lo, ia_hi = index_range(a_arg, np.abs(a_arg) * single + 1e-4, True)
                return self.direct(s, lp, b, o1, o2, mag, vx, vy, tables, ia, ia_lo, ia_hi, nfe,
                                   norm)
            a_arg = np.where(flat, 256.0 * pb, 256.0 * (mag * pa + pb))
            if self.form == "fuse":
                r = 1.0 / np.sqrt(vx * vx + vy * vy + 1e-8)
                if self.three_dir:
                    c = float(F32(0.70710677))
                    vx, vy = c * vx + c * vy, c * vy - c * vx
                q = 1.0 - 1.0 / (r * safe_mag)
                q = np.where(q <= 0, 0.0, q)
                steer = (o1 * vx + o2 * vy) * r
            else:
                length = np.sqrt(vx * vx + vy * vy)
                q = np.maximum(0.0, 1.0 - length / safe_mag)
                a0 = enh[7] * 0.03490658503988659 - float(self.rotation)
                phi = np.where(flat, a0, np.arctan2(vy, vx) * 127.0 * 0.0078125 + a0)
                steer = o1 * np.cos(phi) + o2 * np.sin(phi)
            b_arg = np.where(flat, 0.0, 254.5 - 254.00390625 * np.sqrt(q))
            # Single precision moves q by a few units of its last place.
            b_far = np.where(flat, 0.0, 254.00390625 * (np.sqrt(q + 1e-6)
                                                         - np.sqrt(np.maximum(q - 1e-6, 0))))
            ia, ia_lo, ia_hi = index_range(a_arg, np.abs(a_arg) * single + 1e-4, rounded)
            ib, ib_lo, ib_hi = index_range(b_arg, b_far + 1e-4, rounded)
            iso_term = b
            if self.form == "fuse" and self.code == 7:
                iso_term = s * 2.0 ** -16 / (e0 * nfe) - lp

            def blend(ja, jb):
                return n * (lp * e0 + tables[0][ja] * (tables[1][jb] * iso_term +
                                                       tables[2][jb] * steer))

            y = blend(ia, ib)
            spread = np.zeros_like(y)
            for ja in (ia_lo, ia_hi):
                for jb in (ib_lo, ib_hi):
                    spread = np.maximum(spread, np.abs(blend(ja, jb) - y))
            terms = n * (np.abs(lp * e0) + np.abs(tables[0][ia]) *
                         (np.abs(tables[1][ib] * iso_term) + np.abs(tables[2][ib]) *
                          (np.abs(o1) + np.abs(o2))))
        tol = 1 + np.ceil(spread + (terms * single if rounded else 0.0))
        return output(y, self.out_type), tol

    def direct(self, s, lp, b, o1, o2, mag, vx, vy, tables, ia, ia_lo, ia_hi, nfe, norm):
        m = float(F32(TABLES[self.table][1][0])) * nfe
        g = 65536.0 * norm
        half = 0.5 / norm
        scaled = s * 2.0 ** -16

        def value(ja):
            t = tables[0][ja]
            return {
                2: s * norm + 0 * t,
                3: (lp + t * b) * m * g,
                5: lp * m * g + 0 * t,
                6: (half + t * (scaled - half)) * g,
                8: (lp + t * (scaled / m - lp)) * m * g,
                10: b * m * g + 0 * t,
                11: o1 * m * g + 0 * t,
                12: o2 * m * g + 0 * t,
                13: vx * m * g + 0 * t,
                14: vy * m * g + 0 * t,
                15: mag * m * g + 0 * t,
            }[self.code]

        y = value(ia)
        spread = np.maximum(np.abs(value(ia_lo) - y), np.abs(value(ia_hi) - y))
        terms = {2: np.abs(y), 6: g * (half + np.abs(tables[0][ia]) * (np.abs(scaled) + half))}
        size = terms.get(self.code, np.abs(y) + m * g * np.abs(tables[0][ia]) *
                         (np.abs(b) + np.abs(lp) + np.abs(scaled / m)))
        tol = 1 + np.ceil(spread + size * 2.0 ** -19)
        return output(y, self.out_type), tol


def cases():
    pi4 = 0.78539819
    out = []
    for form in ("portable", "steered"):
        out += [
            Case(form, 0, 0, 0, 0, 1, 1, True, True, 1.0, pi4, "window"),
            Case(form, 0, 1, 0, 0, 2, 2, False, False, 0.5, 0.0, "reversed", rows=5, cols=16),
            Case(form, 9, 0, 0, 0, 1, 2, True, False, 1.0, pi4, "open", rows=4, cols=12),
        ]
    out += [
        Case("fuse", 1, 1, 1, 0, 1, 1, True, True, 1.0, 0.0, "window"),
        Case("fuse", 1, 3, 1, 1, 1, 1, False, False, 1.0, 0.0, "open", rows=5, cols=16,
             pre_par=(4.0, 0.1, 0.5)),
        Case("fuse", 7, 1, 1, 0, 1, 1, True, True, 1.0, 0.0, "window"),
        Case("fuse", 7, 2, 1, 1, 1, 1, True, True, 1.0, 0.0, "reversed", rows=4, cols=12,
             ori_par3=2.0),
    ]
    for code, pre_code in ((2, 2), (3, 1), (5, 1), (6, 3), (8, 1), (10, 1), (11, 1),
                           (12, 1), (13, 3), (14, 2), (15, 1)):
        out.append(Case("fuse", code, pre_code, 0, 0, 1, 1, code % 2 == 0, code % 3 != 0,
                        1.0 if code != 6 else 0.75, 0.0, "window", rows=3, cols=12))
    return out


def main():
    lines = []
    for name, (ori_mode, enh) in TABLES.items():
        lines.append("table %s %d %s" % (name, ori_mode, " ".join(fmt(F32(p)) for p in enh)))
        for row in transfer(enh, ori_mode):
            lines.append(" ".join(fmt(F32(v)) for v in row))
    for c in cases():
        s, resp, pre = c.inputs()
        expected, tol = c.model(s, resp, pre)
        lines.append("case %s %d %d %d %d %d %d %d %d %s %s %s %s %s %s %s %s %s %d %d" % (
            c.form, c.code, c.pre_code, c.iso, c.three_dir, c.tile_type, c.out_type,
            c.resp_floats, c.pre_floats, fmt(c.norm), fmt(c.rotation), c.table, c.pre_filter,
            c.enh_filter, fmt(c.pre_par[0]), fmt(c.pre_par[1]), fmt(c.pre_par[2]),
            fmt(c.ori_par3), c.rows, c.cols))
        for i in range(c.rows * c.cols):
            values = [s[i]] + [r[i] for r in resp] + [p[i] for p in pre]
            lines.append(" ".join(fmt(v) for v in values) + " %d %d" % (expected[i], tol[i]))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "enhance", "tiled",
                        "tests", "data", "enhancement_reference.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
