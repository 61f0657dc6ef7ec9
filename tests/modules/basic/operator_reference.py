#!/usr/bin/env python3
"""Checks the operator tables of the binary operator module tests.

    operator_reference.py BinaryOperatorTest.cpp BinaryLogicOperatorTest.cpp

Reads the case tables out of the two C++ test files and works out every
expected value again from the operators' definitions, with Python's
math (numpy only for the exact fmod). Columns are matched to operators through the files' choice
texts, so a reordered column is caught too. Power and arctangent may differ by
one unit in the last place (libm is not guaranteed correctly rounded); every
other value must match exactly, sign of zero and NaN included. Exits 0 when
all agree, 1 on any mismatch, 2 when a table cannot be read.
"""

import math
import re
import sys


def fail(message):
    print(f"operator_reference: {message}", file=sys.stderr)
    sys.exit(2)


try:
    import numpy as np
except ImportError:
    fail(f"needs numpy for {sys.executable} (Debian: python3-numpy)")

nan, inf = math.nan, math.inf


def c_fmod(l, r):
    # math.fmod raises where C returns NaN (zero divisor, infinite dividend).
    with np.errstate(all="ignore"):
        return float(np.fmod(np.float64(l), np.float64(r)))


def odd_integer(r):
    return math.isfinite(r) and r == math.floor(r) and math.fmod(r, 2.0) != 0


def c_pow(l, r):
    # The C library's pow through math.pow (numpy's vectorised power differs
    # in the last bits from one processor to the next). Where math raises, C
    # answers: pow(+-0, negative) is infinite (of the zero's sign for an odd
    # power), a negative base with a fraction is NaN, an overflow infinite.
    try:
        return math.pow(l, r)
    except ValueError:
        if l == 0:
            return math.copysign(inf, l) if odd_integer(r) else inf
        return nan
    except OverflowError:
        return -inf if l < 0 and odd_integer(r) else inf


ARITHMETIC = {
    # Python's float +, -, * and / are IEEE double operations.
    "+": lambda l, r: l + r,
    "-": lambda l, r: l - r,
    "*": lambda l, r: l * r,
    "/": lambda l, r: 1.0 if r == 0 or math.isnan(r) else l / r,
    "%": c_fmod,
    "**": c_pow,
    "MIN": lambda l, r: l if l <= r else r,
    "MAX": lambda l, r: l if l >= r else r,
    "LOUDEST": lambda l, r: l if abs(r) < abs(l) else r,
    "QUIETEST": lambda l, r: r if abs(r) < abs(l) else l,
    "ATAN2": lambda l, r: math.atan2(l, r) if l != 0 and r != 0 else 0.0,
}
ONE_ULP = {"**", "ATAN2"}

LOGIC = {
    "Less than": lambda l, r: l < r,
    "Less than or equal": lambda l, r: l <= r,
    "Greater than": lambda l, r: l > r,
    "Greater than or equal": lambda l, r: l >= r,
    "Equal": lambda l, r: l == r,
    "Different": lambda l, r: l != r,
    "And": lambda l, r: l != 0 and r != 0,
    "Or": lambda l, r: l != 0 or r != 0,
    "XOR": lambda l, r: (l != 0 or r != 0) and l != r,
    "NAND": lambda l, r: l == 0 or r == 0,
    "NOR": lambda l, r: l == 0 and r == 0,
    "XNOR": lambda l, r: l == r,
}

# Enumerator names of the clip table's rows, by choice text.
ENUMERATORS = {"Add": "+", "Subtract": "-", "Multiply": "*", "Divide": "/", "Remainder": "%",
               "Power": "**", "Minimum": "MIN", "Maximum": "MAX", "Loudest": "LOUDEST",
               "Quietest": "QUIETEST", "Atan2": "ATAN2"}


