#!/usr/bin/python3
"""Expected results of the orientation stage's second half, computed with
NumPy in double precision from the formulas of each form, and written as test
data (enhance/tiled/tests/data/orientation_reference.txt). Run with
/usr/bin/python3 (python3-numpy); the tests only read the file.

Forms: portable (double precision, angle with the 0.01 term, quadrant 0..4),
stdpol (the four-wide angle form: no 0.01 term, levels rounded after taking
off one half), stdnph (vector from the pair differences, STD or NPH), nag
(magnitude only), threedir (STD/NPH on three pairs or the hp responses).

The engine's four-wide forms compute in single precision. Where a decision
(a truncation, a rounding, a branch on a sign or a sector) lies so close to
its boundary that single precision may fall on the other side, the pixel
carries a tolerance: one step of the affected output, or no check at all
when a branch may differ. Every other pixel must match exactly.

File format (whitespace separated), per case: a header line
  case FORM FILTER FLOATS ORIMODE PAR0 PAR1 PAR2 NORM MAXABS ROTATION
       SHAPE NPH ROWS COLS
(SHAPE 0 four pairs, 1 three pairs, 2 hp four, 3 hp three), then ROWS * COLS
pixel lines: p0 .. p7 out0 out1 out2 tol0 tol1 tol2.
"""
import math
import os

import numpy as np

F32 = np.float32
UNCHECKED = 65535

# Noise factors of the sets used (filter scale 2^-23 for all of them).
NOISE = {
    "ori1_s09": F32(0.6440324),
    "ori1_3s09": F32(0.6440324),
    "hpori_s05": F32(6.2831855),
    "hpori_3s05": F32(6.2831855),
}
FILT_SCALE = F32(1.1920929e-07)


def tables():
    a = 2.0 ** 15
    cos = [0] * 256
    sin = [0] * 256
    for m in range(128):
        ang = m * math.pi * 0.0078125
        cos[m] = int((0.5 if m <= 64 else -0.5) + a * math.cos(ang))
        sin[m] = int(0.5 + a * math.sin(ang))
    for k in range(1, 129):
        ang = -k * math.pi * 0.0078125
        cos[256 - k] = int((0.5 if k <= 64 else -0.5) + a * math.cos(ang))
        sin[256 - k] = int(-0.5 + a * math.sin(ang))
    return np.array(cos, dtype=np.int64), np.array(sin, dtype=np.int64)


COS, SIN = tables()


def figures(c):
    nf = float(NOISE[c["filter"]])
    g = 32767.0 * nf / float(c["maxAbs"])
    k = g * float(c["par"][0]) * 1.414213562373095
    thr = 0.001953125 / (k / 2.0)
    w = float(FILT_SCALE) * float(c["norm"])
    return k, thr, w


def trunc(v):
    return np.trunc(v).astype(np.int64)


def near_integer(v, margin):
    return np.abs(v - np.round(v)) < margin


def near_half(v, margin):
    return np.abs(v - np.floor(v) - 0.5) < margin


