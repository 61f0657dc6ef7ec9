#!/usr/bin/env python3
"""The routing modules end to end through the plug-in bundle.

    routing_e2e.py --auhost AUHOST --bundle BUNDLE --work FOLDER [--variant p2|p1] [--case NAME]

Each case writes a small layout around the host device, renders it with
auhost (the effect unit, or the MIDI-effect unit with --midi text for the
cases that take MIDI) and compares the output with values worked out here
from the modules' published rules, with numpy, or with sox for the plain
delay. Exits 0 when every case matches, 1 on a mismatch, 2 when a step
cannot run.
"""

import argparse
import importlib.util
import math
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"routing_e2e: needs numpy for {sys.executable} (Debian: python3-numpy)")

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("reference", os.path.join(HERE, "..", "..", "e2e", "reference.py"))
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)

HALF_PI = 1.5707963267948966


def f32(x):
    return np.asarray(x, dtype=np.float32).astype(np.float64)


# ------------------------------------------------------------------ layouts

def module(uid, type_id, params=None):
    rows = "".join(f'\t\t\t<Parameter id="{k}">{v!r}</Parameter>\n' if not isinstance(v, str)
                   else f'\t\t\t<Parameter id="{k}">{v}</Parameter>\n' for k, v in sorted((params or {}).items()))
    return f'\t\t<Vorbel id="{uid}" type="com.kestro.{type_id}" displayName="{uid}" processingMode="process">\n{rows}\t\t</Vorbel>\n'


def constant(uid, value):
    return module(uid, "Constant", {0: 0, 1: value})


def link(producer, out, listener, inp):
    return f'\t\t<Link producerId="{producer}" producerChannel="{out}" listenerId="{listener}" listenerChannel="{inp}"/>\n'


def layout(modules, links):
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Routing" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            + "".join(modules) + "".join(links) + "\t</VorbelGroup>\n</BoardLayout>\n")


HOST = "UID_101"


# ------------------------------------------------------------------ cases
# Each builder answers (layout text, input channels [left, right], expected
# [left, right] or None for a channel not checked, render options, rate).

def signal(frames, rate, seed=1):
    n = np.arange(frames)
    left = 0.6 * np.sin(2.0 * np.pi * 220.0 * n / rate) + 0.2 * np.sin(2.0 * np.pi * 1733.0 * n / rate)
    right = np.random.default_rng(seed).uniform(-0.5, 0.5, frames)
    return f32(left), f32(right)


def delay_line_2(rate):
    frames = rate
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "DelayLine2", {0: 0, 1: 10.0})],
                  [link(HOST, 0, "UID_102", 0), link("UID_102", 0, HOST, 0)])
    return text, [left, right], ["sox", None], {}, rate


def delay_modes(mode, delay):
    rate = 44100
    frames = 4096
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "DelayLine", {0: mode}), constant("UID_103", delay)],
                  [link(HOST, 0, "UID_102", 0), link("UID_103", 0, "UID_102", 1), link("UID_102", 0, HOST, 0)])
    reach = 2.0 if mode == 5 else 1.0 if mode in (3, 4) else 0.0
    d = max(float(np.float64(f32(delay))), reach)
    n = int(d)
    x = d - n

    def y(j):
        out = np.zeros(frames)
        shift = n + j
        if shift >= 0:
            out[shift:] = left[:frames - shift]
        else:
            out[:frames + shift] = left[-shift:]
        return out

    if mode == 2:
        want = (1 - x) * y(0) + x * y(1)
    elif mode == 3:
        a, b, c, e = y(-1), y(0), y(1), y(2)
        want = b + (x / 2) * (c - a + x * (a - 2 * b + c + x * (3 * (a - e) + 9 * (c - b) + x * (
            5 * (e - a) + 15 * (b - c) + x * (2 * (a - e) + 6 * (c - b))))))
    elif mode == 4:
        a, b, c, e = y(-1), y(0), y(1), y(2)
        want = b + x * (0.5 * (c - a) + x * (a - 2.5 * b + 2 * c - 0.5 * e + x * (0.5 * (e - a) + 1.5 * (b - c))))
    elif mode == 5:
        k = 0.0416666679084301
        m2, m1, p0, p1, p2, p3 = y(-2), y(-1), y(0), y(1), y(2), y(3)
        want = p0 + k * x * (2 * (m2 - p2) + 16 * (p1 - m1) + x * (16 * (p1 + m1) - 30 * p0 - m2 - p2 + x * (
            39 * m1 - 9 * m2 - 70 * p0 + 66 * p1 - 33 * p2 + 7 * p3 + x * (
                13 * m2 - 64 * m1 + 126 * p0 - 124 * p1 + 61 * p2 - 12 * p3 + x * (
                    25 * (m1 - p2) + 50 * (p1 - p0) + 5 * (p3 - m2))))))
    else:
        want = y(0)
    return text, [left, right], [want, None], {}, rate


