#!/usr/bin/python3
"""Expected receive focus entries, computed independently of the C++ table
builders: the linear-array delays of every depth step, the depth schedule,
the weight ramp, start delays and header rows, packed with NumPy.

Writes seq/core/tests/data/focus_reference.txt, one line per case:
    <case> <focus size> <load FIFO value> <time till centre aperture>
           <MUX id x channels> <MUX selection x channels> <element id x channels>
           <delay words of every row> <weight words of every row>
Row words are unsigned, four per row, rows 0 .. focus size - 1.
"""
import math
import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), '..', 'seq', 'core', 'tests', 'data',
                   'focus_reference.txt')


def trunc(x):
    return int(math.trunc(x))


def linear_delays(pitch, centre_tenths, distance, angle, n, speed_ms, osr):
    theta = angle * 1.7453292519943296e-5
    d = float(distance)
    speed = speed_ms * 1e6
    fs = float(osr * 40000000)
    f = int(math.fmod(centre_tenths, 10))
    lateral = d * math.sin(theta)
    depth = d * math.cos(theta)
    r0 = math.sqrt(depth * depth + lateral * lateral)
    out = []
    for k in range(2 * n):
        x = float((10 * (k - n + 1) - f) * pitch) * 0.1
        r = math.sqrt((x + lateral) * (x + lateral) + depth * depth)
        out.append(trunc(-(r / speed) * fs - (-(r0 / speed) * fs)))
    return out


def linear_curve(a, b, points):
    return [a + trunc(i * (b - a) / (points - 1)) for i in range(points)]


def step_samples(s):
    if s < 20:
        return 1
    if s < 40:
        return 2
    seg = (s - 40) // 30
    return 4 << seg if seg < 5 else 128


def mux(centre, nc, shift, banks):
    ids, sel, elem = [], [], []
    for i in range(nc):
        off = -((nc - 1) // 2) - shift * (nc // 2) if i < nc // 2 else shift * (nc // 2) - (nc - 1) // 2
        e = centre + i + off
        elem.append(e)
        while e < 0:
            e += nc
        ids.append(e % nc)
        sel.append((e // nc) % banks if banks > 0 else e // 32)
    return ids, sel, elem


def focus_entry(case):
    pitch, pin, nc, banks = case['pitch'], case['pin'], case['channels'], case['banks']
    centre = pin + case['centre'] // 10
    tenths = case['centre'] + 10 * pin
    speed = case['speed']
    curve = case['curve']
    ids, sel, elem = mux(centre, nc, 0, banks)

    reach = case['distance'] // 100 + 1
    n = max(1, max(0, max(curve[:reach])))
    channel_of = []
    for j in range(2 * n):
        element = centre - n + 1 + j
        hits = [i for i in range(nc) if elem[i] == element]
        channel_of.append(hits[-1] if hits else None)

    delay_bits = np.zeros((512, 128), dtype=np.uint8)
    weight_bits = np.zeros((512, 128), dtype=np.uint8)
    weight = [0] * (2 * n)
    running = [0] * (2 * n)
    start = [0] * (2 * n)
    t = 0
    step = 0
    while True:
        row = 10 + step
        t += step_samples(step)
        depth = t * speed * 0.0125
        idx = min(max(trunc(depth * 0.01), 0), len(curve) - 1)
        a = curve[idx]
        target = [0] * (2 * n)
        for j in range(n):
            w = 0
            if j == a - 1:
                w = 4
            elif j == a - 2:
                w = 6
            elif j == a - 3:
                w = 7
            elif j <= a - 4:
                w = 8
            target[n + j] = target[n - 1 - j] = w
        ideal = linear_delays(pitch, tenths, trunc(depth), case['angle'], n, speed, 4)
        ref = ideal[n - 1]
        ideal = [v - ref for v in ideal]
        for j in range(2 * n):
            wchg = dchg = False
            if target[j] == 0:
                weight[j] = running[j] = 0
            elif weight[j] == 0:
                running[j] = start[j] = ideal[j]
                weight[j] = 4
                wchg = True
            else:
                if target[j] != weight[j]:
                    weight[j] = {0: 4, 4: 6, 6: 7}.get(weight[j], 8)
                    wchg = True
                if running[j] < ideal[j]:
                    running[j] += 1
                    dchg = True
            ch = channel_of[j]
            if ch is not None and row < 512:
                if not dchg:
                    delay_bits[row, ids[ch]] = 1
                if wchg:
                    weight_bits[row, ids[ch]] = 1
        step += 1
        if depth >= case['distance'] or row >= 521:
            break

    lo, hi = min(start), max(start)
    fifo = (hi - lo + 8) // 4
    start = [s - (lo - 8) for s in start]
    ttca = (start[n - 1] + start[n]) // 8
    for j in range(2 * n):
        ch = channel_of[j]
        if ch is None:
            continue
        coarse, fine = start[j] // 4, start[j] % 4
        for b in range(10):
            if (coarse >> (9 - b)) & 1:
                delay_bits[b, ids[ch]] = 1
        if fine & 2:
            weight_bits[8, ids[ch]] = 1
        if fine & 1:
            weight_bits[9, ids[ch]] = 1
    size = min(step + 10, 512)

    def words(bits):
        packed = np.packbits(bits[:size], axis=1, bitorder='little').view('<u4')
        return packed.reshape(-1).tolist()

    return [size, fifo, ttca] + ids + sel + elem + words(delay_bits) + words(weight_bits)


CASES = {
    'straight': dict(pitch=300, pin=0, channels=64, banks=0, centre=640, distance=20000,
                     angle=0, speed=1540, curve=linear_curve(1, 20, 200)),
    'steered': dict(pitch=200, pin=2, channels=32, banks=3, centre=305, distance=15000,
                    angle=10000, speed=1480, curve=linear_curve(2, 12, 150)),
}



def blackman_weights(n, a):
    """The second weighting: NumPy's Blackman window over the central 2m
    entries, scaled by 8 and quantised to the weight steps; -1 marks entries
    it leaves alone."""
    m = min(n, a)
    out = [-1] * (2 * n)
    for i, v in enumerate(8.0 * np.blackman(2 * m)):
        out[n - m + i] = 0 if v < 2.0 else 4 if v < 5.0 else 6 if v < 6.5 else 7 if v < 7.5 else 8
    return out


with open(OUT, 'w') as out:
    out.write('# Generated by tools/seq_focus_reference.py; do not edit.\n')
    for name, case in CASES.items():
        out.write(name + ' ' + ' '.join(str(v) for v in focus_entry(case)) + '\n')
    for n, a in ((8, 5), (16, 16), (12, 40), (1, 1)):
        out.write(f'blackman_{n}_{a} ' + ' '.join(str(v) for v in blackman_weights(n, a)) + '\n')