def portable(c, p):
    k, thr, w = figures(c)
    e = w * p
    off, mix = float(c["par"][1]), float(c["par"][2])
    m = [np.sqrt(e[:, 2 * i] ** 2 + e[:, 2 * i + 1] ** 2) for i in range(4)]
    s = m[0] + m[1] + m[2] + m[3]
    x, y = m[0] - m[2], m[1] - m[3]
    dd = np.sqrt(x * x + y * y)
    a = np.arctan2(y, x)
    d2 = 2.0 * dd
    mp = np.sqrt(s * s + d2 * d2)
    uq = (a + float(F32(3.1415927))) * float(F32(0.63661975))
    u = trunc(uq)
    e1, e3, e5, e7 = e[:, 1], e[:, 3], e[:, 5], e[:, 7]
    z = np.select([u == 1, u == 2, u == 3],
                  [e7 + e5 - e3 - e1, e5 + e3 + e1 - e7, e7 + e5 + e3 + e1],
                  e7 + e5 + e3 - e1)
    r = e[:, 0] + e[:, 2] + e[:, 4] + e[:, 6]
    with np.errstate(divide="ignore", invalid="ignore"):
        v = np.sqrt(r * r + z * z) * d2 * k / mp
    ab = mp * (k / 2.0)
    least = np.where(v <= ab, v, ab)
    tv = (a + 2.0 * float(c["rotation"])) * 10348.890625 + 0.01
    index = (trunc(tv) >> 8) & 0xFF

    def level16(val):
        return np.clip(trunc(val), 0, 32767) >> 7

    if c["mode"] > 0:
        vp = 32768 * off + 32768 * least
        vp = np.where(vp >= 32768, 32767, vp)
        vo = 32768 * off + 64 + 32768 * ab
        vo = np.where(vo >= 32768, 32767, vo)
        pl = level16(vp)
        ol = np.maximum(trunc(vo), 0) >> 7
    else:
        vp = 32768 * (off + mix * ab + (1 - mix) * least)
        vp = np.where(vp >= 32768, 32767, vp)
        pl = level16(vp)
        ol = pl
        vo = vp
    flat = s <= thr
    fl = min(max(int(math.trunc(32768 * off)), 0), 32767) >> 7
    pl = np.where(flat, fl, pl)
    ol = np.where(flat, fl, ol)
    index = np.where(flat, 0, index)
    out0 = (COS[index] * pl) >> 8
    out1 = (SIN[index] * pl) >> 8
    out2 = ol * 128
    # Double against double: only decisions within rounding noise of
    # their boundary are fragile.
    eps = 1e-9
    fragile = (~flat) & (near_integer(tv / 256.0, eps * 200) | near_integer(uq, eps)
                         | near_integer(vp / 128.0, eps * 300)
                         | near_integer(vo / 128.0, eps * 300))
    fragile |= np.abs(s - thr) < eps * thr
    # Pair magnitudes that cancel exactly give the angle 0 in any precision.
    fragile &= dd != 0
    return out0, out1, out2, fragile, fragile


def single_precision_noise(e, s, dd, r, z):
    """Relative uncertainty of a well-conditioned single-precision
    evaluation; where sums cancel, the single-precision run of the same
    model shows the difference."""
    return np.full(e.shape[0], 1e-6)


def stdpol(c, p, dt=np.float64):
    k, thr, w = figures(c)
    e = (w * p).astype(dt)
    k, thr = dt(k), dt(thr)
    off, mix = float(c["par"][1]), float(c["par"][2])
    m = [np.sqrt(e[:, 2 * i] ** 2 + e[:, 2 * i + 1] ** 2) for i in range(4)]
    s = m[0] + m[1] + m[2] + m[3]
    x, y = m[0] - m[2], m[1] - m[3]
    dd = np.sqrt(x * x + y * y)
    a = np.arctan2(y, x)
    d2 = 2.0 * dd
    mp = np.sqrt(s * s + d2 * d2)
    uq = (a + float(F32(3.1415927))) * float(F32(0.63661975))
    u = trunc(uq) & 3
    e1, e3, e5, e7 = e[:, 1], e[:, 3], e[:, 5], e[:, 7]
    z = np.select([u == 1, u == 2, u == 3],
                  [e7 + e5 - e3 - e1, e5 + e3 + e1 - e7, e7 + e5 + e3 + e1],
                  e7 + e5 + e3 - e1)
    r = e[:, 0] + e[:, 2] + e[:, 4] + e[:, 6]
    with np.errstate(divide="ignore", invalid="ignore"):
        v = np.sqrt(r * r + z * z) * d2 * k / mp
    ab = mp * (k / 2.0)
    least = np.where(v <= ab, v, ab)
    flat = s <= thr
    tv = np.where(flat, 0.0, (a + 2.0 * float(c["rotation"])) * 10348.890625)
    index = (trunc(tv) >> 8) & 0xFF
    if c["mode"] > 0:
        vp = 32768 * off + 32768 * least
        vo = 32768 * off + 64 + 32768 * ab
    else:
        vp = 32768 * (off + mix * ab + (1 - mix) * least)
        vo = vp
    vp = np.where(flat, 32768 * off, vp)
    vo = np.where(flat, 32768 * off, vo)

    def clamp(val):
        val = np.maximum(val, 0.0)
        return np.where(val >= 32768, 32767.0, val)

    vp, vo = clamp(vp), clamp(vo)
    pl = np.rint(vp - 0.5).astype(np.int64) >> 7
    ol = np.rint(vo - 0.5).astype(np.int64) >> 7
    out0 = np.rint(COS[index] * pl / 256.0 - 0.5).astype(np.int64)
    out1 = np.rint(SIN[index] * pl / 256.0 - 0.5).astype(np.int64)
    out2 = ol << 7
    noise = single_precision_noise(e, s, dd, r, z)
    angle_noise = 2e-6
    t_noise = angle_noise * 10348.890625 + 0.02
    level_noise = (np.abs(vp) + np.abs(vo)) * noise + 0.05
    step = (~flat) & (near_integer(tv / 256.0, 4 * t_noise / 256.0)
                      | near_integer(vp / 128.0, 4 * level_noise / 128.0)
                      | near_integer(vo / 128.0, 4 * level_noise / 128.0))
    branch = (~flat) & near_integer(uq, 4 * angle_noise)
    branch |= np.abs(s - thr) < 1e-5 * thr
    branch &= dd != 0
    return out0, out1, out2, step, branch