def long_delay():
    rate = 44100
    frames = 200000 + 8192
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "DelayLine", {0: 0}), constant("UID_103", 200000.0)],
                  [link(HOST, 0, "UID_102", 0), link("UID_103", 0, "UID_102", 1), link("UID_102", 0, HOST, 0)])
    want = np.zeros(frames)
    want[200000:] = left[:frames - 200000]
    return text, [left, right], [want, None], {}, rate


def input_selector(index, interpolation):
    """Eight inputs: the left input on 1 and 3, the right on 4 and 8."""
    rate = 44100
    frames = 2048
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "InputSelector", {0: interpolation}), constant("UID_103", index)],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 0, "UID_102", 2), link(HOST, 1, "UID_102", 3),
                   link(HOST, 1, "UID_102", 7), link("UID_103", 0, "UID_102", 8), link("UID_102", 0, HOST, 0)])
    inputs = {1: left, 3: left, 4: right, 8: right}
    v = float(f32(index))
    k = int(v)
    f = v - k
    lower = inputs.get(k, np.zeros(frames)) if 1 <= k <= 8 else np.zeros(frames)
    upper = inputs.get(k + 1, np.zeros(frames)) if 1 <= k + 1 <= 8 else np.zeros(frames)
    if f == 0:
        want = lower
    elif interpolation == 1:
        want = lower + (upper - lower) * f
    else:
        want = math.cos(f * HALF_PI) * lower + math.sin(f * HALF_PI) * upper
    return text, [left, right], [want, None], {}, rate


def audio_output_selector(index, interpolation, wired):
    """The left input to one of eight outputs by the index; outputs
    wired[0] and wired[1] (1-based) feed the host's left and right."""
    rate = 44100
    frames = 2048
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "OutputSelector", {0: interpolation}), constant("UID_103", index)],
                  [link(HOST, 0, "UID_102", 0), link("UID_103", 0, "UID_102", 1),
                   link("UID_102", wired[0] - 1, HOST, 0), link("UID_102", wired[1] - 1, HOST, 1)])
    v = float(f32(index))
    k = int(v)
    f = v - k
    share = {}
    if 1 <= k <= 8:
        if f > 0:
            g1, g2 = (1 - f, f) if interpolation == 1 else (math.cos(f * HALF_PI), math.sin(f * HALF_PI))
            share[k] = g1
            if k < 8:
                share[k + 1] = g2
        else:
            share[k] = 1.0
    return text, [left, right], [left * share.get(wired[0], 0.0), left * share.get(wired[1], 0.0)], {}, rate


def switcher_fade(block):
    """A program change at frame 1000 moves the input from output 1 to
    output 2 at the start of its block, through the fade windows."""
    rate = 44100
    frames = 4096
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "AudioSwitcher", {17: 1})],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 2, "UID_102", 1), link("UID_102", 0, HOST, 0),
                   link("UID_102", 1, HOST, 1)])
    L = int(rate * 0.006)
    start = (1000 // block) * block
    k = np.arange(frames) - start
    fade = np.where((k >= 0) & (k < L - 1), np.sin(np.clip(k, 0, None) * np.pi / (2 * L)), 0.0)
    out1 = np.where(k < 0, left, np.where(k < L - 1, left * (1 - fade), 0.0))
    out2 = np.where(k < 0, 0.0, np.where(k < L - 1, left * fade, left))
    return (text, [left, right], [out1, out2],
            {"--max-frames": block, "--block": block, "--flavour": "midi-effect", "midi": "1000 c0 01\n"}, rate)


def buffer_loop():
    """A 100 ms basic buffer played and recorded at the same position, an
    Accum ramp looping over 0 .. 4409: each sample is read before it is
    overwritten, so the output is the input of 4410 samples before."""
    rate = 44100
    frames = 3 * 4410 + 1000
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "BasicAudioBuffer", {0: 100.0, 1: 0}), module("UID_103", "Accum", {0: 0, 1: 1}),
                   constant("UID_104", 1.0), constant("UID_105", 4410.0)],
                  [link(HOST, 0, "UID_102", 0), link("UID_104", 0, "UID_103", 0), link("UID_105", 0, "UID_103", 4),
                   link("UID_103", 0, "UID_102", 1), link("UID_103", 0, "UID_102", 4), link("UID_104", 0, "UID_102", 2),
                   link("UID_104", 0, "UID_102", 3), link("UID_102", 0, HOST, 0)])
    want = np.zeros(frames)
    want[4410:] = left[:frames - 4410]
    return text, [left, right], [want, None], {}, rate


