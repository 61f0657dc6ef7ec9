#!/usr/bin/env python3
"""Checks the case tables of the maths module tests.

    maths_reference.py UnaryOperatorTest.cpp UnitConverterTest.cpp [LogicGateTest.cpp]

Reads the case tables out of the two C++ test files and works every expected
value out again from the operations' definitions with Python's math, in
single precision (numpy's float32) where an operation works in single
precision. Every transcendental function comes from Python's math module,
which calls the C library as the module does: numpy's vectorised sin, cos,
exp and the like differ in the last bits from one processor to the next
(AVX-512 against AVX2), so they are used for nothing but exact operations
(rounding to single precision, ceil, stepping by one unit in the last
place). Where a formula of the module rounds differently from the textbook
one (1/127 as a product, logarithms through another base, the power
functions of the C library), a value may differ from the reference by the
few units in the last place stated beside each bound; every other value must
match exactly, sign of zero and NaN included. Tables that both builds run must also hold in the 32-bit one: the
inputs exact in single precision and the expected value, rounded to single
precision, that of the input so rounded. The logic gate's table says, per
pair of arguments, whether each of the twelve conditions holds; Python's
float comparisons are IEEE ones, so NaN compares unequal and, not being 0,
counts as true. Exits 0 when all agree, 1 on any
mismatch, 2 when a table cannot be read.
"""

import math
import re
import sys


def fail(message):
    print(f"maths_reference: {message}", file=sys.stderr)
    sys.exit(2)


try:
    import numpy as np
except ImportError:
    fail(f"needs numpy for {sys.executable} (Debian: python3-numpy)")

nan, inf = math.nan, math.inf
DBL_MAX = sys.float_info.max


def f32(x):
    with np.errstate(all="ignore"):
        return float(np.float32(x))


def sat(x, bits):
    """x truncated to a signed integer of `bits`, out-of-range values at the
    nearest limit, NaN as 0 (the modules' documented rule)."""
    if math.isnan(x):
        return 0
    lo, hi = -(2 ** (bits - 1)), 2 ** (bits - 1) - 1
    if x <= lo:
        return lo
    if x >= hi:
        return hi
    return math.trunc(x)


def guarded(fn, x, overflow=inf):
    """A C library function: domain errors give NaN, overflow infinity."""
    try:
        return fn(x)
    except ValueError:
        return nan
    except OverflowError:
        return overflow


def npf(fn, x):
    """An exact numpy operation (ceil) on one double."""
    with np.errstate(all="ignore"):
        return float(fn(np.float64(x)))


def libm(fn, overflow=lambda x: inf):
    """A math-module function as the C library answers it: NaN for a domain
    error (math raises), infinity of the stated sign for an overflow."""
    def call(x):
        try:
            return fn(x)
        except ValueError:
            return nan
        except OverflowError:
            return overflow(x)
    return call


def signed_inf(x):
    return math.copysign(inf, x)


def log_c(x):
    return -inf if x == 0 else libm(math.log)(x)


def precision(x, scale, step):
    if math.isnan(x) or not (-2 ** 31 - 1 < x < 2 ** 31):
        return float(sat(x, 32))
    i = sat(x, 32)
    k = sat(math.floor((x - i) * scale + 0.5), 32)
    return k * step + i


def round_even(x):
    if math.isnan(x) or math.isinf(x):
        return float(sat(x, 32))
    return float(sat(round(x), 32))  # Python rounds halves to even


def floor64(x):
    return float(sat(x if math.isinf(x) or math.isnan(x) else math.floor(x), 64))


def logical_not(x):
    if math.isnan(x):
        return 0.0  # stated case
    return 1.0 if sat(abs(x), 32) == 0 else 0.0


