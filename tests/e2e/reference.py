#!/usr/bin/env python3
"""Expected output of the example layouts, worked out independently.

Each example under examples/ is a small layout whose host output can be
computed from the published behaviour of its modules. This script does that
computation from the input WAV the render was given (or from silence) and
compares the result with the rendered WAV.

    reference.py make-input --out in.wav [--rate 44100] [--seconds 1.5]
    reference.py check --layout examples/X.vorbel --out out.wav [--in in.wav]
                       [--variant p2|p1]

`check` exits 0 when both channels match, 1 when they do not, 2 on bad
arguments or unreadable files. The tolerance suits the variant: 1e-12
relative for 64-bit samples (widened to one step of the file's precision when
the WAV holds 32-bit floats), 1e-6 for 32-bit samples. A constant delay
between the rendered file and the reference (a re-blocking host adapter) is
found and reported, not counted as a mismatch.
"""

import argparse
import math
import os
import struct
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"reference: needs numpy for {sys.executable} (Debian: python3-numpy, use /usr/bin/python3)")

# ---------------------------------------------------------------- WAV files

_FLOAT_TAG = 3
_PCM_TAG = 1
_EXTENSIBLE_TAG = 0xFFFE


class WavError(Exception):
    pass


def read_wav(path):
    """(rate, samples[frames, channels] as float64, bits, is_float)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(f"{path}: not a RIFF WAVE file")
    pos = 12
    fmt = None
    frames = None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            if len(body) < 16:
                raise WavError(f"{path}: short fmt chunk")
            tag, channels, rate, _, align, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == _EXTENSIBLE_TAG and len(body) >= 26:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, align, bits)
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise WavError(f"{path}: no fmt or data chunk")
    tag, channels, rate, align, bits = fmt
    if channels < 1 or align != channels * bits // 8:
        raise WavError(f"{path}: unsupported layout")
    count = len(frames) // align
    raw = frames[:count * align]
    if tag == _FLOAT_TAG and bits in (32, 64):
        samples = np.frombuffer(raw, dtype="<f4" if bits == 32 else "<f8").astype(np.float64)
    elif tag == _PCM_TAG and bits in (16, 32):
        ints = np.frombuffer(raw, dtype="<i2" if bits == 16 else "<i4").astype(np.float64)
        samples = ints / float(1 << (bits - 1))
    elif tag == _PCM_TAG and bits == 24:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        ints = (b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16))
        ints = np.where(ints >= 1 << 23, ints - (1 << 24), ints)
        samples = ints.astype(np.float64) / float(1 << 23)
    else:
        raise WavError(f"{path}: unsupported sample format (tag {tag}, {bits} bits)")
    return rate, samples.reshape(count, channels), bits, tag == _FLOAT_TAG


def write_wav_float32(path, rate, samples):
    """samples[frames, channels] as 32-bit float WAV."""
    samples = np.asarray(samples, dtype="<f4")
    frames, channels = samples.shape
    payload = samples.tobytes()
    fmt = struct.pack("<HHIIHHH", _FLOAT_TAG, channels, rate, rate * channels * 4, channels * 4, 32, 0)
    fact = struct.pack("<I", frames)
    riff_size = 4 + (8 + len(fmt)) + (8 + len(fact)) + (8 + len(payload))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", riff_size) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"fact" + struct.pack("<I", len(fact)) + fact)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


# ------------------------------------------------------------- the modules
# Each function follows the module's published per-sample rule; the
# parameters are those the example files set.


def binary_multiply(left, right):
    return left * right


def constant(value, frames):
    return np.full(frames, float(value))


def counter(period_input, min_value, max_value, frames, block):
    """Counter from construction (count 0, sampleCounter 1, period 1). The
    period is read from the first sample of each block; no reset input."""
    out = np.zeros(frames)
    count, sample_counter, period = 0, 1, 1
    for n in range(frames):
        if n % block == 0:
            p = math.trunc(period_input[n])
            if p >= 1:
                period = p
        sample_counter += 1
        if sample_counter > period:
            sample_counter = 1
            count = count + 1 if count < max_value else min_value
        out[n] = count
    return out


def adsr(gate, rate, attack_ms, decay_ms, sustain_pct, release_ms):
    """ADSR envelope with no retrigger input and the three flags off. A gate
    is on only at exactly 1.0."""
    per_ms = rate * 0.001
    attack_n = math.trunc(attack_ms * per_ms)
    decay_n = math.trunc(decay_ms * per_ms)
    release_n = math.trunc(release_ms * per_ms)
    sustain = sustain_pct * 0.01
    attack_step = 1.0 / attack_n
    decay_step = (sustain - 1.0) / decay_n
    release_step = -sustain / release_n if sustain > 0 else 0.0
    stage, value, limit = "idle", 0.0, 0.0
    out = np.zeros(len(gate))

    def attack():
        nonlocal stage, value, limit
        value += attack_step
        if value >= limit:
            stage, value, limit = "decay", 1.0, sustain
        else:
            stage = "attack"

    def release():
        nonlocal stage, value
        value += release_step
        if value > limit:
            stage = "release"
        else:
            stage, value = "idle", 0.0

    for n, g in enumerate(gate):
        on = g == 1.0
        if stage == "idle":
            if on:
                limit = 1.0
                attack()
            else:
                value = 0.0
        elif stage in ("attack", "decay", "sustain"):
            if not on:
                limit = 0.0
                release()
            elif stage == "attack":
                attack()
            elif stage == "decay":
                value += decay_step
                if value <= limit:
                    stage, value = "sustain", sustain
        elif stage == "release":
            if on:
                limit = 1.0
                attack()
            else:
                release()
        out[n] = value
    return out


def allpass_comb(x, delay_ms, coefficient, rate):
    """Comb-form allpass over a one-second buffer with a constant delay."""
    buffer_length = int(rate)
    n = math.trunc(delay_ms * (rate * 0.001))
    delay = 2 if n < 1 else (buffer_length - 1 if n >= buffer_length else n)
    buf = np.zeros(delay)
    out = np.zeros(len(x))
    w = 0
    for i, xi in enumerate(x):
        if w >= delay:
            w = 0
        d = buf[w]
        buf[w] = d * coefficient + xi
        out[i] = d - xi
        w += 1
    return out


def allpass_interpolated(x, delay):
    """Four-point cubic (Catmull-Rom) fractional delay followed by the
    first-order allpass whose coefficient follows the fraction of the delay."""
    e = max(delay, 1.0)
    f = math.trunc(e)
    t = e - f
    q = delay - math.trunc(delay)
    T = q + 1.0
    if T < 0.5:
        T = q + 2.0
    h = (1.0 - T) / (1.0 + T)

    def past(i, k):
        j = i - k
        return x[j] if j >= 0 else 0.0

    out = np.zeros(len(x))
    prev_u = prev_y = 0.0
    for i in range(len(x)):
        sN, s0, s1, s2 = past(i, f - 1), past(i, f), past(i, f + 1), past(i, f + 2)
        k1 = 0.5 * (s1 - sN)
        k2 = sN - 2.5 * s0 + 2.0 * s1 - 0.5 * s2
        k3 = 0.5 * (s2 - sN) + 1.5 * (s0 - s1)
        u = ((k3 * t + k2) * t + k1) * t + s0
        y = h * u + prev_u - h * prev_y
        prev_u, prev_y = u, y
        out[i] = y
    return out


def lfsr_bits(frames, period, length, taps):
    """Bit outputs of the shift register shifting right: the register starts
    at the top bit of the length and the feedback enters there. Returns the
    values of every bit output, [bit][sample]."""
    reg = 1 << (length - 1)
    feedback_mask = reg
    bits = [0.0] * 32
    out = np.zeros((32, frames))
    sample_counter = 0
    for n in range(frames):
        for k in range(length):
            out[k, n] = bits[k]
        sample_counter += 1
        if sample_counter == period:
            fb = 0
            for t in taps:
                fb ^= 1 if reg & (1 << t) else 0
            reg >>= 1
            for k in range(length):
                bits[k] = 1.0 if reg & (1 << k) else 0.0
            if fb:
                reg |= feedback_mask
            sample_counter = 0
    return out


# ------------------------------------------------------------ the examples

BLOCK = 64  # engine block size the gate counter reads its period with


def gain_offset(inputs, rate):
    left, right = inputs
    return [l * 0.5 + 0.25 for l in (left, right)]


def adsr_gate(inputs, rate):
    frames = len(inputs[0])
    gate = counter(constant(8192, frames), 0, 1, frames, BLOCK)
    env = adsr(gate, rate, attack_ms=10, decay_ms=50, sustain_pct=50, release_ms=40)
    return [env, binary_multiply(inputs[1], env)]


def allpass(inputs, rate):
    return [allpass_comb(inputs[0], 2.0, 0.5, rate), allpass_interpolated(inputs[1], 10.25)]


def lfsr_noise(inputs, rate):
    frames = len(inputs[0])
    bit0 = lfsr_bits(frames, period=4, length=16, taps=(0, 2, 3, 5))[0]
    centred = bit0 - 0.5
    return [centred, centred.copy()]


EXAMPLES = {
    "gain-offset": gain_offset,
    "adsr-gate": adsr_gate,
    "allpass": allpass,
    "lfsr-noise": lfsr_noise,
}

# ------------------------------------------------------------- comparison

VARIANT_TOLERANCE = {"p2": 1e-12, "p1": 1e-6}


def candidate_lags(rendered, expected, max_lag):
    """Delays of rendered against expected worth trying, most likely first:
    none, the strongest cross-correlation peaks of all channels together, and
    the distance between the first non-silent samples of each channel."""
    frames = len(rendered[0])
    max_lag = min(max_lag, frames - 1)
    candidates = [0]
    size = 1 << (2 * frames).bit_length()
    total = np.zeros(size)
    for r, e in zip(rendered, expected):
        a, b = r - r.mean(), e - e.mean()
        if a.any() and b.any():
            total += np.fft.irfft(np.fft.rfft(a, size) * np.conj(np.fft.rfft(b, size)), size)
    lags = np.concatenate([np.arange(0, max_lag + 1), np.arange(-max_lag, 0)])
    values = np.concatenate([total[:max_lag + 1], total[size - max_lag:]])
    candidates += [int(lags[i]) for i in np.argsort(values)[::-1][:16]]
    for r, e in zip(rendered, expected):
        nr, ne = np.nonzero(r)[0], np.nonzero(e)[0]
        if len(nr) and len(ne):
            candidates.append(int(nr[0] - ne[0]))
    seen = []
    for lag in candidates:
        if abs(lag) <= max_lag and lag not in seen:
            seen.append(lag)
    return seen


def mismatch(rendered, expected, lag, tolerance):
    """(worst error ratio, first bad index) with rendered[n + lag] against
    expected[n] over their overlap; the first `lag` rendered samples must be
    silent."""
    if lag > 0:
        lead = rendered[:lag]
        r, e = rendered[lag:], expected[:len(rendered) - lag]
    elif lag < 0:
        lead = np.zeros(0)
        r, e = rendered[:len(rendered) + lag], expected[-lag:len(rendered)]
    else:
        lead = np.zeros(0)
        r, e = rendered, expected[:len(rendered)]
    allowed = tolerance * np.maximum(1.0, np.abs(e))
    ratio = np.abs(r - e) / allowed
    bad = np.nonzero(ratio > 1.0)[0]
    worst = float(ratio.max()) if len(ratio) else 0.0
    if len(lead) and np.abs(lead).max() > tolerance:
        return max(worst, np.inf), -1
    return worst, int(bad[0]) if len(bad) else None


def check(args):
    stem = os.path.splitext(os.path.basename(args.layout))[0]
    if stem not in EXAMPLES:
        print(f"reference: no reference for layout {args.layout}", file=sys.stderr)
        return 2
    try:
        rate, rendered, bits, is_float = read_wav(args.out)
        if args.input:
            in_rate, inputs, _, _ = read_wav(args.input)
            if in_rate != rate:
                print(f"reference: input rate {in_rate} differs from output rate {rate}", file=sys.stderr)
                return 2
        else:
            inputs = np.zeros((rendered.shape[0], 2))
    except (OSError, WavError) as err:
        print(f"reference: {err}", file=sys.stderr)
        return 2
    if rendered.shape[1] < 2:
        print(f"reference: {args.out} has {rendered.shape[1]} channel(s), the examples have 2", file=sys.stderr)
        return 2
    frames = rendered.shape[0]
    # Silence after the input's end, as the host sends it.
    padded = np.zeros((frames, 2))
    take = min(frames, inputs.shape[0])
    padded[:take, :min(2, inputs.shape[1])] = inputs[:take, :2]
    if inputs.shape[1] == 1:
        padded[:take, 1] = inputs[:take, 0]
    expected = EXAMPLES[stem]([padded[:, 0], padded[:, 1]], rate)

    tolerance = VARIANT_TOLERANCE[args.variant]
    if is_float and bits == 32:
        tolerance = max(tolerance, 2.0 ** -23)
    elif not is_float:
        tolerance = max(tolerance, 2.0 ** -(bits - 1))
    if args.tolerance is not None:
        tolerance = args.tolerance
    if is_float and bits == 32:
        # The file holds the engine's values rounded to single precision.
        expected = [e.astype(np.float32).astype(np.float64) for e in expected]

    rendered_channels = [rendered[:, 0], rendered[:, 1]]
    peak = float(np.abs(rendered[:, :2]).max()) if frames else 0.0
    results = [mismatch(r, e, 0, tolerance) for r, e in zip(rendered_channels, expected)]
    lag = 0
    if any(first is not None for _, first in results) and args.max_latency > 0:
        for candidate in candidate_lags(rendered_channels, expected, args.max_latency)[1:]:
            tried = [mismatch(r, e, candidate, tolerance) for r, e in zip(rendered_channels, expected)]
            if all(first is None for _, first in tried):
                lag, results = candidate, tried
                break
    ok = True
    for channel, name in enumerate(("left", "right")):
        worst, first = results[channel]
        if first is None:
            note = f", delayed by {lag} frames" if lag else ""
            print(f"{stem} {name}: {frames} frames match (worst {worst:.3g} of the tolerance {tolerance:g}){note}")
        else:
            ok = False
            at = max(first, 0)
            r, e = rendered_channels[channel], expected[channel]
            print(f"{stem} {name}: mismatch at frame {at}: rendered {r[at]!r}, expected {e[at]!r} "
                  f"(tolerance {tolerance:g})")
    print(f"{stem}: peak {peak:.6f}, {frames} frames at {rate} Hz")
    return 0 if ok else 1


def make_input(args):
    frames = int(round(args.seconds * args.rate))
    n = np.arange(frames)
    left = 0.6 * np.sin(2.0 * np.pi * 220.0 * n / args.rate)
    right = np.random.default_rng(1).uniform(-0.5, 0.5, frames)
    write_wav_float32(args.out, args.rate, np.stack([left, right], axis=1))
    print(f"wrote {args.out}: {frames} frames, 2 channels at {args.rate} Hz")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    mk = sub.add_parser("make-input", help="write the two-channel test input")
    mk.add_argument("--out", required=True)
    mk.add_argument("--rate", type=int, default=44100)
    mk.add_argument("--seconds", type=float, default=1.5)
    ck = sub.add_parser("check", help="compare a rendered WAV with the reference")
    ck.add_argument("--layout", required=True, help="the example layout that was rendered")
    ck.add_argument("--out", required=True, help="the rendered WAV")
    ck.add_argument("--in", dest="input", help="the input WAV of the render (default: silence)")
    ck.add_argument("--variant", choices=sorted(VARIANT_TOLERANCE), default="p2")
    ck.add_argument("--tolerance", type=float, help="override the variant's tolerance")
    ck.add_argument("--max-latency", type=int, default=4096, help="largest delay searched, in frames")
    args = parser.parse_args(argv)
    if args.command == "make-input":
        if args.rate < 1 or args.seconds <= 0:
            parser.error("--rate and --seconds must be positive")
        return make_input(args)
    return check(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