def ramp_gain(frames, rate):
    """The gain ramp from 0 of a new module: k / length over
    ceil(rate x 256 / 44100) samples, then 1."""
    length = math.ceil(rate * 256.0 / 44100.0)
    k = np.arange(frames, dtype=np.float64)
    return np.where(k < length, k * (1.0 / length), 1.0)


def gain_fade(rate):
    frames = 2048
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "Gain", {0: 1.0})],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 1, "UID_102", 1), link("UID_102", 0, HOST, 0),
                   link("UID_102", 1, HOST, 1)])
    g = ramp_gain(frames, rate)
    return text, [left, right], [left * g, right * g], {}, rate


LAWS = [lambda p, t: (math.cos(t), math.sin(t)), lambda p, t: (1 - p, p), lambda p, t: (math.cos(t), p),
        lambda p, t: (1 - p, math.sin(t)), lambda p, t: (math.sqrt(1 - p), math.sqrt(p)),
        lambda p, t: (math.sqrt(1 - p), p), lambda p, t: (math.sqrt(1 - p), math.sin(t)),
        lambda p, t: (math.cos(t), math.sqrt(p)), lambda p, t: (1 - p, math.sqrt(p))]


def crossfader_law(law, fader):
    """CrossFader: output 1 = g1 x left + g2 x right (both sides fed from the
    host's two channels), its gains fading in from 0 over the ramp."""
    rate = 48000
    frames = 2048
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "CrossFader", {0: fader, 1: law})],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 1, "UID_102", 2), link("UID_102", 0, HOST, 0)])
    p = fader / HALF_PI
    g1, g2 = LAWS[law](p, fader)
    if law == 0 and fader == HALF_PI:
        g1 = 0.0
    g = ramp_gain(frames, rate)
    # The ramp adds the step to each gain per sample: compare to a tolerance.
    return text, [left, right], [(g1 * g) * left + (g2 * g) * right, None], {}, rate


def mixer_fade():
    rate = 44100
    frames = 2048
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "MatrixMixer_4", {1: 1.0, 5: 0.5})],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 1, "UID_102", 1), link("UID_102", 1, HOST, 0)])
    g = ramp_gain(frames, rate)
    return text, [left, right], [g * left + 0.5 * g * right, None], {}, rate


def matrix_fade(block):
    rate = 48000
    frames = 2048
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "AudioMatrix", {0: 1, 64: 1})],
                  [link(HOST, 0, "UID_102", 0), link("UID_102", 0, HOST, 0)])
    L = int(rate * 0.006)
    k = np.arange(frames)
    window = np.where(k < L - 1, np.sin(k * np.pi / (2 * L)), 1.0)
    return text, [left, right], [left * window, None], {"--max-frames": block, "--block": block}, rate


def granulator_silence():
    """"Zero Percent" 0 silences every new grain: after the first crossfade
    (1 + 100 blocks of 512) the output is silent. The check is on the
    samples: the expected channel is the input up to there, not compared."""
    rate = 44100
    frames = 60000
    left, right = signal(frames, rate)
    text = layout([module("UID_102", "BufferGranulator", {2: 0.0})],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 1, "UID_102", 1), link("UID_102", 0, HOST, 0),
                   link("UID_102", 1, HOST, 1)])
    return text, [left, right], [("silent-after", 1 + 100 * 512), ("silent-after", 1 + 100 * 512)], {}, rate