def number(token):
    token = token.strip()
    sign = -1.0 if token.startswith("-") else 1.0
    body = token.lstrip("+-").strip()
    if body == "kNaN":
        return nan
    if body == "kInf":
        return sign * inf
    if body in ("true", "false"):
        return 1.0 if body == "true" else 0.0
    return sign * float(body)


def block(text, pattern, path):
    m = re.search(pattern + r"\s*=\s*\{(.*?)\}\s*;", text, re.S)
    if not m:
        fail(f"{path}: no table matching {pattern!r}")
    return m.group(1)


def same(got, want, ulp):
    if math.isnan(got) or math.isnan(want):
        return math.isnan(got) and math.isnan(want)
    if got == want:
        return math.copysign(1, got) == math.copysign(1, want)
    return ulp and want in (math.nextafter(got, -inf), math.nextafter(got, inf))


def show(x):
    return repr(x) if not math.isnan(x) else "nan"


def check_file(path, operators, problems):
    text = open(path, encoding="utf-8").read()
    choices = re.findall(r'"([^"]*)"', block(text, r"kChoiceTexts\[kOperators\]", path))
    unknown = [c for c in choices if c not in operators]
    if unknown or not choices:
        fail(f"{path}: unknown choice texts {unknown}")
    rows = re.findall(r"\{\s*([^,{}]+),\s*([^,{}]+),\s*\{([^{}]*)\}\s*\}", block(text, r"kCases\[\]", path))
    if not rows:
        fail(f"{path}: kCases has no rows")
    checked = 0
    for row, (lt, rt, values) in enumerate(rows):
        l, r = number(lt), number(rt)
        where = f"{path}: kCases[{row}] {{{lt.strip()}, {rt.strip()}}}"
        for side, x in (("left", l), ("right", r)):
            # The single-precision build feeds the same operands as floats.
            if not math.isnan(x) and float(np.float32(x)) != x:
                problems.append(f"{where}: {side} operand not exact in single precision")
        expected = [number(v) for v in values.split(",") if v.strip()]
        if len(expected) != len(choices):
            problems.append(f"{where}: {len(expected)} values for {len(choices)} operators")
            continue
        for choice, want in zip(choices, expected):
            got = float(operators[choice](l, r))
            checked += 1
            if not same(got, want, choice in ONE_ULP):
                problems.append(f"{where} {choice}: table {show(want)}, reference {show(got)}")
    return text, len(rows), checked


def check_clip_cases(path, text, problems):
    # The clip table: {BinaryOperator::Op, l, r, clip, expected}.
    rows = re.findall(r"\{BinaryOperator::(\w+),([^,{}]+),([^,{}]+),\s*(true|false),([^,{}]+)\}", text)
    for row, (name, lt, rt, clip, et) in enumerate(rows):
        choice = ENUMERATORS[name]
        got = ARITHMETIC[choice](number(lt), number(rt))
        if clip == "true":
            got = 1.0 if got > 1 else -1.0 if got < -1 else got
        if not same(got, number(et), choice in ONE_ULP):
            problems.append(f"{path}: clip case {row} {name} {{{lt.strip()}, {rt.strip()}}} {clip}: "
                            f"table {show(number(et))}, reference {show(got)}")
    return len(rows)


def main(argv):
    if len(argv) != 3:
        print("usage: operator_reference.py BinaryOperatorTest.cpp BinaryLogicOperatorTest.cpp", file=sys.stderr)
        return 2
    problems = []
    arith_text, arith_rows, arith_values = check_file(argv[1], ARITHMETIC, problems)
    clip_rows = check_clip_cases(argv[1], arith_text, problems)
    _, logic_rows, logic_values = check_file(argv[2], LOGIC, problems)
    for p in problems:
        print(p)
    if problems:
        print(f"operator_reference: {len(problems)} mismatches")
        return 1
    print(f"operator_reference: {arith_rows} arithmetic rows ({arith_values} values), {clip_rows} clip cases, "
          f"{logic_rows} logic rows ({logic_values} values) agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
