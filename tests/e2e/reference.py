#!/usr/bin/env python3
"""Expected output of the example layouts, worked out independently.

Each example under examples/ is a small layout whose host output can be
computed from the published behaviour of its modules. This script does that
computation from the input WAV the render was given (or from silence) and
compares the result with the rendered WAV.

    reference.py make-input --out in.wav [--rate 44100] [--seconds 1.5]
    reference.py check --layout examples/X.vorbel --out out.wav [--in in.wav]
                       [--variant p2|p1]
    reference.py midi-frames --midi examples/X.mid [--rate 44100]

A layout played from MIDI (examples/X.mid beside examples/X.vorbel) is
rendered through the instrument flavour from that file, for its last event
and a quarter second, and checked against the file's notes.

`check` exits 0 when both channels match, 1 when they do not, 2 on bad
arguments or unreadable files. The tolerance suits the variant: 1e-12
relative for 64-bit samples (widened to one step of the file's precision when
the WAV holds 32-bit floats), 1e-6 for 32-bit samples. The rendered file
must lag the reference by exactly the latency the unit reported (`--lag`,
in frames; 0 when the layout is run straight, the re-blocking adapter's
block otherwise): its first `lag` frames are silent and every later frame
matches; any other delay is a mismatch.
"""

import argparse
import math
import os
import struct
import subprocess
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


# ------------------------------------------------- MIDI lists and auhost
# Shared by the family reference scripts beside this file.


def midi_message_length(status):
    """Bytes of a MIDI message with this status byte."""
    if status < 0xC0 or 0xE0 <= status < 0xF0:
        return 3
    if status < 0xE0 or status in (0xF1, 0xF3):
        return 2
    return 3 if status == 0xF2 else 1


def write_midi_list(path, events):
    """A MIDI list as `auhost render --midi` reads it: one "frame hex-bytes"
    line per (frame, bytes) event, in frame order."""
    with open(path, "w") as f:
        for frame, data in sorted(events, key=lambda x: x[0]):
            f.write("%d %s\n" % (frame, " ".join("%02x" % b for b in data)))


def read_midi_list(path):
    """What `auhost render --midi-out` wrote: (frame, [bytes], port) per
    line, port 0 where the line names none."""
    result = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            port = 0
            if parts[-1].startswith("port="):
                port = int(parts.pop()[5:])
            if not parts:
                continue
            result.append((int(parts[0]), [int(x, 16) for x in parts[1:]], port))
    return result


def auhost_render(args, flavour, layout, rate, block, options=(), env=None):
    """Runs `auhost render` (args.auhost on args.bundle) on the layout at
    rate, in blocks of `block` frames (also the largest block), with the
    further options. None when it succeeded, else the failure's text."""
    command = [args.auhost, "render", args.bundle, "--flavour", flavour, "--layout", layout, "--rate", str(rate),
               "--max-frames", str(block), "--block", str(block)] + list(options)
    run = subprocess.run(command, capture_output=True, text=True, env=env)
    return None if run.returncode == 0 else "auhost failed: " + run.stdout + run.stderr


# ------------------------------------------------------------- the modules
# Each function follows the module's published per-sample rule; the
# parameters are those the example files set.


def binary_multiply(left, right):
    return left * right


def constant(value, frames):
    return np.full(frames, float(value))


def counter(period, min_value, max_value, frames):
    """Counter from construction (count 0) with a constant period and no
    reset: it steps on samples period - 1, 2 period - 1, ..., so after
    sample n it has stepped (n + 1) // period times, and counting up from
    0 with a wrap from max_value to min_value runs through the span
    min_value..max_value."""
    if not min_value <= 0 <= max_value:
        raise ValueError("the closed form needs the start value 0 within min..max")
    steps = (np.arange(frames) + 1) // period
    span = max_value - min_value + 1
    return (min_value + (steps - min_value) % span).astype(np.float64)