def granulator_pitch():
    """Pitch 2 (both limits) reads the history twice as fast: a sine of
    period 64 comes out with period 32, y[t + 16] = -y[t] while one grain
    plays (grains of 2 blocks + 1 sample, no crossfade), once the history
    of 100 blocks is full."""
    rate = 44100
    frames = 110000
    n = np.arange(frames)
    sine = f32(np.sin(2.0 * np.pi * n / 64.0))
    text = layout([module("UID_102", "BufferGranulator", {0: 2.0, 1: 2.0, 2: 1.0, 3: 2.0, 4: 2.0, 8: 0.0})],
                  [link(HOST, 0, "UID_102", 0), link(HOST, 1, "UID_102", 1), link("UID_102", 0, HOST, 0)])
    return text, [sine, sine], [("period", 32), None], {}, rate


# ------------------------------------------------------------ MIDI cases
# The host's MIDI (device output 2) into one module whose MIDI outputs feed
# device inputs 2 .. 5, which --midi-out shows as ports 0 .. 3. Expected
# events are (frame, bytes, port), in the order the device hands them over
# (per port, by frame).

MIDI_BLOCK = 256
MIDI_FRAMES = 4 * MIDI_BLOCK
MIDI_RATE = 48000


def msg(status, d1=0, d2=0):
    if status >= 0xF0:
        return [status]
    return [status, d1] if 0xC0 <= status < 0xE0 else [status, d1, d2]


def midi_layout(type_id, params, audio_in=0, extra_modules=(), extra_links=(), outputs=4, midi_input=0):
    links = [link(HOST, 2, "UID_102", audio_in + midi_input)]
    links += [link("UID_102", k, HOST, 2 + k) for k in range(outputs)]
    return layout([module("UID_102", type_id, params)] + list(extra_modules), links + list(extra_links))


def by_port(events):
    ports = {}
    for frame, data, port in sorted(events, key=lambda e: (e[2], e[0])):
        ports.setdefault(port, []).append((frame, data))
    return ports


EVENTS = [(0, [0x90, 60, 100]), (10, [0x91, 64, 90]), (20, [0x93, 50, 80]), (300, [0x80, 60, 0]),
          (310, [0xB2, 7, 100]), (520, [0xC0, 1]), (600, [0x90, 61, 1]), (700, [0x80, 61, 0])]


def splitter_by_channel():
    want = [(f, b, b[0] & 0x0F) for f, b in EVENTS if (b[0] & 0x0F) < 4]
    return midi_layout("MidiSplitter", {0: 0}), EVENTS, want


def splitter_by_note():
    # Notes take the lowest free output, their channel rewritten to it;
    # other channel messages go to every output.
    want = [(0, [0x90, 60, 100], 0), (10, [0x91, 64, 90], 1), (20, [0x92, 50, 80], 2), (300, [0x80, 60, 0], 0)]
    want += [(310, [0xB0 | k, 7, 100], k) for k in range(4)]
    want += [(520, [0xC0 | k, 1], k) for k in range(4)]
    want += [(600, [0x90, 61, 1], 0), (700, [0x80, 61, 0], 0)]
    return midi_layout("MidiSplitter", {0: 2}), EVENTS, want


def switcher_in_stream():
    # Program 1 at frame 520 (block 2, offset 8) moves the stream to output
    # 2: the old output gets CC 123 and CC 120 at the block's start and a
    # velocity-0 Note On for each held note at the program change.
    want = [(f, b, 0) for f, b in EVENTS if f < 520]
    want += [(512, [0xB0, 123, 0], 0), (512, [0xB0, 120, 0], 0), (520, [0x91, 64, 0], 0), (520, [0x93, 50, 0], 0)]
    want += [(600, [0x90, 61, 1], 1), (700, [0x80, 61, 0], 1)]
    return midi_layout("MIDISwitcher", {}), EVENTS, want


def matrix_routes():
    want = [(f, b, port) for f, b in EVENTS for port in (1, 3)]
    return midi_layout("MIDIMatrix", {1: 1, 3: 1}), EVENTS, want


def output_selector(index):
    k = int(index)
    want = [(f, b, k - 1) for f, b in EVENTS] if 1 <= k <= 4 else []
    return (midi_layout("MIDIOutputSelector_8", {}, audio_in=1, extra_modules=[constant("UID_103", index)],
                        extra_links=[link("UID_103", 0, "UID_102", 0)]), EVENTS, want)


def input_selector_midi(index):
    want = [(f, b, 0) for f, b in EVENTS] if int(index) == 2 else []
    return (midi_layout("MIDIInputSelector_8", {}, audio_in=1, outputs=1, midi_input=1,
                        extra_modules=[constant("UID_103", index)], extra_links=[link("UID_103", 0, "UID_102", 0)]),
            EVENTS, want)