def direction(c, e):
    """x, y, summed magnitude, even sum and odd term of a set's shape."""
    shape = c["shape"]
    z0 = np.zeros(e.shape[0])
    branch = np.zeros(e.shape[0], dtype=bool)
    if shape == 0:
        m = [np.sqrt(e[:, 2 * i] ** 2 + e[:, 2 * i + 1] ** 2) for i in range(4)]
        s = m[0] + m[1] + m[2] + m[3]
        x, y = m[0] - m[2], m[1] - m[3]
        r = e[:, 0] + e[:, 2] + e[:, 4] + e[:, 6]
        e1, e3, e5, e7 = e[:, 1], e[:, 3], e[:, 5], e[:, 7]
        z = np.select([(x < 0) & (y < 0), (x >= 0) & (y < 0), (x >= 0) & (y >= 0)],
                      [e7 + e5 + e3 - e1, e7 + e5 - e3 - e1, e5 + e3 + e1 - e7],
                      e7 + e5 + e3 + e1)
        branch = (np.abs(x) < 1e-5 * s) | (np.abs(y) < 1e-5 * s)
        return x, y, s, r, z, branch
    if shape == 2:
        a = np.abs(e[:, :4])
        return a[:, 2] - a[:, 0], a[:, 3] - a[:, 1], a[:, 0] + a[:, 1] + a[:, 2] + a[:, 3], \
            z0, z0, branch
    third = float(F32(1.3333334))
    sin60 = float(F32(0.8660254))
    if shape == 3:
        a = np.abs(third * e[:, :3])
        return (a[:, 1] + a[:, 2]) / 2 - a[:, 0], (a[:, 2] - a[:, 1]) * sin60, \
            a[:, 0] + a[:, 1] + a[:, 2], z0, z0, branch
    q = third * e[:, :6]
    m = [np.sqrt(q[:, 2 * i] ** 2 + q[:, 2 * i + 1] ** 2) for i in range(3)]
    s = m[0] + m[1] + m[2]
    x = m[0] - (m[1] + m[2]) / 2
    y = (m[1] - m[2]) * sin60
    r = q[:, 0] + q[:, 2] + q[:, 4]
    rt3 = float(F32(1.7320508))
    s1 = (y >= 0) & (x >= 0) & (y < rt3 * x)
    s2 = ((x < 0) & (y >= 0)) | ((x >= 0) & (y >= rt3 * x))
    s3 = ((x < 0) & (y < 0)) | ((x >= 0) & (y < -rt3 * x))
    z = np.select([s1, s2, s3],
                  [-(q[:, 1] + q[:, 3] - q[:, 5]), -(q[:, 1] + q[:, 3] + q[:, 5]),
                   -(q[:, 3] + q[:, 5] - q[:, 1])],
                  -(q[:, 5] - q[:, 1] - q[:, 3]))
    branch = ((np.abs(x) < 1e-5 * s) | (np.abs(y) < 1e-5 * s)
              | (np.abs(y - rt3 * x) < 1e-5 * s) | (np.abs(y + rt3 * x) < 1e-5 * s))
    return x, y, s, r, z, branch


