#!/usr/bin/python3
"""Expected values of the hardware FIR filter designs, computed independently
with NumPy and SciPy: windows, the windowed-sinc low-pass (scipy.signal.firwin),
the frequency-sampling designs (NumPy's inverse FFT), the gain adjustment
(scipy.signal.freqz).

Writes seq/core/tests/data/fir_reference.txt, one value list per line:
    <name> <value> <value> ...
"""
import os
import numpy as np
from scipy import signal

OUT = os.path.join(os.path.dirname(__file__), '..', 'seq', 'core', 'tests', 'data',
                   'fir_reference.txt')

# The sequencer's banks: interleave 2, 8 taps per unit, maximum 127, mask 255.
UNIT, QMAX, MASK = 16, 127, 255
POINTS = 1024

lines = []


def emit(name, values):
    text = ' '.join(repr(float(v)) if isinstance(v, (float, np.floating)) else str(int(v))
                    for v in values)
    lines.append(f'{name} {text}')


# --- windows --------------------------------------------------------------
def flat_top(n):
    # Coefficients as the filter designer uses them (1, 1.93, 1.29, 0.388, 0.322).
    return signal.windows.general_cosine(n, [1.0, 1.93, 1.29, 0.388, 0.322], sym=True)


for n in (7, 16):
    emit(f'window_0_{n}', np.hamming(n))
    emit(f'window_1_{n}', np.hanning(n))
    emit(f'window_2_{n}', np.blackman(n))
    emit(f'window_3_{n}', flat_top(n))
    emit(f'window_4_{n}', signal.windows.blackmanharris(n, sym=True))

# --- windowed-sinc low-pass -------------------------------------------------
for fc, order in ((0.3, 20), (0.45, 31)):
    n = order + (order % 2)
    emit(f'lowpass_{fc}_{order}', signal.firwin(n + 1, fc, window='hamming'))


# --- Convolve: the middle of the full convolution ---------------------------
def convolve_middle(x, y):
    n = len(x)
    full = np.convolve(x[::-1], y)
    start = (2 * n - 1) // 4
    return full[start:start + n]


x = np.array([0.1, -0.25, 0.5, 1.0, 0.5, -0.25, 0.1])
y = np.array([0.3, 0.2, -0.1, 0.6, -0.1, 0.2, 0.3])
emit('convolve_x', x)
emit('convolve_y', y)
emit('convolve_out', convolve_middle(x, y))