UNARY = {
    "INVERSION": lambda x: -x,
    "RECIPROCAL": lambda x: 1.0 / x if abs(x) > 5e-10 else 0.0,
    "ABS": abs,
    "FLOOR": floor64,
    "CEIL": lambda x: npf(np.ceil, x),
    "SQUARE": lambda x: x * x,
    "CUBE": lambda x: x * x * x,
    "SQRT": lambda x: 0.0 if x < 0 else npf(np.sqrt, x),  # IEEE: correctly rounded everywhere
    "EXP": libm(math.exp),
    "LOG": log_c,
    "LOG10": lambda x: -inf if x == 0 else libm(math.log10)(x),
    "SIN": libm(math.sin),
    "COS": libm(math.cos),
    "TAN": libm(math.tan),
    "ASIN": libm(math.asin),
    "ACOS": libm(math.acos),
    "ATAN": libm(math.atan),
    "SINH": libm(math.sinh, overflow=signed_inf),
    "COSH": libm(math.cosh),
    "TANH": libm(math.tanh),
    "LOGICAL NOT": logical_not,
    "ROUND": round_even,
    "TRUNCATE": lambda x: float(sat(x, 32)),
    "1 digit float precision": lambda x: precision(x, 10, 0.1),
    "2 digit float precision": lambda x: precision(x, 100, 0.01),
    "3 digit float precision": lambda x: precision(x, 1000, 0.001),
}
ROUND_UP = lambda x: float(sat(x if math.isinf(x) or math.isnan(x) else math.floor(x + 0.5), 64))
UNARY_SAMPLE = dict(UNARY, **{"CEIL": lambda x: f32(np.ceil(np.float32(f32(x)))), "ROUND": ROUND_UP})
UNARY_DISCRETE = dict(UNARY, ROUND=ROUND_UP)
# The C library promises these within one unit in the last place, not correctly
# rounded, and may pick another code path (FMA or not) on another processor.
UNARY_ULPS = {"EXP": 1, "LOG": 1, "LOG10": 1, "SIN": 1, "COS": 1, "TAN": 1, "ASIN": 1, "ACOS": 1, "ATAN": 1,
              "SINH": 1, "COSH": 1, "TANH": 1}

# Note n at 440 * 2^((n - 69) / 12) Hz, held in single precision.
NOTES = [f32(440.0 * 2.0 ** ((n - 69) / 12.0)) for n in range(128)]


def note_freq(x, lowest):
    n = sat(x, 32)
    return NOTES[n] if not math.isnan(x) and lowest <= n <= 127 else 0.0


def freq_to_note(x):
    if math.isnan(x) or x <= 0:
        return 0.0
    if math.isinf(x):
        return 127.0
    note = math.floor(69 + 12 * math.log2(x / 440.0) + 0.5)
    return float(min(max(note, 0), 127))


def cents_single(x):
    # x / 1200 with 1/1200 in single precision, the product and the power in
    # single precision.
    e = f32(x * f32(1 / 1200))
    return f32(2.0 ** e)


def db_to_linear(x):
    return guarded(lambda v: 10.0 ** (v * 0.05), x)


def to_db(x, guard):
    if guard and not x > 0:
        return -DBL_MAX
    if x == 0:
        return -inf
    return nan if x < 0 or math.isnan(x) else 20 * math.log10(x)


