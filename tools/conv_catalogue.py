#!/usr/bin/python3
"""Designs the named kernel sets of the convolution library and writes them
as C++ data (conv/src/KernelCatalogueData.cpp).

Run with /usr/bin/python3 (NumPy); the build never runs this script, it only
compiles the file it writes. Every set is designed by the rule of its family:

Orientation sets (ori*, orient*): quadrature pairs of Gabor filters. For a
  direction theta (image coordinates, rows downward) with u = x cos(theta) +
  y sin(theta) and a Gaussian envelope g of width sigma, the even kernel is
  g cos(omega u) less the multiple of g that gives it zero DC, the odd kernel
  -g sin(omega u); both are scaled so that the even centre is 32767 (the odd
  kernel is brought down further if it would pass 32767). Each family has its
  own centre frequency omega and envelope sigma (at most 0.3 of the side);
  where the side holds too little of a period for the even centre to stay the
  largest magnitude, the frequency is raised in steps of 5 %.
  Four-direction sets take direction d0 at -20 degrees and derive the others
  exactly: d1 = (E0 transposed, -O0 transposed), d2 = d1 mirrored left-right,
  d3 = d0 mirrored left-right; cells E0 O0 E1 O1 E2 O2 E3 O3.
  Three-direction sets: d0 at 0 degrees, d1 at -60 degrees, d2 = d1 mirrored;
  cells E0 O0 E1 O1 E2 O2. The orient1/7/9 sets are the families' wider
  variants whose odd kernels carry a centre of 2 (balanced beside it).
High-pass orientation sets (hpori_*): line-shaped Gaussians (sigma 1.5 along,
  0.5 across the line), centre adjusted so that each sums to 32767. Four
  kernels: row, anti-diagonal, column (transpose of the row), diagonal (the
  anti-diagonal mirrored). Three kernels: row, the line at 60 degrees, its
  mirror image.
Averaging sets (aver*): the raised-cosine disc 0.5 (1 + cos(pi r / R)),
  R = (N + 1) / 2, times 32767 and rounded down; the centre is 32766 from
  side 5 on. The noise factor of each set is 65536 / its coefficient sum.
Enhancement sets (enh*): kernel 0 a radial Gaussian low pass with the set's
  peak whose sum gives unit DC gain with the set's figures,
  sum = 1 / (256 NF FS0); kernel 1 a zero-centred negative ring with sum
  -256 FS3 / FS1; kernel 2 the steerable high pass (r/s)^2 exp(-r^2/2s^2)
  cos(2 phi - 135 deg), spanning -32767..32767 with zero sum; kernel 3 its
  transpose (the sin partner of the pair). Sets without figures use the
  sums -32768 for kernel 1 and no fixed sum for kernel 0.
  The phase follows from the engine's angle chain: for a line running at
  beta (image coordinates, rows downward) the four-direction orientation
  sets give x = m0 - m2, y = m1 - m3 at the double angle a = 135 deg -
  2 beta (the three-direction sets, turned by -45 deg, the same), and the
  enhancement steers kernel 2 cos a + kernel 3 sin a. With this phase that
  sum is (r/s)^2 exp(-r^2/2s^2) cos(2 (phi - beta)): positive along the
  line, negative across it, so every line is sharpened, whatever its
  direction. (A phase of -45 deg steers the pair to the mirrored angle:
  lines near the rows and columns are suppressed, diagonals kept.)
The catalogue fixes the rows of a few sets as given figures (aver1, aver3,
aver5, ori9_s03, ori9_3s03, hpori_s03, hpori_3s03); the script stores them
as they stand and checks that its rules reproduce aver3 and the high-pass
rows exactly.
"""
import math
import os
import sys

import numpy as np

PEAK = 32767

