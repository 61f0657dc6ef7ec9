#!/usr/bin/env python3
"""Checks the closed-form constants of the envelope module tests.

    envelope_reference.py ExpEnvelopeTest.cpp VorbelARTest.cpp

Reads the named constants out of the two C++ test files and works each out
again with Python's math, which calls the C library as the modules do
(numpy's vectorised exp and log differ in the last bits from one processor
to the next): the exponential envelopes' per-sample factors,
exp(ln 0.01 / ((T + 1) ms x rate)), and the attack-release curves sampled at
a four-sample attack, (exp(p) - 1) / (e - 1) and ln(1 + p (e - 1)) for
p = 1/4 .. 1. Values must agree to within two units in the last place: exp
and log are each within one, not correctly rounded.
Exits 0 when all agree, 1 on any mismatch, 2 when a constant cannot be read.
"""

import math
import re
import sys


def fail(message):
    print(f"envelope_reference: {message}", file=sys.stderr)
    sys.exit(2)




def constants(path):
    text = open(path, encoding="utf-8").read()
    found = {}
    for name, body in re.findall(r"constexpr double (k\w+)(?:\[\])? = \{?([-0-9.e+, ]+?)\}?;", text):
        found[name] = [float(v) for v in body.split(",")]
    return found


def factor(ms, rate):
    return math.exp(math.log(0.01) / ((ms + 1.0) * rate / 1000.0))


def main(exp_test, ar_test):
    p = [k / 4.0 for k in range(1, 5)]
    e = math.e
    want = {
        "kFactor100ms": [factor(100.0, 48000)],
        "kFactor0ms": [factor(0.0, 48000)],
        "kFactor100msAt96k": [factor(100.0, 96000)],
        "kFactor50ms": [factor(50.0, 48000)],
        "kExpAttack4": [(math.exp(x) - 1.0) / (e - 1.0) for x in p],
        "kLogAttack4": [math.log(1.0 + x * (e - 1.0)) for x in p],
    }
    got = constants(exp_test)
    got.update(constants(ar_test))
    bad = 0
    for name, values in want.items():
        if name not in got:
            fail(f"{name} not found")
        if len(got[name]) != len(values):
            fail(f"{name} has {len(got[name])} values, expected {len(values)}")
        for k, (g, w) in enumerate(zip(got[name], values)):
            if abs(g - w) > 2 * math.ulp(w):
                print(f"{name}[{k}]: the test has {g!r}, the reference {w!r}", file=sys.stderr)
                bad += 1
    # 4848 samples of the 100 ms factor after a trigger at 48 kHz: 1 %.
    if abs(got["kFactor100ms"][0] ** 4848 - 0.01) > 1e-14:
        print("kFactor100ms^4848 is not 0.01", file=sys.stderr)
        bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        fail(__doc__.strip().splitlines()[2].strip())
    sys.exit(main(sys.argv[1], sys.argv[2]))