# --- GenerateFIRCoefsForHardware --------------------------------------------
def high_pass(fc, order):
    n = order + (order % 2)
    m = np.arange(n + 1) - n // 2
    h = fc * np.sinc(m * fc) * np.hamming(n + 1)
    h = -h / h.sum()
    h[n // 2] = 1.0 - fc
    return h


def adjust_gain(h):
    w = np.arange(251) * 0.012566370614359173
    w[0] = 0.00031415925742264873
    w[250] = 3.1412784421930557
    _, response = signal.freqz(h, worN=w)
    with np.errstate(divide='ignore'):
        level = 10.0 * np.log10(np.abs(response) ** 2)
    peak = max(-100.0, level.max())
    return h * 10.0 ** (-0.055 * peak)


centre, bandwidth, order = 0.4, 0.3, 24
low = signal.firwin(order + 1, centre + bandwidth / 2, window='hamming')
high = high_pass(centre - bandwidth / 2, order)
emit('hardware_0.4_0.3_24', adjust_gain(convolve_middle(low, high)))


# --- frequency-sampling design ----------------------------------------------
def design(half, qmax, window, mask):
    y = (POINTS * np.fft.ifft(mask)).real
    m = half - 1
    z = np.zeros(POINTS)

    def weight(mm):
        if m <= 0:
            return 1.0
        return {0: 1.0, 1: mm / m, 2: 0.5 - 0.5 * np.cos(np.pi * mm / m),
                3: 0.54 - 0.46 * np.cos(np.pi * mm / m),
                4: 0.42 - 0.5 * np.cos(np.pi * mm / m) + 0.08 * np.cos(2 * np.pi * mm / m)
                }.get(window, 0.0)

    for k in range(half):
        z[k] = weight(half - 1 - k) * y[k]
    for k in range(POINTS + 1 - half, POINTS):
        z[k] = weight(half + k - POINTS - 1) * y[k]
    if qmax != -1 and z[0] != 0:
        v = qmax * z / abs(z[0])
        up = np.ceil(v)
        z = np.where(up - v > 0.5, up - 1, up)
    return z


def bins(fs, f):
    return (f * POINTS) // fs


def mask_of(kind, fs, f1, f2):
    k = np.arange(POINTS)
    if kind == 0:
        c = bins(fs, f1)
        return ((k <= c) | (k >= POINTS - c)).astype(float)
    if kind == 1:
        c = bins(fs, f1)
        return (~((k <= c) | (k >= POINTS - c))).astype(float)
    lo, hi = bins(fs, f1), bins(fs, f2)
    return (((lo <= k) & (k <= hi)) | ((POINTS - hi <= k) & (k <= POINTS - lo))).astype(float)


def signed(t):
    t &= MASK
    return t - 256 if t >= 128 else t


def add_filter(kind, window, fs, f1, f2, code, taps, gain, adjust):
    if code < 0:
        half, code = taps // 2 + 1, (taps - 1) // UNIT
    elif taps <= 0 or taps > UNIT * (code + 1):
        half = (UNIT // 2) * (code + 1)
    else:
        half = taps // 2 + 1
    if fs > 100000:
        fs, f1, f2 = fs // 1000, f1 // 1000, f2 // 1000
    z = design(half, QMAX, window, mask_of(kind, fs, f1, f2))
    raw = [int(z[abs(i - (half - 1))]) & MASK for i in range(2 * half - 1)]
    out = [int(gain * 0.01 * signed(t) + 0.5) & MASK for t in raw]
    out += [0] * max(0, UNIT * (code + 1) - len(out))
    s = int(z[0]) + 2 * sum(abs(int(z[j])) for j in range(1, half))
    r = s // QMAX
    shift = 0
    if r > 1:
        e = 0
        while 2 ** e < r:
            e += 1
        shift = e - 1
    return code, max(0, shift + adjust), out


FILTER_CASES = [
    # kind, window, fs, f1, f2, code, taps, gain, adjust
    (0, 3, 40000000, 5000000, 0, 1, 0, 100, 0),
    (0, 4, 40000000, 2500000, 0, 0, 11, 100, 1),
    (1, 2, 40000000, 8000000, 0, 1, 0, 80, 0),
    (2, 1, 40000000, 3000000, 7000000, 2, 0, 100, -1),
    (2, 0, 20000, 2000, 6000, -1, 40, 50, 0),
]
for case in FILTER_CASES:
    code, shift, taps = add_filter(*case)
    emit('filter_' + '_'.join(str(v) for v in case), [code, shift] + taps)


# --- AddWave2 ----------------------------------------------------------------
def burst_envelope(kind, n):
    h = n // 2
    out = []
    for i in range(n):
        xx = (h - abs(i - h)) / h if h > 0 else 1.0
        out.append({2: 0.5 - 0.5 * np.cos(np.pi * xx), 3: 0.54 - 0.46 * np.cos(np.pi * xx),
                    4: 0.42 - 0.5 * np.cos(np.pi * xx) + 0.08 * np.cos(2 * np.pi * xx)
                    }.get(kind, 1.0))
    return np.array(out)


def add_wave2(fs, wave, f, lp_periods, cut, qd, burst_periods, window, code):
    p = fs // f
    nlp, nburst = p * lp_periods, p * burst_periods
    nlp += 1 if nlp % 2 == 0 else 0
    nburst += 1 if nburst % 2 == 0 else 0
    total = nlp + nburst
    periods = lp_periods + burst_periods
    if code < 0 and periods > 0:
        if p * periods > 511:
            periods = 511 // p
        code = (periods * p - 1) // UNIT
    half = nlp // 2 + 1
    z = design(half, qd, window, mask_of(0, fs, cut, 0))
    lp = np.array([z[abs(i - nlp // 2)] for i in range(nlp)])
    full = np.convolve(lp, burst_envelope(window, nburst))   # nlp + nburst - 1 values
    out = np.concatenate(([0.0], full))                       # position total / 2 is the centre
    out = out / max(0.0, out.max()) * QMAX
    i = np.arange(total)
    out = out * (np.sin(-i * 2 * np.pi / p) if wave == 0 else np.cos(i * 2 * np.pi / p))
    taps = [int(v + 0.5) & MASK for v in out]
    taps += [0] * max(0, UNIT * (code + 1) - total)
    return code, max(0, int(np.log(total))), taps


WAVE2_CASES = [
    # fs, wave, f, low-pass periods, cut-off, design maximum, burst periods, window, code
    (40000000, 0, 5000000, 2, 6000000, 127, 1, 2, -1),
    (40000000, 1, 10000000, 3, 12000000, -1, 2, 4, 3),
]
for case in WAVE2_CASES:
    code, shift, taps = add_wave2(*case)
    emit('wave2_' + '_'.join(str(v) for v in case), [code, shift] + taps)

with open(OUT, 'w') as f:
    f.write('# Generated by tools/seq_fir_reference.py; do not edit.\n')
    f.write('\n'.join(lines) + '\n')
