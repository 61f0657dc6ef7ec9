#!/usr/bin/env python3
"""The graphical envelope worked out sample after sample from its segment
rules, in double precision.

    graphical_envelope_reference.py IN OUT

IN is a raw little-endian 64-bit float file: a header of eight values
(samples n, block size, sample rate, speed, option, basic 0/1, point count
P, 0), then P pairs x, y, then the inputs, n samples each: the trigger
(triggered variant) or the four positions in samples (basic variant).
OUT gets, for the triggered variant, the n envelope values and the n gate
values; for the basic variant the n values of each of the four outputs.

Triggered rules, per block of B samples (D = B / rate, s = speed): a
trigger sample of exactly 1.0 at index i sets the run position to
-(D s i / B), starts the run and, with the option, sets the value to 0.
While running, the next point X, Y strictly after the position p is
reached in h = (X - p) / s x rate samples, taken as the whole number it
misses by less than 1e-6 (a rounding of the positions): under one sample,
one sample of Y; otherwise a ramp of slope (Y - v) / h for the whole
remaining block when h exceeds it (p advancing by r s / rate) or for
trunc(h) samples (p becoming X). With no further point the run ends: the
rest holds v with gate 0.

Basic rules: x = position / rate; the curve's y at x by linear
interpolation, exact on a point; before the first and after the last
point 0 with the option ("Output 0 pass last point"), else the channel's
previous output.

Exits 0 after writing OUT, 2 on a malformed input.
"""
import bisect
import struct
import sys


def triggered(n, block, rate, speed, option, xs, ys, trigger):
    out, gate = [0.0] * n, [0.0] * n
    p, v, running = 0.0, 0.0, False
    for start in range(0, n, block):
        b = min(block, n - start)
        duration = block / rate
        for i in range(b):
            if trigger[start + i] == 1.0:
                p = -(duration * speed * i * (1.0 / block))
                running = True
                if option:
                    v = 0.0
        at = 0
        while running and at < b:
            k = bisect.bisect_right(xs, p)
            if k == len(xs):
                running = False
                break
            X, Y = xs[k], ys[k]
            r = b - at
            h = (X - p) / speed * rate
            if abs(h - round(h)) < 1e-6:
                h = float(round(h))
            if h < 1.0:
                out[start + at], gate[start + at] = Y, 1.0
                at += 1
                p, v = X, Y
                continue
            m = (Y - v) / h
            if h > r:
                steps = r
                p += r * speed * (1.0 / rate)
            else:
                steps = int(h)
                p = X
            for j in range(steps):
                out[start + at + j], gate[start + at + j] = v + j * m, 1.0
            v += steps * m
            at += steps
        for j in range(at, b):
            out[start + j], gate[start + j] = v, 0.0
    return out + gate


def lookup(xs, ys, x):
    if not xs:
        return None
    k = bisect.bisect_left(xs, x)
    if k < len(xs) and xs[k] == x:
        return ys[k]
    if k == 0 or k == len(xs):
        return None
    xa, ya, xb, yb = xs[k - 1], ys[k - 1], xs[k], ys[k]
    return yb if xb - xa == 0 else (x - xa) * ((yb - ya) / (xb - xa)) + ya


def basic(n, rate, option, xs, ys, positions):
    outs = [[0.0] * n for _ in range(4)]
    held = [0.0] * 4
    for i in range(n):
        for c in range(4):
            y = lookup(xs, ys, positions[c][i] * (1.0 / rate))
            if y is not None:
                held[c] = y
                outs[c][i] = y
            else:
                outs[c][i] = 0.0 if option else held[c]
    return outs[0] + outs[1] + outs[2] + outs[3]


def main():
    if len(sys.argv) != 3:
        return 2
    data = open(sys.argv[1], "rb").read()
    values = struct.unpack("<%dd" % (len(data) // 8), data)
    if len(values) < 8:
        return 2
    n, block, rate, speed, option, is_basic, count = (int(values[0]), int(values[1]), values[2], values[3],
                                                      values[4] != 0, values[5] != 0, int(values[6]))
    pairs = values[8:8 + 2 * count]
    xs, ys = list(pairs[0::2]), list(pairs[1::2])
    rest = values[8 + 2 * count:]
    inputs = 4 if is_basic else 1
    if len(rest) != inputs * n or block < 1:
        return 2
    signals = [list(rest[k * n:(k + 1) * n]) for k in range(inputs)]
    if is_basic:
        result = basic(n, rate, option, xs, ys, signals)
    else:
        result = triggered(n, block, rate, speed, option, xs, ys, signals[0])
    with open(sys.argv[2], "wb") as f:
        f.write(struct.pack("<%dd" % len(result), *result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