def rounded(v, noise):
    """Round half to even within the 16-bit range; fragile near a half."""
    v = np.nan_to_num(v, nan=0.0)
    v = np.minimum(np.maximum(v, -32768.0), 32767.0)
    return np.rint(v).astype(np.int64), near_half(v, 4 * np.abs(v) * noise + 1e-3)


def stdnph(c, p, dt=np.float64):
    k, thr, w = figures(c)
    e = (w * p).astype(dt)
    k, thr = dt(k), dt(thr)
    x, y, s, r, z, branch = direction(c, e)
    dd = np.sqrt(x * x + y * y)
    flat = s <= thr
    with np.errstate(divide="ignore", invalid="ignore"):
        ux = np.where(dd == 0, 0.0, x / dd)
        uy = np.where(dd == 0, 0.0, y / dd)
        if c["nph"]:
            length = 2 * dd * k * float(F32(0.70710677))
            cert = 32768 * length
        else:
            d2 = 2 * dd
            mp = np.sqrt(s * s + d2 * d2)
            ab = mp * (k / 2)
            v = d2 * k * np.sqrt(r * r + z * z) / mp
            length = np.where(ab < v, ab, v)
            cert = 32768 * (ab if c["mode"] > 0 else length)
        vx = ux * length * 32768
        vy = uy * length * 32768
        cert = np.where(flat, 0.0, cert)
        vx = np.where(flat, 0.0, vx)
        vy = np.where(flat, 0.0, vy)
        big = cert >= 32768
        vx = np.where(big, vx * 32768 / cert, vx)
        vy = np.where(big, vy * 32768 / cert, vy)
    noise = single_precision_noise(e, s, dd, r, z)
    o0, f0 = rounded(vx, noise)
    o1, f1 = rounded(vy, noise)
    o2, f2 = rounded(cert, noise)
    branch = ((branch & ~flat) | (np.abs(s - thr) < 1e-5 * thr)) & (dd != 0)
    return (o0, o1, o2), (f0, f1, f2), branch


def nag(c, p, dt=np.float64):
    k, thr, w = figures(c)
    e = (w * p).astype(dt)
    k = dt(k)
    x, y, s, r, z, _ = direction(c, e)
    dd = np.sqrt(x * x + y * y)
    noise = single_precision_noise(e, s, dd, np.ones_like(s), np.zeros_like(s))
    o2, f2 = rounded(2 * k * 32768 * float(F32(0.70710677)) * dd, noise)
    return o2, f2


def responses(rng, count, floats):
    """Responses over six decades (flat, moderate and saturated pixels), a
    few all zero and a few whose pair magnitudes cancel (no direction)."""
    mag = 10.0 ** rng.uniform(3.5, 7.5, size=(count, 1))
    p = rng.uniform(-1.0, 1.0, size=(count, 8)) * mag
    p[0] = 0.0
    p[5, 4:8] = p[5, 0:4]
    p[9, 4:8] = -p[9, 0:4]
    if floats:
        return p.astype(F32).astype(np.float64)
    return np.trunc(p)


def write_case(out, c, p, outs, tols):
    par = " ".join(repr(float(F32(v))) for v in c["par"])
    out.write("case %s %s %d %d %s %r %r %r %d %d %d %d\n" % (
        c["form"], c["filter"], c["floats"], c["mode"], par, float(F32(c["norm"])),
        float(F32(c["maxAbs"])), float(F32(c["rotation"])), c["shape"], c["nph"],
        c["rows"], c["cols"]))
    for i in range(p.shape[0]):
        vals = ["%.9g" % v if c["floats"] else "%d" % v for v in p[i]]
        vals += ["%d" % o[i] for o in outs] + ["%d" % t[i] for t in tols]
        out.write(" ".join(vals) + "\n")