def adsr(gate, rate, attack_ms, decay_ms, sustain_pct, release_ms):
    """ADSR envelope (no retrigger, the three flags off) from its stage
    lengths: a gate (exactly 1.0) that starts at rest rises in A =
    trunc(attack x samples per ms) equal steps to 1, the k-th sample being
    k / A; falls in D equal steps to the sustain level s, holding s while
    the gate stays on; at gate end it falls by s / R per sample and is 0
    from the R-th sample on. Gates that start before the release ended or
    end before the sustain are not what the examples make, and raise."""
    per_ms = rate * 0.001
    A = math.trunc(attack_ms * per_ms)
    D = math.trunc(decay_ms * per_ms)
    R = math.trunc(release_ms * per_ms)
    s = sustain_pct * 0.01
    on = np.asarray(gate) == 1.0
    frames = len(on)
    out = np.zeros(frames)
    edges = np.flatnonzero(np.diff(np.concatenate([[False], on, [False]]).astype(int)))
    starts, ends = edges[0::2], edges[1::2]
    free_from = 0
    for k, (a, b) in enumerate(zip(starts, ends)):
        if a < free_from or (b < frames and b - a < A + D):
            raise ValueError("gate shape outside the closed form")
        i = np.arange(b - a)
        out[a:b] = np.where(i < A, (i + 1) / A, np.where(i < A + D, 1.0 + (i - A + 1) * ((s - 1.0) / D), s))
        stop = starts[k + 1] if k + 1 < len(starts) else frames
        m = np.arange(min(stop, frames) - b)
        out[b:b + len(m)] = np.maximum(s - (m + 1) * (s / R), 0.0)
        free_from = b + R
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
    """The input delayed by `delay` samples through the Catmull-Rom spline
    (its basis matrix, a fraction t past the sample of trunc(delay) samples
    ago), then the first-order allpass H(z) = (h + z^-1) / (1 + h z^-1) with
    T = 1 + fraction (2 + fraction when that is below 0.5) and
    h = (1 - T) / (1 + T), applied as its impulse response h, (1 - h^2),
    -h (1 - h^2), h^2 (1 - h^2), ... until the terms are far below the
    tolerance."""
    x = np.asarray(x, dtype=np.float64)
    e = max(delay, 1.0)
    f = math.trunc(e)
    t = e - f
    q = delay - math.trunc(delay)
    T = q + 1.0 if q + 1.0 >= 0.5 else q + 2.0
    h = (1.0 - T) / (1.0 + T)

    def delayed(k):
        return np.concatenate([np.zeros(min(k, len(x))), x[:max(len(x) - k, 0)]])

    p0, p1, p2, p3 = delayed(f - 1), delayed(f), delayed(f + 1), delayed(f + 2)
    u = 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t ** 2
               + (3.0 * p1 - p0 - 3.0 * p2 + p3) * t ** 3)
    taps = [h]
    term = 1.0 - h * h
    while abs(term) > 1e-20 and len(taps) < 4096:
        taps.append(term)
        term *= -h
    return np.convolve(u, np.array(taps))[:len(x)]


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


def band_limited_saw(frames, rate, hz, blend_gain=1.0705491917353602):
    """Band-limited saw read at exact table points (hz a whole number of
    sample rate / 4096): harmonics r of 1/(2r) sin(2 pi r q) at the phase q
    before each step, up to table K = trunc(H) (harmonics 1 to K + 1) and
    the next one faded in by H - K, H = rate / (2 hz) - 1, times the blend
    gain."""
    inc = hz / rate
    if (inc * 4096) % 1 or not 1 <= rate / (2 * hz) - 1 < 399:
        raise ValueError("the closed form needs exact table points and two tables")
    h = 0.5 / inc - 1.0
    k = math.trunc(h)
    w = h - k
    q = (np.arange(frames) * round(inc * 4096) % 4096) / 4096.0
    wave = np.zeros(frames)
    for r in range(1, k + 3):
        weight = 1.0 if r <= k + 1 else w
        wave += weight * np.sin(2.0 * np.pi * r * q) / (2.0 * r)
    return blend_gain * wave


