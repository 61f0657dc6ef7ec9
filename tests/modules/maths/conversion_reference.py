#!/usr/bin/env python3
"""Checks the sampling-type table of the audio-to-discrete test.

    conversion_reference.py AudioToDiscreteTest.cpp

Reads kCases out of the C++ test and works each case's events out again
from the sampling types' definitions: block by block, the value last sent
starting at the largest finite double; the minimum and maximum by magnitude
(signed sample, first of equals, bounded by the largest double and the
smallest normal double); the average as the block's exact sum over its
length, correctly rounded;
"If Different" sending only a value neither equal to the last nor NaN
(any number after a NaN).
Exits 0 when every case agrees, 1 on a mismatch, 2 when the table cannot
be read.
"""

import math
import re
import sys
from fractions import Fraction

LARGEST = sys.float_info.max
SMALLEST_NORMAL = sys.float_info.min
TYPES = ["All", "Min", "MinIfDifferent", "Max", "MaxIfDifferent", "Average", "AverageIfDifferent"]
NAMES = {"kNaN": math.nan, "kInf": math.inf, "kLargest": LARGEST}


def fail(message):
    print(f"conversion_reference: {message}", file=sys.stderr)
    sys.exit(2)


def parse(text):
    """The brace-nested literal as nested lists of strings and tokens."""
    tokens = re.findall(r'"(?:[^"\\]|\\.)*"|[{},]|[^\s{},]+', text)
    pos = 0

    def value():
        nonlocal pos
        t = tokens[pos]
        pos += 1
        if t != "{":
            return t
        items = []
        while tokens[pos] != "}":
            items.append(value())
            if tokens[pos] == ",":
                pos += 1
        pos += 1
        return items

    return value()


def number(token):
    sign = -1.0 if token.startswith("-") else 1.0
    body = token.lstrip("-+")
    if body in NAMES:
        return sign * NAMES[body]
    try:
        return sign * float(body)
    except ValueError:
        fail(f"not a number: {token}")


def differs(a, b):
    """a is sent after b: neither equal nor NaN; after a NaN any number."""
    return a < b or a > b or (math.isnan(b) and not math.isnan(a))


def mean(x):
    """The block's mean, correctly rounded: exact for finite samples (their
    sum may overflow a double where the mean does not); an infinity when
    the samples hold one sign of infinity, NaN for both or for a NaN."""
    if any(math.isnan(v) for v in x) or (math.inf in x and -math.inf in x):
        return math.nan
    if math.inf in x or -math.inf in x:
        return math.inf if math.inf in x else -math.inf
    return float(sum(Fraction(v) for v in x) / len(x))


def expected_events(kind, block, samples):
    last = LARGEST
    events = []
    for start in range(0, len(samples), block):
        x = samples[start:start + block] + [0.0] * max(0, start + block - len(samples))
        if kind == "All":
            for i, v in enumerate(x):
                if differs(v, last):
                    events.append((start + i, v))
                    last = v
            continue
        if kind.startswith("Average"):
            candidate = mean(x)
        else:
            largest = kind.startswith("Max")
            best = SMALLEST_NORMAL if largest else LARGEST
            candidate = last
            for v in x:
                if (abs(v) > best) if largest else (abs(v) < best):
                    best, candidate = abs(v), v
        if kind.endswith("IfDifferent") and not differs(candidate, last):
            continue
        last = candidate
        events.append((start, candidate))
    return events


def same(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


def main(argv):
    if len(argv) != 2:
        print("usage: conversion_reference.py AudioToDiscreteTest.cpp", file=sys.stderr)
        return 2
    text = open(argv[1], encoding="utf-8").read()
    m = re.search(r"const SamplingCase kCases\[\] = (\{.*?\n\});", text, re.S)
    if not m:
        fail("kCases not found")
    rows = parse(m.group(1))
    problems = []
    for row in rows:
        name, kind, block, inputs, events = row
        if kind not in TYPES:
            fail(f"{name}: unknown type {kind}")
        samples = [number(t) for t in inputs]
        want = [(int(t), number(v)) for t, v in events]
        got = expected_events(kind, int(block), samples)
        if len(got) != len(want) or any(g[0] != w[0] or not same(g[1], w[1]) for g, w in zip(got, want)):
            problems.append(f"{name}: table says {want}, reference gives {got}")
    for p in problems:
        print(p)
    if problems:
        print(f"conversion_reference: {len(problems)} mismatches")
        return 1
    print(f"conversion_reference: {len(rows)} sampling cases agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