def unit_table(rate, form):
    t = {
        "ms to samples": lambda x: x * (rate / 1000),
        "samples to ms": lambda x: x * (1000 / rate),
        "period of freq to ms": lambda x: 0.0 if x == 0 else 1000 / abs(x),
        "ms to period of freq": lambda x: 0.0 if x == 0 else 1000 / abs(x),
        "dB to linear": db_to_linear,
        "linear to dB": lambda x: to_db(x, form != "block"),
        "MIDI note to freq": lambda x: note_freq(x, 12 if form == "discrete" else 0),
        "freq to MIDI note": freq_to_note,
        "cent to freq ratio": (lambda x: 2.0 ** (x / 1200)) if form == "discrete" else cents_single,
        "freq ratio to cent": lambda x: 1200 * libm(math.log2)(x) if x != 0 else -inf,
        "MIDI 7bit to normalized [0,1]": lambda x: x / 127,
        "Normalized [0,1] to MIDI 7bit": lambda x: float(sat(x * 127 + 0.5, 32)),
        "MIDI 14bit to normalized [0,1]": lambda x: x / 16383,
        "MIDI 14bit to normalized [-1,1]": lambda x: 2 * x / 16383 - 1,
        "Normalized [0,1] to MIDI 14bit": lambda x: x * 16383,
        "Normalized [-1,1] to MIDI 14bit": lambda x: (x + 1) * 8191.5,
    }
    if form == "sample":
        # The low 8 bits as a signed byte.
        t["Normalized [0,1] to MIDI 7bit"] = lambda x: float(((sat(x * 127 + 0.5, 32) & 0xFF) ^ 0x80) - 0x80)
    return t


UNIT_ULPS = {
    "ms to samples": 1,  # the rate times 0.001, rounded before the product
    "samples to ms": 1,  # 1 / rate, times 1000, each rounded before the product
    "dB to linear": 2,  # the C library's pow or exp10 (< 1 ulp each) of a rounded exponent
    "linear to dB": 2,  # the C library's log10 (< 1 ulp), times 20
    "cent to freq ratio": 1,  # the C library's exp2 (< 1 ulp) of x times a rounded 1/1200
    "freq ratio to cent": 4,  # log10 times a rounded 1200/log10(2), against 1200 * log2
    "MIDI 7bit to normalized [0,1]": 1,  # a product with 1/127 rounded
    "MIDI 14bit to normalized [0,1]": 1,  # a product with 1/16383 rounded
    "MIDI 14bit to normalized [-1,1]": 2,  # a product with 2/16383 rounded, then a difference
    "Normalized [-1,1] to MIDI 14bit": 1,  # x * 8191.5 + 8191.5 against (x + 1) * 8191.5
}


def number(token):
    token = token.strip()
    sign = -1.0 if token.startswith("-") else 1.0
    body = token.lstrip("+-").strip()
    if body == "kNaN":
        return nan
    if body == "kInf":
        return sign * inf
    if body == "kMostNegative":
        return -sign * DBL_MAX
    return sign * float(body)


def block(text, pattern, path):
    m = re.search(pattern + r"\s*=\s*\{(.*?)\n\}\s*;", text, re.S)
    if not m:
        fail(f"{path}: no table matching {pattern!r}")
    return m.group(1)


def numbers(text):
    return [number(v) for v in text.split(",") if v.strip()]


def within(got, want, ulps, single=False):
    if math.isnan(got) or math.isnan(want):
        return math.isnan(got) and math.isnan(want)
    if got == want:
        return math.copysign(1, got) == math.copysign(1, want)
    if math.isinf(got) or math.isinf(want):
        return False
    step = (np.float32 if single else np.float64)
    lo = hi = step(want)
    for _ in range(ulps):
        lo, hi = np.nextafter(lo, step(-inf)), np.nextafter(hi, step(inf))
    return float(lo) <= got <= float(hi)


def show(x):
    return "nan" if math.isnan(x) else repr(x)


class Checker:
    def __init__(self):
        self.problems = []
        self.values = 0

    def value(self, where, got, want, ulps):
        self.values += 1
        if not within(got, want, ulps):
            self.problems.append(f"{where}: table {show(want)}, reference {show(got)}")

    def single(self, where, x, table_value, fn, ulps):
        """The 32-bit build: float input, result rounded to float."""
        if not math.isnan(x) and f32(x) != x:
            self.problems.append(f"{where}: input {show(x)} not exact in single precision")
            return
        got = f32(fn(f32(x)))
        if not within(got, f32(table_value), ulps, single=True):
            self.problems.append(f"{where}: 32-bit build gives {show(got)}, table {show(f32(table_value))}")


