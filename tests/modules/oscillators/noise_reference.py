#!/usr/bin/env python3
"""Pink noise from the process-wide seed 22222, worked out with numpy.

    noise_reference.py NoiseGeneratorTest.cpp   # check the test's table
    noise_reference.py --print N                # print the first N values

Voss-McCartney, 16 rows: the k-th value (k from 1) changes row
ctz(k mod 65536) with one draw, then adds a second draw; every draw is the
top 24 bits (signed) of a 64-bit linear congruential step.
"""
import re
import sys

import numpy as np

MUL = np.uint64(196314165)
ADD = np.uint64(907633515)
SCALE = 1.6 / ((16 + 1) * 2.0 ** 23)


def pink(count):
    seed = np.array([22222], dtype=np.uint64)
    rows = np.zeros(16, dtype=np.int64)

    def draw():
        seed[0] = seed[0] * MUL + ADD  # wraps modulo 2^64
        return int(seed.view(np.int64)[0] >> np.int64(40))

    out = np.empty(count)
    for k in range(1, count + 1):
        index = k % 65536
        if index:
            n = (index & -index).bit_length() - 1
            rows[n] = draw()
        out[k - 1] = SCALE * (int(rows.sum()) + draw())
    return out


def table(test_file):
    text = open(test_file).read()
    body = re.search(r"kPinkFromFreshSeed\[\] = \{(.*?)\};", text, re.S).group(1)
    return np.array([float(v) for v in re.findall(r"[-+0-9.e]+", body)])


def main():
    with np.errstate(over="ignore"):
        if len(sys.argv) == 3 and sys.argv[1] == "--print":
            for v in pink(int(sys.argv[2])):
                print(f"{v!r},")
            return 0
        if len(sys.argv) != 2:
            print(__doc__, file=sys.stderr)
            return 2
        want = table(sys.argv[1])
        got = pink(len(want))
        bad = np.flatnonzero(np.abs(got - want) > 1e-15 * np.maximum(1.0, np.abs(want)))
        if len(want) < 32 or bad.size:
            print(f"noise_reference: {len(want)} values, mismatches at {bad.tolist()}", file=sys.stderr)
            return 1
        print(f"noise_reference: {len(want)} pink values agree")
        return 0


if __name__ == "__main__":
    sys.exit(main())