def cookbook_low_pass(x, rate, hz, octaves=1.0):
    """The cookbook low pass in its bandwidth form through scipy's lfilter."""
    from scipy import signal
    w0 = 2.0 * math.pi * hz / rate
    alpha = math.sin(w0) * math.sinh(math.log(2.0) / 2.0 * octaves * w0 / math.sin(w0))
    b = [(1 - math.cos(w0)) / 2, 1 - math.cos(w0), (1 - math.cos(w0)) / 2]
    a = [1 + alpha, -2 * math.cos(w0), 1 - alpha]
    return signal.lfilter(b, a, x)


def basic_adsr(gate, rate, attack_ms, decay_ms, sustain_pct, release_ms):
    """Basic ADSR with constant time inputs, no retrigger, the options off,
    one sample after the other: each stage adds its step per sample (1 / A,
    -(1 - s) / D, -s / R) until it is within a thousandth of a step of its
    end level, which the stage's last sample takes; the stage changes as the
    gate (exactly 1.0) opens or closes."""
    per_ms = rate * 0.001
    a_n, d_n, r_n = (math.trunc(t * per_ms) for t in (attack_ms, decay_ms, release_ms))
    s = sustain_pct * 0.01
    steps = {"attack": 1.0 / a_n, "decay": -((1.0 - s) / d_n), "release": -(s / r_n)}
    out = np.zeros(len(gate))
    stage, value = "idle", 0.0
    for n, g in enumerate(gate):
        on = g == 1.0
        if stage in ("idle", "release") and on:
            stage = "attack"
        elif stage in ("attack", "decay", "sustain") and not on:
            stage = "release"
        elif stage == "idle":
            value = 0.0
            continue
        if stage == "attack":
            value += steps["attack"]
            if not value < 1.0 - steps["attack"] * 1e-3:
                value, stage = 1.0, "decay"
        elif stage == "decay":
            value += steps["decay"]
            if not value > s + abs(steps["decay"]) * 1e-3:
                value, stage = s, "sustain"
        elif stage == "release":
            value += steps["release"]
            if not value > abs(steps["release"]) * 1e-3:
                value, stage = 0.0, "idle"
        out[n] = value
    return out


def blit_table():
    """The band-limited impulses: differences of a band-limited step of odd
    harmonics 1 to 127 (gain 1/1.554, times 0.999 per harmonic) taken every
    128 points, the missing rest split over taps 7 and 8."""
    k = np.arange(2048)
    step = np.full(2048, 0.5)
    gain = 1.0 / 1.554
    for h in range(1, 128, 2):
        step += gain / h * np.sin(h * (k - 1024) * (math.pi / 16385))
        gain *= 0.999
    rows = np.zeros((128, 16))
    for p in range(128):
        points = step[2047 - p - 1920 + 128 * np.arange(16)]
        rows[p] = np.diff(np.concatenate([[0.0], points]))
        rows[p, 7:9] += (1.0 - points[15]) * 0.5
    return rows


def impulse_trains(frames, rate, hz, amplitude):
    """Trains with whole-sample edges every rate / (2 hz) samples (width
    0.5): row 0 of the table at each edge, +1 on the unipolar train and -1,
    +1 by turns on the bipolar one, both times the amplitude."""
    half = rate / hz / 2.0
    if half % 1:
        raise ValueError("the closed form needs whole-sample edges")
    row = blit_table()[0]
    uni, bi = np.zeros(frames + 16), np.zeros(frames + 16)
    for j, at in enumerate(range(0, frames, int(half))):
        uni[at:at + 16] += row
        bi[at:at + 16] += (-1.0 if j % 2 == 0 else 1.0) * row
    return amplitude * uni[:frames], amplitude * bi[:frames]


# ------------------------------------------------------------ the examples

def gain_offset(inputs, rate):
    left, right = inputs
    return [l * 0.5 + 0.25 for l in (left, right)]


def gain_no_offset(inputs, rate):
    """gain-offset with its offset cables removed by an edit script."""
    return [channel * 0.5 for channel in inputs]


def adsr_gate(inputs, rate):
    frames = len(inputs[0])
    gate = counter(8192, 0, 1, frames)
    env = adsr(gate, rate, attack_ms=10, decay_ms=50, sustain_pct=50, release_ms=40)
    return [env, binary_multiply(inputs[1], env)]


def allpass(inputs, rate):
    return [allpass_comb(inputs[0], 2.0, 0.5, rate), allpass_interpolated(inputs[1], 10.25)]