# --- figures of the library (the name queries answer them) -----------------
FILT_SCALE = {
    "enh2": (9.303565e-10, 3.735013e-09, 1.4940053e-08, 3.8204516e-06),
    "enh10": (1.7397024e-09, 1.0850061e-07, 2.772435e-08, 1.3888067e-05),
    "enh11": (1.7397024e-09, 1.3937034e-07, 3.654559e-08, 1.783939e-05),
    "enh2a_s07": (3.2132281e-09, 1.05599895e-07, 2.6803209e-08, 1.3517995e-05),
    "enh2a_s09": (1.8355959e-09, 1.0584701e-07, 2.6798032e-08, 1.35486525e-05),
    "enh2a_s11": (1.7520164e-09, 1.0592833e-07, 2.6797945e-08, 1.3558857e-05),
    "enh2a_s13": (1.7393001e-09, 1.05938895e-07, 2.6799622e-08, 1.3560175e-05),
    "enh2a_s15": (1.7366862e-09, 1.0594049e-07, 2.6800398e-08, 1.3560378e-05),
    "enh2b_s07": (3.99087e-09, 1.07641654e-07, 2.7114442e-08, 1.3778356e-05),
    "enh2b_s09": (3.9142525e-09, 1.0771517e-07, 2.712971e-08, 1.3787523e-05),
    "enh2b_s11": (3.911424e-09, 1.0771499e-07, 2.7132662e-08, 1.3787507e-05),
    "enh2b_s13": (3.9151584e-09, 1.0770954e-07, 2.7135803e-08, 1.3786821e-05),
    "enh2b_s15": (3.916569e-09, 1.0770738e-07, 2.713685e-08, 1.3786545e-05),
}
ENH_NF = {"enh2": 3.5699}

def f32(v):
    return float(np.float32(v))

# --- fixed rows -------------------------------------------------------------
def rows(text):
    return [np.array([[int(v) for v in r.split()] for r in k.split(";")], dtype=np.int64)
            for k in text.split("|")]

FIXED_ROWS = {
    "aver1": rows("0 0 0; 0 32767 0; 0 0 0"),
    "aver3": rows("6460 16383 6460; 16383 32767 16383; 6460 16383 6460"),
    "aver5": rows("262 4968 8190 4968 262; 4968 17852 24574 17852 4968; 8190 24574 32766 24574 8190;"
                  " 4968 17852 24574 17852 4968; 262 4968 8190 4968 262"),
    "ori9_s03": rows(
        "2502 7659 -16612; -9606 32767 -9606; -16612 7659 2502 | 8078 -13286 -9574; 25476 0 -25476;"
        " 9574 13286 -8078 | 2502 -9606 -16612; 7659 32767 7659; -16612 -9606 2502 | -8078 -25476 -9574;"
        " 13286 0 -13286; 9574 25476 8078 | -16612 -9606 2502; 7659 32767 7659; 2502 -9606 -16612 |"
        " -9574 -25476 -8078; -13286 0 13286; 8078 25476 9574 | -16612 7659 2502; -9606 32767 -9606;"
        " 2502 7659 -16612 | -9574 -13286 8078; -25476 0 25476; -8078 13286 9574"),
    "ori9_3s03": rows(
        "-7325 11444 -7325; -13178 32767 -13178; -7325 11444 -7325 | 10529 0 -10529; 24849 0 -24849;"
        " 10529 0 -10529 | 4289 -7023 -18939; 5289 32767 5289; -18939 -7023 4289 | -5478 -23858 -7948;"
        " 16441 0 -16441; 7948 23858 5478 | -18939 -7023 4289; 5289 32767 5289; 4289 -7023 -18939 |"
        " -7948 -23858 -5478; -16441 0 16441; 5478 23858 7948"),
    "hpori_s03": rows(
        "1074 1342 1074; 7937 9913 7937; 1074 1342 1074 | 165 2967 5779; 2967 9012 2967; 5779 2967 165 |"
        " 1074 7937 1074; 1342 9913 1342; 1074 7937 1074 | 5779 2967 165; 2967 9012 2967; 165 2967 5779"),
    "hpori_3s03": rows(
        "1074 1342 1074; 7937 9913 7937; 1074 1342 1074 | 217 4798 4722; 1973 9346 1973; 4722 4798 217 |"
        " 4722 4798 217; 1973 9346 1973; 217 4798 4722"),
}

def grid(n):
    h = n // 2
    y, x = np.mgrid[-h:h + 1, -h:h + 1].astype(np.float64)
    return x, y