def check_unary(path, c):
    text = open(path, encoding="utf-8").read()
    inputs = numbers(block(text, r"const double kInputs\[\]", path))
    rows = {}
    for table, forms in (("kBlockRows", UNARY), ("kOneSampleRows", UNARY_SAMPLE), ("kDiscreteRows", UNARY_DISCRETE)):
        body = block(text, rf"const OperationRow {table}\[\]", path)
        found = re.findall(r'\{"([^"]+)",\s*\{([^{}]*)\}\}', body)
        if not found:
            fail(f"{path}: {table} has no rows")
        rows[table] = {name for name, _ in found}
        for name, values in found:
            if name not in forms:
                fail(f"{path}: {table}: unknown operation {name!r}")
            expected = numbers(values)
            if len(expected) != len(inputs):
                c.problems.append(f"{path}: {table} {name}: {len(expected)} values for {len(inputs)} inputs")
                continue
            for x, want in zip(inputs, expected):
                where = f"{path}: {table} {name}({show(x)})"
                c.value(where, forms[name](x), want, UNARY_ULPS.get(name, 0))
                c.single(where, x, want, forms[name], UNARY_ULPS.get(name, 0))
    if list(UNARY) != [n for n, _ in re.findall(r'\{"([^"]+)",\s*\{([^{}]*)\}\}',
                                                block(text, r"const OperationRow kBlockRows\[\]", path))]:
        c.problems.append(f"{path}: kBlockRows must list the 26 operations in choice order")
    # Forms without a row of their own must agree with the block form.
    for table, forms in (("kOneSampleRows", UNARY_SAMPLE), ("kDiscreteRows", UNARY_DISCRETE)):
        for name in UNARY:
            if name in rows[table]:
                continue
            for x in inputs:
                if not within(forms[name](x), UNARY[name](x), 0):
                    c.problems.append(f"{path}: {table} lacks {name}, which differs at {show(x)}")
    wide = re.findall(r'\{"([^"]+)",([^,{}]+),([^,{}]+),([^,{}]+),([^,{}]+)\}',
                      block(text, r"const WideCase kWideCases\[\]", path))
    for name, *vals in wide:
        x, want = number(vals[0]), [number(v) for v in vals[1:]]
        for form, table, w in zip(("block", "one sample", "discrete"), (UNARY, UNARY_SAMPLE, UNARY_DISCRETE), want):
            c.value(f"{path}: wide {name}({show(x)}) {form}", table[name](x), w, UNARY_ULPS.get(name, 0))
    return len(inputs), len(wide)


def check_units(path, c):
    text = open(path, encoding="utf-8").read()
    count = 0
    for table, both in (("kCases", True), ("kWideCases", False)):
        rows = re.findall(r'\{"([^"]+)",([^,{}]+),([^,{}]+),([^,{}]+),([^,{}]+)\}',
                          block(text, rf"const ConversionCase {table}\[\]", path))
        if not rows:
            fail(f"{path}: {table} has no rows")
        for name, *vals in rows:
            x, want = number(vals[0]), [number(v) for v in vals[1:]]
            for rate in (44100, 48000):
                for form, w in zip(("block", "sample", "discrete"), want):
                    fns = unit_table(rate, form)
                    if name not in fns:
                        fail(f"{path}: unknown conversion {name!r}")
                    where = f"{path}: {table} {name}({show(x)}) {form} at {rate}"
                    c.value(where, fns[name](x), w, UNIT_ULPS.get(name, 0))
                    if both:
                        c.single(where, x, w, fns[name], UNIT_ULPS.get(name, 0))
            count += 1
    rate_rows = re.findall(r'\{(\d+),\s*"([^"]+)",([^,{}]+),([^,{}]+)\}',
                           block(text, r"const RateCase kRateCases\[\]", path))
    for rate, name, xt, wt in rate_rows:
        x, want = number(xt), number(wt)
        for form in ("block", "sample", "discrete"):
            where = f"{path}: kRateCases {name}({show(x)}) {form} at {rate}"
            fn = unit_table(int(rate), form)[name]
            c.value(where, fn(x), want, UNIT_ULPS.get(name, 0))
            c.single(where, x, want, fn, UNIT_ULPS.get(name, 0))
    return count, len(rate_rows)