def lfsr_noise(inputs, rate):
    frames = len(inputs[0])
    bit0 = lfsr_bits(frames, period=4, length=16, taps=(0, 2, 3, 5))[0]
    centred = bit0 - 0.5
    return [centred, centred.copy()]


def synth_voice(inputs, rate):
    frames = len(inputs[0])
    saw = band_limited_saw(frames, rate, 689.0625)
    gate = counter(8192, 0, 1, frames)
    env = basic_adsr(gate, rate, attack_ms=10, decay_ms=50, sustain_pct=50, release_ms=40)
    return [cookbook_low_pass(saw, rate, 2000.0) * env, saw]


def read_midi_notes(path, rate):
    """(frame, status, data1, data2) of the channel messages of a standard
    MIDI file (format 0 or 1), times through its tempo map, rounded to
    frames; meta and system exclusive events are skipped."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path} is not a standard MIDI file")
    tracks, division = struct.unpack(">HH", data[10:14])
    if division & 0x8000:
        raise ValueError("SMPTE divisions are not used by the examples")
    pos, raw, tempi = 8 + struct.unpack(">I", data[4:8])[0], [], [(0, 500000)]
    for _ in range(tracks):
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        p, end, tick, status = pos + 8, pos + 8 + length, 0, 0
        while p < end:
            delta = 0
            while True:
                b = data[p]
                p += 1
                delta = (delta << 7) | (b & 0x7F)
                if not b & 0x80:
                    break
            tick += delta
            if data[p] & 0x80:
                status = data[p]
                p += 1
            if status == 0xFF:
                kind, size = data[p], data[p + 1]
                if kind == 0x51:
                    tempi.append((tick, int.from_bytes(data[p + 2:p + 5], "big")))
                p += 2 + size
            elif status in (0xF0, 0xF7):
                size = data[p]
                p += 1 + size
            else:
                count = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                raw.append((tick, status, data[p], data[p + 1] if count == 2 else 0))
                p += count
        pos = end
    tempi.sort(key=lambda t: t[0])

    def seconds(tick):
        total, last_tick, per_quarter = 0.0, 0, tempi[0][1]
        for at, us in tempi[1:]:
            if at >= tick:
                break
            total += (at - last_tick) * per_quarter / 1e6 / division
            last_tick, per_quarter = at, us
        return total + (tick - last_tick) * per_quarter / 1e6 / division

    raw.sort(key=lambda e: e[0])
    return [(int(round(seconds(t) * rate)), s, d1, d2) for t, s, d1, d2 in raw]


def note_gate(events, frames, rate):
    """The Note Extractor in its newest-note mode without glide: each note
    on makes its note current (8.175798915643709 x 2^(n/12) Hz, kept in
    single precision) and opens the gate; any note's end closes it. Before
    the first note the frequency rests at 7.943 Hz."""
    hz = np.full(frames, float(np.float32(7.943)))
    gate = np.zeros(frames)
    for frame, status, d1, d2 in events:
        if frame >= frames:
            break
        kind = status & 0xF0
        if kind == 0x90 and d2 & 0x7F:
            hz[frame:] = float(np.float32(8.175798915643709 * 2.0 ** ((d1 & 0x7F) / 12.0)))
            gate[frame:] = 1.0
        elif kind == 0x80 or kind == 0x90:
            gate[frame:] = 0.0
    return hz, gate


def band_limited_saw_at(hz, amplitude, rate, blend_gain=1.0705491917353602):
    """The band-limited saw for any frequency: tables of L = 4096 points,
    table k holding harmonics 1 to k + 1 of 1/(2r) sin(2 pi r q), read with
    linear interpolation, blending tables K and K + 1 at H = rate / (2 hz)
    - 1 (one table below H = 1 and from table 399 up). The phase steps by
    hz / rate and waits while the amplitude is 0."""
    length, last = 4096, 399
    frames = len(hz)
    q = np.zeros(frames)
    phase = 0.0
    for n in range(frames):
        if amplitude[n] == 0.0 or hz[n] == 0.0 or hz[n] >= rate / 2:
            continue
        q[n] = phase
        phase = math.fmod(phase + hz[n] / rate, 1.0)
    live = (amplitude != 0.0) & (hz != 0.0) & (hz < rate / 2)
    h = 0.5 / (hz / rate) - 1.0
    x = q * length
    i = x.astype(np.int64)
    j = np.where(i + 1 == length, 0, i + 1)
    g = x - i
    cache = {}

    def table(k):
        if k not in cache:
            points = np.arange(length) / length
            t = np.zeros(length)
            for r in range(1, k + 2):
                t += np.sin(2.0 * np.pi * r * points) / (2.0 * r)
            cache[k] = t
        return cache[k]

    out = np.zeros(frames)
    for hv in np.unique(h[live]):
        sel = live & (h == hv)
        if hv >= last:
            t = table(last)
            out[sel] = t[i[sel]] + g[sel] * (t[j[sel]] - t[i[sel]])
        elif hv >= 1.0:
            k = int(hv)
            w = hv - k
            a, b = table(k), table(k + 1)
            ra = a[i[sel]] + g[sel] * (a[j[sel]] - a[i[sel]])
            rb = b[i[sel]] + g[sel] * (b[j[sel]] - b[i[sel]])
            out[sel] = blend_gain * ((1.0 - w) * ra + w * rb)
        else:
            t = table(0)
            out[sel] = t[i[sel]] + g[sel] * (t[j[sel]] - t[i[sel]])
    return out * amplitude


def synth(inputs, rate, midi):
    """The MIDI file's notes: a band-limited saw at each note's pitch, its
    amplitude a basic ADSR (10, 50, 50 %, 40) on the note gate, through the
    cookbook low pass at 2 kHz, into strip 1 of a mono mixer at its
    defaults: pan pi/4 gives cos(pi/4) on each side, and strip, pan and
    master gains ramp from 0 over R = ceil(rate x 256 / 44100) samples,
    (n / R)^3 over the first R samples."""
    frames = len(inputs[0])
    hz, gate = note_gate(read_midi_notes(midi, rate), frames, rate)
    env = basic_adsr(gate, rate, attack_ms=10, decay_ms=50, sustain_pct=50, release_ms=40)
    filtered = cookbook_low_pass(band_limited_saw_at(hz, env, rate), rate, 2000.0)
    ramp_length = math.ceil(rate * 0.005804988662131519)
    n = np.arange(frames, dtype=np.float64)
    ramp = np.where(n < ramp_length, n * (1.0 / ramp_length), 1.0)
    pan = math.cos(math.pi / 4.0)
    left = (ramp * (ramp * pan) * ramp) * filtered
    return [left, left.copy()]


def blit_train(inputs, rate):
    uni, bi = impulse_trains(len(inputs[0]), rate, 441.0, 0.5)
    return [uni, bi]
def formulas(inputs, rate):
    """Left: x*y+z of the two inputs and the constant 0.25, the inputs in
    single precision and the sum computed in double, then rounded to single
    precision as the library's array form rounds its results. Right: the
    recursive 0.5*x+0.5*prevR(1) of the right input (in single precision),
    in double precision, prevR(1) starting at 0."""
    x = np.asarray(inputs[0], dtype=np.float32).astype(np.float64)
    y = np.asarray(inputs[1], dtype=np.float32).astype(np.float64)
    left = (x * y + 0.25).astype(np.float32).astype(np.float64)
    right = np.zeros(len(y))
    previous = 0.0
    for n, yn in enumerate(y):
        previous = 0.5 * yn + 0.5 * previous
        right[n] = previous
    return [left, right]


def discrete_chain(inputs, rate):
    """Left: the left input as events at every change, each value times
    16383 (normalised to 14-bit MIDI), each event delayed by 100 samples,
    held as audio: 16383 x[n - 100], 0 for the first 100 samples. Right:
    the right input to events and straight back to audio, unchanged."""
    x = np.asarray(inputs[0], dtype=np.float64)
    left = np.zeros(len(x))
    left[100:] = x[:max(len(x) - 100, 0)] * 16383.0
    return [left, np.array(inputs[1], dtype=np.float64, copy=True)]


def routing(inputs, rate):
    """Left: "Delay Line 2" at 10 ms, the input of rate/100 samples before
    (441 at 44.1 kHz, 480 at 48 kHz). Right: an audio matrix route with fade
    windows on, which fades in at start over the context's fade window
    sin(k pi / 2L), L = floor(rate x 0.006), for k < L - 1, then through a
    gain of 1 that fades in from 0 over ceil(rate x 256 / 44100) samples,
    k / length; both fades run from the first sample."""
    x = np.asarray(inputs[0], dtype=np.float64)
    y = np.asarray(inputs[1], dtype=np.float64)
    delay = int(round(rate * 0.01))
    left = np.zeros(len(x))
    left[delay:] = x[:max(len(x) - delay, 0)]
    k = np.arange(len(y), dtype=np.float64)
    fade_length = int(rate * 0.006)
    window = np.where(k < fade_length - 1, np.sin(k * np.pi / (2.0 * fade_length)), 1.0)
    ramp_length = math.ceil(rate * 256.0 / 44100.0)
    gain = np.where(k < ramp_length, k * (1.0 / ramp_length), 1.0)
    return [left, y * window * gain]


def delay_lines(inputs, rate):
    """tests/e2e/delay/delay-lines.vorbel: each channel delayed by a whole
    number of samples (300 left, 77 right), silence before."""
    def shifted(x, n):
        x = np.asarray(x, dtype=np.float64)
        return np.concatenate([np.zeros(min(n, len(x))), x[:max(len(x) - n, 0)]])
    return [shifted(inputs[0], 300), shifted(inputs[1], 77)]


def pass_through(inputs, rate):
    """The host device wired straight through: the bundle's default layout."""
    return [np.array(channel, copy=True) for channel in inputs]