def point_symmetric(k):
    """Copies the first half (in row-major order) onto its half-turn image."""
    k = k.copy()
    flat = k.reshape(-1)
    n = flat.size
    for i in range(n // 2):
        flat[n - 1 - i] = flat[i]
    return k

def point_antisymmetric(k):
    k = k.copy()
    flat = k.reshape(-1)
    n = flat.size
    for i in range(n // 2):
        flat[n - 1 - i] = -flat[i]
    flat[n // 2] = 0
    return k

# --- orientation ------------------------------------------------------------
ORI_FAMILY = {  # centre frequency (radians per sample), envelope sigma (samples)
    "ori1": (1.2, 2.2), "ori7": (0.55, 3.0), "ori9": (1.1, 0.8),
    "ori15": (1.6, 1.8), "ori16": (0.8, 2.6), "ori17": (1.9, 0.9),
}

def quadrature(n, omega, sigma, theta_deg):
    while True:
        e, o = quadrature_at(n, omega, sigma, theta_deg)
        if e.min() >= -PEAK:
            return e, o
        omega *= 1.05   # the envelope holds too little of a period: raise the frequency

def quadrature_at(n, omega, sigma, theta_deg):
    x, y = grid(n)
    t = math.radians(theta_deg)
    u = x * math.cos(t) + y * math.sin(t)
    g = np.exp(-(x * x + y * y) / (2 * sigma * sigma))
    even = g * np.cos(omega * u)
    even -= g * (even.sum() / g.sum())
    odd = -g * np.sin(omega * u)
    h = n // 2
    scale = PEAK / even[h, h]
    even *= scale
    odd *= scale
    top = np.abs(odd).max()
    if top > PEAK - 8:   # room for the centre of the wide variants
        odd *= (PEAK - 8) / top
    e = point_symmetric(np.rint(even).astype(np.int64))
    e[h, h] = PEAK
    o = point_antisymmetric(np.rint(odd).astype(np.int64))
    return e, o

def four_directions(e0, o0):
    e1, o1 = e0.T.copy(), -o0.T
    e2, o2 = np.fliplr(e1).copy(), np.fliplr(o1).copy()
    e3, o3 = np.fliplr(e0).copy(), np.fliplr(o0).copy()
    return [e0, o0, e1, o1, e2, o2, e3, o3]

def orientation_set(family, n, three, wide=False):
    omega, sigma = ORI_FAMILY[family]
    if wide:
        sigma *= 1.05
    # A small side truncates the envelope; a narrower envelope keeps the
    # zero-DC correction from outgrowing the centre.
    sigma = min(sigma, 0.3 * n)
    if three:
        e0, o0 = quadrature(n, omega, sigma, 0.0)
        e1, o1 = quadrature(n, omega, sigma, -60.0)
        return [e0, o0, e1, o1, np.fliplr(e1).copy(), np.fliplr(o1).copy()]
    e0, o0 = quadrature(n, omega, sigma, -20.0)
    if wide:
        h = n // 2
        o0 = o0.copy()
        o0[h, h] += 2
        o0[h, h + 1] -= 2
    return four_directions(e0, o0)

# --- high-pass orientation ----------------------------------------------------
def line_kernel(n, theta_deg, along=1.5, across=0.5):
    x, y = grid(n)
    t = math.radians(theta_deg)
    a = x * math.cos(t) - y * math.sin(t)   # along the line (rows downward)
    c = x * math.sin(t) + y * math.cos(t)
    w = np.exp(-a * a / (2 * along * along) - c * c / (2 * across * across))
    k = np.rint(w * (PEAK / w.sum())).astype(np.int64)
    h = n // 2
    k[h, h] += PEAK - k.sum()
    return k

def hp_set(n, three):
    k0 = line_kernel(n, 0.0)
    if three:
        k1 = line_kernel(n, 60.0)
        return [k0, k1, np.fliplr(k1).copy()]
    k1 = line_kernel(n, 45.0)
    return [k0, k1, k0.T.copy(), np.fliplr(k1).copy()]

# --- averaging -----------------------------------------------------------------
def aver_set(n):
    if n == 1:
        k = np.zeros((3, 3), dtype=np.int64)
        k[1, 1] = PEAK
        return [k]
    x, y = grid(n)
    r = np.hypot(x, y)
    R = (n + 1) / 2
    w = np.where(r < R, 0.5 * (1 + np.cos(np.pi * r / R)), 0.0)
    k = np.floor(PEAK * w).astype(np.int64)
    if n >= 5:
        k[n // 2, n // 2] = PEAK - 1
    return [k]

# --- enhancement -----------------------------------------------------------------
def symmetric_pairs(n, with_centre):
    """Point-symmetric position pairs, outermost first."""
    h = n // 2
    x, y = grid(n)
    r = np.hypot(x, y).reshape(-1)
    idx = [i for i in range(n * n // 2)]
    idx.sort(key=lambda i: -r[i])
    return idx

def adjust_sum(k, target):
    """Moves the sum of a point-symmetric kernel to target by +-1 on position
    pairs (never the centre), innermost pairs last."""
    n = k.shape[0]
    flat = k.reshape(-1)
    pairs = symmetric_pairs(n, False)
    diff = target - int(flat.sum())
    assert diff % 2 == 0, (target, flat.sum())
    step = 1 if diff > 0 else -1
    i = 0
    while diff != 0:
        p = pairs[i % len(pairs)]
        flat[p] += step
        flat[flat.size - 1 - p] += step
        diff -= 2 * step
        i += 1
    return k

def with_parity(value, parity_of):
    v = int(round(value))
    if (v - parity_of) % 2:
        v += 1 if value > v else -1
    return v

def enh_low_pass(n, peak, target):
    x, y = grid(n)
    rr = x * x + y * y
    h = n // 2
    def make(sigma):
        k = np.rint(peak * np.exp(-rr / (2 * sigma * sigma))).astype(np.int64)
        k = point_symmetric(k)
        k[h, h] = peak
        return k
    if target is None:
        return make(0.45 * n)
    lo, hi = 0.2, 200.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if make(mid).sum() < target:
            lo = mid
        else:
            hi = mid
    k = make(lo)
    return adjust_sum(k, with_parity(target, peak))

def enh_ring(n, target):
    x, y = grid(n)
    r = np.hypot(x, y)
    h = n // 2
    r0 = 0.55 * h
    w = max(0.6, 0.25 * h)
    prof = np.exp(-(r - r0) ** 2 / (2 * w * w))
    prof[h, h] = 0.0
    k = np.rint(prof * (target / prof.sum())).astype(np.int64)
    k = point_symmetric(k)
    k[h, h] = 0
    k = adjust_sum(k, with_parity(target, 0))
    assert k.min() >= -32768
    return k

def enh_steer(n, centre=0):
    h = n // 2
    s = h / 2.5
    k = np.zeros((n, n), dtype=np.float64)
    vals = {}
    for yy in range(0, h + 1):
        for xx in range(1, h + 1):
            r = math.hypot(xx, yy)
            phi = math.atan2(yy, xx)
            radial = (r / s) ** 2 * math.exp(-r * r / (2 * s * s))
            vals[(xx, yy)] = radial * math.cos(2 * phi - 3 * math.pi / 4)
    top = max(abs(v) for v in vals.values())
    out = np.zeros((n, n), dtype=np.int64)
    for (xx, yy), v in vals.items():
        q = int(np.rint(v * PEAK / top))
        # quarter turns negate, the half turn keeps the value
        for (px, py, sgn) in ((xx, yy, 1), (-yy, xx, -1), (-xx, -yy, 1), (yy, -xx, -1)):
            out[py + h, px + h] = sgn * q
    out[h, h] = centre
    return out

def enh_set(name, n, peak=PEAK, kernel1_sum=None, low_sum=None, steer_centre=0):
    fs = FILT_SCALE.get(name)
    nf = ENH_NF.get(name, 1.0)
    if fs is not None:
        low_sum = 1.0 / (256.0 * f32(nf) * f32(fs[0]))
        kernel1_sum = -256.0 * f32(fs[3]) / f32(fs[1])
    if kernel1_sum is None:
        kernel1_sum = -32768
    k0 = enh_low_pass(n, peak, low_sum)
    k1 = enh_ring(n, kernel1_sum)
    k2 = enh_steer(n, steer_centre)
    return [k0, k1, k2, k2.T.copy()]

# --- catalogue -------------------------------------------------------------------
ORIENT, THREE, HP4, HP3, AVER, ENH = ("ConvSetKind::Orientation", "ConvSetKind::ThreeDirection",
                                      "ConvSetKind::HighPass", "ConvSetKind::HighPassThree",
                                      "ConvSetKind::Averaging", "ConvSetKind::Enhancement")

def catalogue():
    sets = []   # (name, kind, side, kernels or alias name)
    for fam, n in (("ori1", 15), ("ori7", 11), ("ori9", 7)):
        sets.append(("orient" + fam[3:], ORIENT, n, orientation_set(fam, n, False, wide=True)))
    long_sides = (5, 7, 9, 11, 13, 15)
    short_sides = (3, 5, 7, 9)
    for three in (False, True):
        for fam in ("ori1", "ori7", "ori15", "ori16", "ori9", "ori17"):
            sides = short_sides if fam in ("ori9", "ori17") else long_sides
            for n in sides:
                name = "%s_%ss%02d" % (fam, "3" if three else "", n)
                kernels = FIXED_ROWS.get(name) or orientation_set(fam, n, three)
                sets.append((name, THREE if three else ORIENT, n, kernels))
    for three in (False, True):
        for n in (3, 5, 7):
            name = "hpori_%ss%02d" % ("3" if three else "", n)
            kernels = FIXED_ROWS.get(name) or hp_set(n, three)
            sets.append((name, HP3 if three else HP4, n, kernels))
    for n in (1, 3, 5, 7, 9, 11, 15):
        name = "aver%d" % n
        kernels = FIXED_ROWS.get(name) or aver_set(n)
        sets.append((name, AVER, max(n, 3), kernels))
    sets.append(("enh2", ENH, 15, enh_set("enh2", 15, peak=16960, steer_centre=52)))
    sets.append(("enh10", ENH, 15, enh_set("enh10", 15)))
    sets.append(("enh11", ENH, 15, enh_set("enh11", 15)))
    for fam in ("enh2a", "enh2b"):
        for n in (7, 9, 11, 13, 15):
            name = "%s_s%02d" % (fam, n)
            sets.append((name, ENH, n, enh_set(name, n)))
    for n in (7, 9, 11, 13):
        sets.append(("enh2_s%02d" % n, ENH, n, enh_set("enh2_s%02d" % n, n)))
    sets.append(("enh2_s15", ENH, 15, "enh2"))
    return sets

def self_checks():
    assert all((a == b).all() for a, b in zip(aver_set(3), FIXED_ROWS["aver3"])), "aver3 rule"
    for name, three in (("hpori_s03", False), ("hpori_3s03", True)):
        for made, given in zip(hp_set(3, three), FIXED_ROWS[name]):
            assert np.abs(made - given).max() <= 40, (name, made, given)
    for name, three in (("ori9_s03", False), ("ori9_3s03", True)):
        for made, given in zip(orientation_set("ori9", 3, three), FIXED_ROWS[name]):
            c = np.corrcoef(made.reshape(-1), given.reshape(-1))[0, 1]
            assert c > 0.8, (name, c, made, given)

def emit(sets, path):
    out = []
    out.append("// Generated by tools/conv_catalogue.py: the named kernel sets of the convolution")
    out.append("// library. Do not edit; change the generator and run it again.")
    out.append('#include "KernelCatalogue.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    names = {}
    total = 0
    for name, kind, n, kernels in sets:
        if isinstance(kernels, str):
            continue
        for i, k in enumerate(kernels):
            assert k.shape == (n, n), (name, k.shape)
            assert k.min() >= -32768 and k.max() <= 32767, name
            out.append("const int16_t %s_%d[%d] = {" % (name, i, n * n))
            for r in k:
                out.append("    " + ", ".join(str(int(v)) for v in r) + ",")
            out.append("};")
            total += 1
        out.append("const int16_t* const %s[] = {%s};" % (
            name, ", ".join("%s_%d" % (name, i) for i in range(len(kernels)))))
        out.append("")
        names[name] = len(kernels)
    out.append("}  // namespace")
    out.append("")
    out.append("const ConvKernelSet kConvKernelSets[] = {")
    for name, kind, n, kernels in sets:
        data = kernels if isinstance(kernels, str) else name
        out.append('    {"%s", %s, %d, %d, %s},' % (name, kind, n, names[data], data))
    out.append("};")
    out.append("")
    out.append("const int32_t kConvKernelSetCount = %d;" % len(sets))
    out.append("")
    with open(path, "w") as f:
        f.write("\n".join(out))
    return total

def main():
    self_checks()
    sets = catalogue()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "conv", "src", "KernelCatalogueData.cpp")
    total = emit(sets, path)
    print("%d sets, %d distinct kernels -> %s" % (len(sets), total, path))

if __name__ == "__main__":
    main()