def truth(v):
    return v != 0


def gate_xor(l, r):
    return (truth(l) or truth(r)) and l != r


# In choice order.
GATE = [
    ("Less than", lambda l, r: l < r),
    ("Less than or equal", lambda l, r: l <= r),
    ("Greater than", lambda l, r: l > r),
    ("Greater than or equal", lambda l, r: l >= r),
    ("Equal", lambda l, r: l == r),
    ("Different", lambda l, r: l != r),
    ("And", lambda l, r: truth(l) and truth(r)),
    ("Or", lambda l, r: truth(l) or truth(r)),
    ("XOR", gate_xor),
    ("NAND", lambda l, r: not (truth(l) and truth(r))),
    ("NOR", lambda l, r: not (truth(l) or truth(r))),
    ("XNOR", lambda l, r: not gate_xor(l, r)),
]


def check_gate(path, c):
    text = open(path, encoding="utf-8").read()
    rows = re.findall(r'\{([^,{}]+),([^,{}]+),\s*\{([^{}]*)\}\}', block(text, r"const ConditionCase kCases\[\]", path))
    if not rows:
        fail(f"{path}: kCases has no rows")
    choices = re.findall(r'"([^"]+)"', block(text, r"const char\* const kChoiceTexts\[kOperators\]", path))
    if choices != [name for name, _ in GATE]:
        c.problems.append(f"{path}: kChoiceTexts must list the 12 operators in choice order")
    for lt, rt, holds in rows:
        l, r = number(lt), number(rt)
        flags = [int(v) for v in holds.split(",") if v.strip()]
        if len(flags) != len(GATE):
            c.problems.append(f"{path}: ({show(l)}, {show(r)}): {len(flags)} flags for {len(GATE)} operators")
            continue
        for (name, condition), flag in zip(GATE, flags):
            c.values += 1
            where = f"{path}: {name}({show(l)}, {show(r)})"
            if int(condition(l, r)) != flag:
                c.problems.append(f"{where}: table {flag}, reference {int(condition(l, r))}")
            if not math.isnan(l) and f32(l) != l or not math.isnan(r) and f32(r) != r:
                c.problems.append(f"{where}: arguments not exact in single precision")
            elif int(condition(f32(l), f32(r))) != flag:
                c.problems.append(f"{where}: 32-bit build gives {int(condition(f32(l), f32(r)))}")
    return len(rows)


def main(argv):
    if len(argv) not in (3, 4):
        print("usage: maths_reference.py UnaryOperatorTest.cpp UnitConverterTest.cpp [LogicGateTest.cpp]",
              file=sys.stderr)
        return 2
    # The note table's stated entries.
    for n, want in ((0, 8.175799369812012), (60, 261.6255798339844), (69, 440.0)):
        if NOTES[n] != want:
            fail(f"note table: note {n} is {NOTES[n]!r}, not {want!r}")
    c = Checker()
    inputs, unary_wide = check_unary(argv[1], c)
    cases, rates = check_units(argv[2], c)
    gate_rows = check_gate(argv[3], c) if len(argv) == 4 else 0
    for p in c.problems:
        print(p)
    if c.problems:
        print(f"maths_reference: {len(c.problems)} mismatches")
        return 1
    print(f"maths_reference: 26 operations on {inputs} inputs and {unary_wide} wide cases, {cases} conversion cases, "
          f"{rates} rate cases, {gate_rows} logic gate cases agree ({c.values} values)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