def main():
    rng = np.random.RandomState(114)
    rotation = float(F32(0.39269909))
    rows, cols = 4, 24
    n = rows * cols
    base = dict(filter="ori1_s09", floats=1, mode=1, par=(1.0, 0.1, 0.5), norm=1.0,
                maxAbs=65535.0, rotation=rotation, shape=0, nph=0, rows=rows, cols=cols)
    cases = []
    for form in ("portable", "stdpol"):
        cases.append(dict(base, form=form))
        cases.append(dict(base, form=form, floats=0, mode=0, par=(0.8, 0.05, 0.3),
                          norm=float(F32(1.0 / 3.0)), maxAbs=32768.0))
        cases.append(dict(base, form=form, rotation=0.0, par=(2.0, 0.0, 0.7)))
    for nph in (0, 1):
        cases.append(dict(base, form="stdnph", nph=nph))
        cases.append(dict(base, form="stdnph", nph=nph, mode=0, floats=0,
                          par=(0.6, 0.2, 0.5)))
        cases.append(dict(base, form="threedir", filter="ori1_3s09", shape=1, nph=nph,
                          mode=0))
    cases.append(dict(base, form="threedir", filter="hpori_s05", shape=2, nph=1, mode=0,
                      par=(0.05, 0.0, 0.0)))
    cases.append(dict(base, form="threedir", filter="hpori_3s05", shape=3, nph=1, mode=0,
                      par=(0.05, 0.0, 0.0)))
    for shape, name in ((0, "ori1_s09"), (1, "ori1_3s09"), (2, "hpori_s05")):
        cases.append(dict(base, form="nag", filter=name, shape=shape, mode=0,
                          par=(0.3 if shape < 2 else 0.02, 0.0, 0.0)))

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "enhance", "tiled",
                        "tests", "data", "orientation_reference.txt")
    with open(path, "w") as out:
        for c in cases:
            p = responses(rng, n, c["floats"])
            if c["shape"] == 2:
                p = np.abs(p) * 0.02
            if c["shape"] == 3:
                p = np.abs(p) * 0.02
            if not c["floats"]:
                p = np.trunc(p)
            zero = np.zeros(n, dtype=np.int64)
            if c["form"] == "portable":
                o0, o1, o2, step, branch = portable(c, p)
                big = step.astype(np.int64) * UNCHECKED
                write_case(out, c, p, (o0, o1, o2), (big, big, big))
            elif c["form"] == "stdpol":
                o0, o1, o2, step, branch = stdpol(c, p)
                s0, s1, s2, _, _ = stdpol(c, p, F32)
                # One table step and one level either way where single
                # precision may land elsewhere.
                moved = step | (o0 != s0) | (o1 != s1) | (o2 != s2)
                t01 = np.where(branch, UNCHECKED, np.where(moved, 1200, 0))
                t2 = np.where(branch, UNCHECKED, np.where(moved, 128, 0))
                write_case(out, c, p, (o0, o1, o2), (t01, t01, t2))
            elif c["form"] in ("stdnph", "threedir"):
                outs, fr, branch = stdnph(c, p)
                singles, _, _ = stdnph(c, p, F32)
                tols = tuple(np.where(branch, UNCHECKED,
                                      np.where(f | (o != q), np.abs(o - q) + 1, 0))
                             for o, q, f in zip(outs, singles, fr))
                write_case(out, c, p, outs, tols)
            else:
                o2, f2 = nag(c, p)
                q2, _ = nag(c, p, F32)
                t2 = np.where(f2 | (o2 != q2), np.abs(o2 - q2) + 1, 0)
                write_case(out, c, p, (zero, zero, o2), (zero, zero, t2))


if __name__ == "__main__":
    main()