MIDI_CASES = {"midi-splitter-channel": splitter_by_channel, "midi-splitter-note": splitter_by_note,
              "midi-switcher-program": switcher_in_stream, "midi-matrix": matrix_routes,
              "midi-output-selector-2.9": lambda: output_selector(2.9),
              "midi-output-selector-9": lambda: output_selector(9.0),
              "midi-input-selector-2.5": lambda: input_selector_midi(2.5),
              "midi-input-selector-3": lambda: input_selector_midi(3.0)}


def run_midi_case(name, build, args):
    text, events, want = build()
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    layout_path = os.path.join(work, "layout.vorbel")
    with open(layout_path, "w", encoding="latin-1") as f:
        f.write(text)
    midi_in = os.path.join(work, "in.txt")
    reference.write_midi_list(midi_in, events)
    midi_out = os.path.join(work, "out.txt")
    run([args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", layout_path,
         "--rate", str(MIDI_RATE), "--max-frames", str(MIDI_BLOCK), "--block", str(MIDI_BLOCK),
         "--frames", str(MIDI_FRAMES), "--out", os.path.join(work, "out.wav"), "--midi", midi_in,
         "--midi-out", midi_out])
    got, expected = by_port(reference.read_midi_list(midi_out)), by_port([(f, msg(*b), p) for f, b, p in want])
    return [f"port {port}: got {got.get(port, [])}, want {expected.get(port, [])}"
            for port in sorted(set(got) | set(expected)) if got.get(port, []) != expected.get(port, [])]


CASES = {"delay-line-2-44100": lambda: delay_line_2(44100), "delay-line-2-48000": lambda: delay_line_2(48000),
         "long-delay": long_delay, "buffer-loop": buffer_loop, "gain-fade-44100": lambda: gain_fade(44100),
         "gain-fade-48000": lambda: gain_fade(48000), "mixer-fade": mixer_fade,
         "matrix-fade-512": lambda: matrix_fade(512), "granulator-silence": granulator_silence,
         "granulator-pitch-2": granulator_pitch, "matrix-fade-64": lambda: matrix_fade(64), "switcher-fade-512": lambda: switcher_fade(512),
         "switcher-fade-64": lambda: switcher_fade(64)}
for _mode in range(6):
    for _delay in (0.0, 0.3, 1.25, 2.6, 17.75):
        CASES[f"delay-mode{_mode}-{_delay}"] = (lambda m, d: lambda: delay_modes(m, d))(_mode, _delay)
for _law in range(9):
    for _fader in (0.0, 0.7853981633974483, 1.5707963267948966, 0.3):
        CASES[f"crossfader-law{_law}-{_fader:.4f}"] = (lambda l, f: lambda: crossfader_law(l, f))(_law, _fader)
for _index, _wired in ((2.25, (2, 3)), (2.0, (2, 3)), (8.5, (8, 7)), (0.5, (1, 2)), (9.0, (8, 1))):
    for _interp, _name in ((0, "pan"), (1, "linear")):
        CASES[f"output-selector-{_index}-{_name}"] = (lambda i, p, w: lambda: audio_output_selector(i, p, w))(
            _index, _interp, _wired)
for _index in (3.5, 0.25, 8.5, 9.0, -0.5, 3.0):
    for _interp, _name in ((0, "pan"), (1, "linear")):
        CASES[f"input-selector-{_index}-{_name}"] = (lambda i, p: lambda: input_selector(i, p))(_index, _interp)


# ------------------------------------------------------------------ running

def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"routing_e2e: {' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}", file=sys.stderr)
        sys.exit(2)


