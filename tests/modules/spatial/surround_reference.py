#!/usr/bin/env python3
"""Checks the closed-form values of the panner, mixer and smoother tests.

    surround_reference.py PanTest.cpp MixerITUOutTest.cpp SmootherTest.cpp

Works out again with Python's math the five-speaker gains (Ls, Lf, C, Rf, Rs) of
the surround law at the angles of the continuous surround panner's table
(PanTest.cpp) and at the ITU mixer's pans (MixerITUOutTest.cpp, azimuth
pi - 4 pan), and the smoother coefficient exp(ln 0.01 / 441) of
SmootherTest.cpp. Table values are rounded to five places; the coefficient
must agree to two units in the last place. No numpy: its vectorised sin,
cos, exp and log differ in the last bits from one processor to the next.
Exits 0 when all agree, 1 on any mismatch, 2 when a value cannot be read.
"""

import math
import re
import sys


def fail(message):
    print(f"surround_reference: {message}", file=sys.stderr)
    sys.exit(2)


CONSTANT = {"Ls": 0.35579, "Lf": 0.16656, "C": 0.10492, "Rf": 0.16656, "Rs": 0.35579}
COS = {"Ls": [-0.35965, -0.06361, 0.00012, 0.02722], "Lf": [0.24162, -0.05322, -0.08418, -0.06994],
       "C": [0.33223, 0.26500, 0.16902, 0.05978], "Rf": [0.24162, -0.05322, -0.08418, -0.06994],
       "Rs": [-0.35965, -0.06361, 0.00012, 0.02722]}
SIN = {"Ls": [-0.42548, 0.11778, 0.04692, 0.06146], "Lf": [-0.27215, -0.22189, -0.05939, -0.08435],
       "C": [0, 0, 0, 0], "Rf": [0.27215, 0.22189, 0.05939, 0.08435],
       "Rs": [0.42548, -0.11778, -0.04692, -0.06146]}


def gains(phi):
    c = [math.cos(k * phi) for k in range(1, 5)]
    s = [math.sin(k * phi) for k in range(1, 5)]
    return [CONSTANT[n] + math.fsum(a * b for a, b in zip(COS[n] + SIN[n], c + s)) for n in ("Ls", "Lf", "C", "Rf", "Rs")]


ROW = re.compile(r"\{\s*([-+0-9.e/()a-z:_ ]+?),\s*\{([-0-9., ]+)\}\}")


def rows(path, start):
    text = open(path, encoding="utf-8").read()
    at = text.find(start)
    if at < 0:
        fail(f"{path}: no {start}")
    end = text.find("};", at)
    found = ROW.findall(text[at:end])
    if not found:
        fail(f"{path}: no rows after {start}")
    return [(key.strip(), [float(v) for v in values.split(",")]) for key, values in found]


def pan_value(expression):
    return float(eval(expression.replace("std::numbers::pi", "math.pi"), {"math": math}))


def main():
    if len(sys.argv) != 4:
        fail("usage: surround_reference.py PanTest.cpp MixerITUOutTest.cpp SmootherTest.cpp")
    bad = 0
    for angle, want in rows(sys.argv[1], "GainsAtAngles"):
        got = gains(math.pi * float(angle) / 180.0)
        # Half a unit in the fifth place, the tables' rounding, and a little more.
        if any(abs(g - w) > 0.6e-5 for g, w in zip(got, want)):
            print(f"angle {angle}: {got} != {want}")
            bad += 1
    for pan, want in rows(sys.argv[2], "SpeakerGainsAtAzimuths"):
        got = gains(4.0 * pan_value(pan) - math.pi)
        if any(abs(g - w) > 0.6e-5 for g, w in zip(got, want)):
            print(f"pan {pan}: {got} != {want}")
            bad += 1
    text = open(sys.argv[3], encoding="utf-8").read()
    match = re.search(r"constexpr double k10msAt44k = ([0-9.e-]+);", text)
    if not match:
        fail("no k10msAt44k")
    # Python's math calls the C library as the module does; numpy's
    # vectorised exp and log differ in the last bits between processors.
    k = math.exp(math.log(0.01) / (44100 * 0.001 * 10))
    # Two units in the last place: exp and log are each within one, not correctly rounded.
    if abs(k - float(match.group(1))) > 2 * math.ulp(k):
        print(f"k10msAt44k: {k!r} != {match.group(1)}")
        bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
