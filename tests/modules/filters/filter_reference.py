#!/usr/bin/env python3
"""Reference outputs for the filter module tests, worked out with scipy and
numpy from the filters' textbook definitions.

    filter_reference.py KIND RATE IN OUT [ARGUMENTS...]

IN and OUT are raw little-endian 64-bit float files (the input signal and
the reference output, one channel). Kinds:

    basic TYPE HZ ...    first-order type 0, 1 (one pole), 2, 3 (one zero)
                         or 4, 5 (bilinear) at a constant frequency; one
                         output after the other for several pairs (the
                         same for the combs' triples)
    comb FB DAMP MS      Comb Filter: feedback comb of a constant delay in
                         ms with a one-pole low pass in the loop
    comb2 FB DELAY HZ    Comb Filter 2: fractional delay in samples, the
                         damping low pass at HZ (0: half the rate)
    moog F RES ...       four-pole low pass, tuned cutoff factor F and
                         resonance RES as the parameters give them
    moogbasic HZ R ...   the same from a cutoff in Hz and a resonance 0 to 1
    ladder HZ R ...      non-linear ladder at a cutoff in Hz, resonance R
    crossover5 HZ ...    fifth-order Butterworth pair: writes the low
                         band, then the high band, for each frequency

Exits 0 after writing OUT, 2 on bad arguments or a missing module.
"""

import math
import sys


def fail(message):
    print(f"filter_reference: {message}", file=sys.stderr)
    sys.exit(2)


try:
    import numpy as np
    from scipy import signal
except ImportError:
    fail(f"needs numpy and scipy for {sys.executable} (Debian: python3-numpy python3-scipy)")


def basic(x, rate, kind, hz):
    w = 2 * math.pi * hz / rate
    if kind in (0, 1):
        # One pole placed at exp(-w): the low pass, and the input minus it.
        p = math.exp(-w)
        b, a = ([1 - p], [1, -p]) if kind == 1 else ([p, -p], [1, -p])
    elif kind in (2, 3):
        # One zero chosen for -3 dB at hz: H = (1 -/+ a z^-1) / (1 + a).
        k = 2 * math.cos(w) + 1 if kind == 2 else 1 - 2 * math.cos(w)
        z = k - math.sqrt(k * k - 1)
        b, a = ([1 / (1 + z), -z / (1 + z)] if kind == 2 else [1 / (1 + z), z / (1 + z)]), [1]
    else:
        # The analog first-order pair prewarped at hz, through the bilinear transform.
        wc = 2 * rate * math.tan(w / 2)
        analog_b = [1, 0] if kind == 4 else [wc]
        b, a = signal.bilinear(analog_b, [1, wc], rate)
    return signal.lfilter(b, a, x)


def comb(x, rate, fb, damp, ms):
    # out[n] = v[n - L] with v[n] = fb s[n] + damp x[n] written into the
    # loop and s the low-passed output: s[n] = damp s[n-1] + (1 - damp) out[n].
    size = 11028 if int(rate) == 11025 else int(rate)
    m = math.trunc(ms * rate * 0.001)
    length = 2 if m < 1 else min(m, size - 1)
    v = np.zeros(len(x))
    out = np.zeros(len(x))
    s = 0.0
    for n in range(len(x)):
        out[n] = v[n - length] if n >= length else 0.0
        s = damp * s + (1 - damp) * out[n]
        v[n] = fb * s + damp * x[n]
    return out


def comb2(x, rate, fb, delay, hz, size=131072):
    # state[n] = (1 - k)(fb state[n - g] + x[n]) + k state[n - 1], the output
    # a Catmull-Rom interpolation of state at max(delay, 1) samples back
    # (state[n] itself is 0 samples back).
    hz = rate / 2 if hz == 0 else hz
    k = (1 - 2 * hz / rate) ** 2
    g = math.trunc(delay)
    d = max(delay, 1.0)
    v, t = math.trunc(d), d - math.trunc(d)
    state = np.zeros(len(x))

    def past(j):
        return state[j] if j >= 0 else 0.0

    out = np.zeros(len(x))
    previous = 0.0
    for n in range(len(x)):
        tap = past(n - g) if g >= 1 else past(n - size)
        previous = (1 - k) * (fb * tap + x[n]) + k * previous
        state[n] = previous
        p0, p1, p2, p3 = past(n - v + 1), past(n - v), past(n - v - 1), past(n - v - 2)
        out[n] = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                        + (3 * p1 - p0 - 3 * p2 + p3) * t ** 3)
    return out