EXAMPLES = {
    "defaultAU": pass_through,
    "gain-offset": gain_offset,
    "gain-no-offset": gain_no_offset,
    "adsr-gate": adsr_gate,
    "allpass": allpass,
    "lfsr-noise": lfsr_noise,
    "synth-voice": synth_voice,
    "synth": synth,
    "blit-train": blit_train,
    "function": formulas,
    "discrete-chain": discrete_chain,
    "routing": routing,
    "delay-lines": delay_lines,
}

# ------------------------------------------------------------- comparison

VARIANT_TOLERANCE = {"p2": 1e-12, "p1": 1e-6}


def mismatch(rendered, expected, lag, tolerance):
    """(worst error ratio, first bad index) with rendered[n + lag] against
    expected[n] over their overlap; the first `lag` rendered samples must be
    silent. lag is never negative: no output comes before its input."""
    if lag > 0:
        lead = rendered[:lag]
        r, e = rendered[lag:], expected[:len(rendered) - lag]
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
    # A layout played from MIDI has its file beside it, of the same name.
    midi = os.path.splitext(args.layout)[0] + ".mid"
    extra = {"midi": midi} if os.path.isfile(midi) else {}
    expected = EXAMPLES[stem]([padded[:, 0], padded[:, 1]], rate, **extra)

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
    lag = args.lag
    results = [mismatch(r, e, lag, tolerance) for r, e in zip(rendered_channels, expected)]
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
    ck.add_argument("--lag", type=int, default=0,
                    help="the latency the unit reported, in frames: the only delay accepted (default 0)")
    mf = sub.add_parser("midi-frames", help="frames to render for a MIDI file: its last event and a quarter second")
    mf.add_argument("--midi", required=True)
    mf.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args(argv)
    if args.command == "midi-frames":
        try:
            events = read_midi_notes(args.midi, args.rate)
        except (OSError, ValueError, IndexError, struct.error) as err:
            print(f"reference: {args.midi}: {err}", file=sys.stderr)
            return 2
        print((events[-1][0] if events else 0) + args.rate // 4)
        return 0
    if args.command == "check" and args.lag < 0:
        parser.error("--lag cannot be negative: no output comes before its input")
    if args.command == "make-input":
        if args.rate < 1 or args.seconds <= 0:
            parser.error("--rate and --seconds must be positive")
        return make_input(args)
    return check(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