def run_case(name, build, args, tolerance):
    text, inputs, expected, options, rate = build()
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    layout_path = os.path.join(work, "layout.vorbel")
    with open(layout_path, "w", encoding="latin-1") as f:
        f.write(text)
    wav_in = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav_in, rate, np.stack(inputs, axis=1))
    wav_out = os.path.join(work, "out.wav")
    options = dict(options)
    flavour = options.pop("--flavour", "effect")
    midi = options.pop("midi", None)
    command = [args.auhost, "render", args.bundle, "--flavour", flavour, "--layout", layout_path, "--in", wav_in,
               "--out", wav_out]
    for key, value in options.items():
        command += [key, str(value)]
    if midi is not None:
        midi_path = os.path.join(work, "in.txt")
        with open(midi_path, "w") as f:
            f.write(midi)
        command += ["--midi", midi_path]
    run(command)
    _, rendered, _, _ = reference.read_wav(wav_out)
    problems = []
    for channel, want in enumerate(expected):
        if want is None:
            continue
        if isinstance(want, tuple):
            got = rendered[:, channel]
            kind, value = want
            if kind == "silent-after":
                if not np.abs(got[:value]).max() > 0.1 or np.abs(got[value + 1:]).max() != 0.0:
                    problems.append(f"channel {channel}: not silent after frame {value}")
            else:
                half = value // 2
                tail = got[55000:]
                loud = (np.abs(tail[:-value]) > 0.05)
                doubled = np.mean((np.abs(tail[half:-half] + tail[:-value]) < 1e-5)[loud])
                original = np.mean((np.abs(tail[value:] + tail[:-value]) < 1e-5)[loud])
                if not (doubled > 0.75 and original < 0.1):
                    problems.append(f"channel {channel}: period {value} in {doubled:.2f}, {2 * value} in {original:.2f}")
            continue
        if isinstance(want, str) and want == "sox":
            sox_out = os.path.join(work, "sox.wav")
            delay = int(round(rate * 0.01))
            run(["sox", "-D", "-V1", wav_in, "-e", "floating-point", "-b", "32", sox_out, "delay",
                 f"{delay}s", f"{delay}s"])
            _, sox, _, _ = reference.read_wav(sox_out)
            want = sox[:, channel]
        got = rendered[:, channel]
        n = min(len(got), len(want))
        if n < len(inputs[0]):
            problems.append(f"channel {channel}: {len(got)} frames rendered")
            continue
        want32 = f32(want[:n])
        error = np.abs(got[:n] - want32) / np.maximum(1.0, np.abs(want32))
        worst = float(error.max()) if n else 0.0
        if worst > tolerance:
            at = int(np.argmax(error))
            problems.append(f"channel {channel}: frame {at} rendered {got[at]!r}, expected {want32[at]!r}")
    return problems


NAMES_LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="Names" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.AudioMatrix2S_8" displayName="M" processingMode="process">
\t\t\t<CustomData name="InputIOName0">Vox &amp; keys</CustomData>
\t\t\t<CustomData name="OutputIOName5">FX</CustomData>
\t\t\t<CustomData name="InputIOName8">beyond the matrix</CustomData>
\t\t</Vorbel>
\t</VorbelGroup>
</BoardLayout>
"""


def names_roundtrip(args):
    """Custom names of matrix inputs and outputs survive opening and saving
    a layout; a name for an input the matrix does not have is not read."""
    work = os.path.join(args.work, "names-roundtrip")
    os.makedirs(work, exist_ok=True)
    src, dst = os.path.join(work, "in.vorbel"), os.path.join(work, "out.vorbel")
    with open(src, "w", encoding="latin-1") as f:
        f.write(NAMES_LAYOUT)
    run([args.vorbelctl, "roundtrip", src, dst])
    with open(dst, encoding="latin-1") as f:
        text = f.read()
    problems = []
    for line in ('<CustomData name="InputIOName0">Vox &amp; keys</CustomData>',
                 '<CustomData name="OutputIOName5">FX</CustomData>'):
        if line not in text:
            problems.append("missing " + line)
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--variant", default="p2", choices=("p2", "p1"))
    parser.add_argument("--case", help="run only this case")
    parser.add_argument("--vorbelctl", help="vorbelctl, for the layout round trip of custom names")
    args = parser.parse_args(argv)
    # The WAV holds 32-bit floats; the 32-bit build computes in floats too.
    tolerance = 2.0 ** -22 if args.variant == "p2" else 2e-6
    failed = 0
    if args.vorbelctl and (not args.case or args.case == "names-roundtrip"):
        problems = names_roundtrip(args)
        print(f"names-roundtrip: {'ok' if not problems else 'MISMATCH'}")
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    for name, build in MIDI_CASES.items():
        if args.case and name != args.case:
            continue
        problems = run_midi_case(name, build, args)
        print(f"{name}: {'ok' if not problems else 'MISMATCH'}")
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    for name, build in CASES.items():
        if args.case and name != args.case:
            continue
        problems = run_case(name, build, args, tolerance)
        print(f"{name}: {'ok' if not problems else 'MISMATCH'}")
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
