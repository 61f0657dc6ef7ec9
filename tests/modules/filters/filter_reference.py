#!/usr/bin/env python3
"""Reference outputs for the filter module tests, worked out with scipy and
numpy from the filters' textbook definitions.

    filter_reference.py KIND RATE IN OUT [ARGUMENTS...]

IN and OUT are raw little-endian 64-bit float files (the input signal and
the reference output, one channel). Kinds:

    basic TYPE HZ ...    first-order type 0, 1 (one pole), 2, 3 (one zero)
                         or 4, 5 (bilinear) at a constant frequency; one
                         output after the other for several pairs
    crossover5 HZ        fifth-order Butterworth pair: writes the low
                         band, then the high band (twice the length)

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
    elif kind == "crossover5" and len(args) == 1:
        y = crossover5(x, rate, float(args[0]))
    else:
        fail(f"unknown kind or arguments: {kind} {args}")
    np.asarray(y, dtype="<f8").tofile(path_out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