def moog(x, f, res):
    # Four one-pole stages y[n] = v[n] + 0.3 v[n-1] + (1 - f) y[n-1], fed
    # with (x - fb y4[n-1]) g.
    f = max(f, 0.05)
    fb, g, k = res * (1 - 0.15 * f * f), 0.35013 * f ** 4, 1 - f
    previous_in = [0.0] * 4
    y = [0.0] * 4
    out = np.zeros(len(x))
    for n in range(len(x)):
        v = (x[n] - fb * y[3]) * g
        for stage in range(4):
            y[stage] = v + 0.3 * previous_in[stage] + k * y[stage]
            previous_in[stage], v = v, y[stage]
        out[n] = y[3]
    return out


def moogbasic(x, rate, hz, r):
    nyquist = rate / 2
    return moog(x, 1.16 * min(max(hz, 0.0), nyquist) / nyquist, 4 * min(max(r, 0.0), 1.0))


def ladder(x, rate, hz, r):
    # Four tanh stages at twice the rate, feedback from the mean of the
    # last two outputs of the last stage.
    t = 0.000025
    fc = min(max(hz, 0.0), rate / 2) / rate
    fcr = 1.873 * fc ** 3 + 0.4955 * fc ** 2 - 0.649 * fc + 0.9988
    acr = -3.9364 * fc ** 2 + 1.8409 * fc + 0.9968
    tune = (1 - math.exp(-2 * math.pi * (fc / 2) * fcr)) / t
    k = 4 * min(max(r, 0.0), 0.994) * acr
    stage = [0.0] * 4
    last, compensated = 0.0, 0.0
    out = np.zeros(len(x))
    for n in range(len(x)):
        for _ in range(2):
            v = x[n] - k * compensated
            for i in range(4):
                stage[i] += tune * (math.tanh(v * t) - math.tanh(stage[i] * t))
                v = stage[i]
            compensated = (stage[3] + last) / 2
            last = stage[3]
        out[n] = compensated
    return out


def crossover5(x, rate, hz):
    low = signal.sosfilt(signal.butter(5, hz, "low", fs=rate, output="sos"), x)
    high = signal.sosfilt(signal.butter(5, hz, "high", fs=rate, output="sos"), x)
    return np.concatenate([low, high])


def main(argv):
    if len(argv) < 5:
        fail("usage: filter_reference.py KIND RATE IN OUT [ARGUMENTS...]")
    kind, rate, path_in, path_out, args = argv[1], float(argv[2]), argv[3], argv[4], argv[5:]
    x = np.fromfile(path_in, dtype="<f8")
    if kind == "basic" and args and len(args) % 2 == 0:
        pairs = zip(args[0::2], args[1::2])
        y = np.concatenate([basic(x, rate, int(t), float(hz)) for t, hz in pairs])
    elif kind == "comb" and args and len(args) % 3 == 0:
        triples = zip(*[iter(float(a) for a in args)] * 3)
        y = np.concatenate([comb(x, rate, *c) for c in triples])
    elif kind == "comb2" and args and len(args) % 3 == 0:
        triples = zip(*[iter(float(a) for a in args)] * 3)
        y = np.concatenate([comb2(x, rate, *c) for c in triples])
    elif kind in ("moog", "moogbasic", "ladder") and args and len(args) % 2 == 0:
        pairs = list(zip(*[iter(float(a) for a in args)] * 2))
        if kind == "moog":
            y = np.concatenate([moog(x, f, res) for f, res in pairs])
        else:
            run = moogbasic if kind == "moogbasic" else ladder
            y = np.concatenate([run(x, rate, hz, r) for hz, r in pairs])
    elif kind == "crossover5" and args:
        y = np.concatenate([crossover5(x, rate, float(hz)) for hz in args])
    else:
        fail(f"unknown kind or arguments: {kind} {args}")
    np.asarray(y, dtype="<f8").tofile(path_out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
