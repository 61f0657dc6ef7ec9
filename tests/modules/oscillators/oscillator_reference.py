#!/usr/bin/env python3
"""Spectra of oscillator renders, measured with numpy's FFT.

    oscillator_reference.py spectrum RATE IN OUT F1 [F2 ...]

IN is a raw little-endian 64-bit float file of a whole number of seconds of
one channel, so that every whole frequency in Hz falls on a bin. OUT gets
the amplitude of the sine at each Fi (2 |X| / N), then the level in dB of
the strongest bin that is none of them (0 dB: a full-scale sine).

Exits 0 after writing OUT, 2 on bad arguments.
"""
import sys

import numpy as np


def spectrum(rate, x, freqs):
    n = len(x)
    if n % rate:
        raise ValueError(f"{n} samples is no whole number of seconds at {rate} Hz")
    seconds = n // rate
    amps = 2.0 * np.abs(np.fft.rfft(x)) / n
    bins = [int(round(f * seconds)) for f in freqs]
    picked = amps[bins]
    rest = amps.copy()
    rest[bins] = 0.0
    strongest = 20.0 * np.log10(max(rest.max(), 1e-300))
    return np.concatenate([picked, [strongest]])


def main(argv):
    if len(argv) < 6 or argv[1] != "spectrum":
        print(__doc__, file=sys.stderr)
        return 2
    rate = int(argv[2])
    x = np.fromfile(argv[3], dtype="<f8")
    try:
        out = spectrum(rate, x, [float(f) for f in argv[5:]])
    except ValueError as error:
        print(f"oscillator_reference: {error}", file=sys.stderr)
        return 2
    out.astype("<f8").tofile(argv[4])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
