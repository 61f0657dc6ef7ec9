#!/usr/bin/env python3
"""The MIDI conversion modules, end to end through the plug-in.

Each case is a small layout: the host device feeds one module and takes its
outputs back. Modules that make MIDI run on the MIDI-effect flavour (their
value inputs come from the input WAV, their MIDI from --midi-out); modules
with audio outputs run on the instrument flavour (the host's MIDI is the
device's output 0, the module's audio outputs come back as the output WAV),
or on the MIDI-effect flavour when they also take audio or pass MIDI on.
The expected events and samples are computed here from the modules'
published rules, block by block, with numpy (single precision where the
rules say so), without the project's code: events are compared by frame,
bytes, port and order, samples as 32-bit floats.

  midiconv_reference.py --auhost PATH --bundle PATH --work DIR [--case NAME]
"""

import argparse
import math
import os
import re
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from reference import (auhost_render, midi_message_length, read_midi_list, read_wav,  # noqa: E402
                       write_midi_list, write_wav_float32)

RATE = 44100
BLOCK = 512
F32 = np.float32


def f32(x):
    return float(F32(x))


class Ev:
    def __init__(self, s, d1=0, d2=0, offset=0):
        self.s, self.d1, self.d2, self.offset = s, d1, d2, offset

    @property
    def kind(self):
        return self.s & 0xF0

    @property
    def is_note_on(self):
        return self.kind == 0x90 and self.d2 & 0x7F != 0

    @property
    def is_note_end(self):
        return self.kind == 0x80 or (self.kind == 0x90 and self.d2 & 0x7F == 0)


NOTE_TABLE = [f32(8.175798915643709 * 2.0 ** (n / 12.0)) for n in range(128)]


def note_hz(n, cents=0.0):
    return NOTE_TABLE[n] * f32(F32(2.0) ** (F32(cents) / F32(1200.0)))


# ---------------------------------------------------------------- creators

def budget():
    return max(1, math.ceil(1042.0 / (RATE / BLOCK)))


class Creator:
    """The value-to-MIDI creators, audio variant."""

    def __init__(self, kind, params):
        self.kind = kind
        self.fourteen = kind == "cc" and params.get(0, 0) == 1
        self.auto = params.get(1 if kind == "cc" else 0, 1) == 1
        initial = {"cc": 0, "at": 0, "cp": 0, "pb": -1, "pc": -1}[kind]
        self.memory = [initial] * 128
        self.inputs = {"cc": 2, "at": 2, "cp": 1, "pb": 1, "pc": 1}[kind]

    def propose(self, x):
        """(slot, value, bytes, pair) or None."""
        if self.kind == "cc":
            n = int(max(-1.0, min(128.0, x[0])))
            if self.fourteen:
                w = 16383.0 * x[1] + 0.5
                if not (0 <= n <= 31 and 0.0 <= w < 16384.0):
                    return None
                w = int(w)
                return n, w, [0xB0, n, w >> 7], True
            r = min(127, max(0, n))
            m = min(127, max(0, int(127.0 * x[1] + 0.5)))
            return r, m, [0xB0, r, m], False
        if self.kind == "at":
            k = int(max(-1.0, min(128.0, x[0])))
            m = int(127.0 * x[1] + 0.5)
            if not (0 <= k <= 127 and 0 <= m <= 127):
                return None
            return k, m, [0xA0, k, m], False
        if self.kind == "cp":
            m = int(127.0 * x[0] + 0.5)
            return (0, m, [0xD0, m, 0], False) if 0 <= m <= 127 else None
        if self.kind == "pb":
            b = min(16383, max(0, int(8192.0 * x[0]) + 8192))
            return 0, b, [0xE0, b & 0x7F, b >> 7], False
        p = int(max(-1.0, min(128.0, x[0])))
        return (0, p, [0xC0, p, 0], False) if 0 <= p <= 127 else None

    def block(self, events, audio):
        out, count = [], 0
        limit = budget() + (1 if self.kind == "pb" else 0) if self.kind != "pc" else 1 << 30
        for i in range(BLOCK):
            x = [audio[k][i] for k in range(self.inputs)]
            t = audio[self.inputs][i] if self.inputs < 2 else 0.0
            trigger = 1.0 <= t < 2.0
            p = self.propose(x)
            if p is None:
                continue
            slot, value, data, pair = p
            if not trigger and not (self.auto and value != self.memory[slot]):
                continue
            if count >= limit:
                continue
            if pair:
                s = min(i, BLOCK - 2)
                out.append(Ev(*data, offset=s))
                out.append(Ev(0xB0, data[1] + 32, value & 0x7F, offset=s + 1))
                count += 2
            else:
                out.append(Ev(*data, offset=i))
                count += 1
            self.memory[slot] = value
        return [], {0: out}


class CreatorMulti:
    """CC Creator (Multi), audio variant, with cables on the given inputs."""

    def __init__(self, params, inputs):
        self.inputs, self.memory = inputs, [0] * 128

    def block(self, events, audio):
        out, count = [], 0
        for k, channel in sorted(self.inputs.items()):
            for i in range(BLOCK):
                m = min(127, max(0, int(127.0 * audio[channel][i] + 0.5)))
                if m != self.memory[k] and count < 4 * budget():
                    out.append(Ev(0xB0, k, m, i))
                    self.memory[k] = m
                    count += 1
        out.sort(key=lambda e: e.offset)
        return [], {0: out}


class ExtractorMulti:
    def __init__(self, params):
        self.held = [0.0] * 128

    def block(self, events, audio):
        out = [np.zeros(BLOCK) for _ in range(128)]
        pos = 0
        for e in events + [Ev(0, 0, 0, BLOCK)]:
            for k in range(128):
                out[k][pos:e.offset] = self.held[k]
            pos = e.offset
            if e.offset < BLOCK and e.kind == 0xB0:
                self.held[e.d1 & 0x7F] = (e.d2 & 0x7F) * (1.0 / 127.0)
        return out, {}


# -------------------------------------------------------------- extractors

class Extractor:
    """The MIDI-to-value extractors, audio variant: held values."""

    def __init__(self, kind, params):
        self.kind = kind
        self.fourteen = params.get(0, 0) == 1
        self.outputs = 2 if kind in ("cc", "at") else 1
        self.held = [0.0] * self.outputs
        self.pending = None

    def take(self, e):
        d1, d2 = e.d1 & 0x7F, e.d2 & 0x7F
        k = self.kind
        if k == "cc" and e.kind == 0xB0:
            if not self.fourteen:
                self.held = [d1, d2 * (1.0 / 127.0)]
                return
            if self.pending and d1 == self.pending[0] + 32:
                self.held = [self.pending[0], (self.pending[1] * 128 + d2) * 6.103888176768602e-05]
                self.pending = None
            if d1 <= 31:
                self.pending = (d1, d2)
        elif k == "at" and e.kind == 0xA0:
            self.held = [d1, d2 * 0.007874015748031496]
        elif k == "cp" and e.kind == 0xD0:
            self.held = [d1 * 0.007874015748031496]
        elif k == "pb" and e.kind == 0xE0:
            b = d2 * 128 + d1
            self.held = [0.0 if b in (8191, 8192) else b * 0.00012207776353537203 - 1.0]
        elif k == "pc" and e.kind == 0xC0:
            self.held = [d1]
        elif k == "ch":
            self.held = [e.s & 0x0F]

    def block(self, events, audio):
        out = [np.zeros(BLOCK) for _ in range(self.outputs)]
        pos = 0
        for e in events:
            for k in range(self.outputs):
                out[k][pos:e.offset] = self.held[k]
            pos = e.offset
            self.take(e)
        for k in range(self.outputs):
            out[k][pos:] = self.held[k]
        return out, {}


# ------------------------------------------------------------ note extractor

class NoteExtractor:
    def __init__(self, params):
        self.mode = int(params.get(0, 0))
        self.glide = int(RATE * 0.001 * params.get(1, 1.0))
        self.wheel = params.get(2, 1200.0)
        self.retrig = params.get(3, 0) == 1
        self.smooth = params.get(4, 1) == 1
        self.ramp = int(RATE * 0.006)
        self.freq, self.target, self.fstep, self.frising = f32(7.943), 0.0, 0.0, False
        self.amp, self.atarget, self.astep, self.arising = 0.0, 0.0, 0.0, False
        self.wheel_factor = 1.0
        self.current = self.no_note()
        self.held = {}
        self.newest = []
        self.gate, self.trigger = 0.0, 0.0

    def no_note(self):
        return -1 if self.mode == 2 else 129

    def retarget(self):
        k = self.current
        self.target = note_hz(k, self.held.get(k, 0.0))
        self.frising = self.target > self.freq
        if self.glide > 0:
            self.fstep = (self.target - self.freq) / float(F32(self.glide))
        else:
            self.freq, self.fstep = self.target, 0.0

    def make_current(self, n, retrigger, velocity):
        self.current = n
        if self.gate == 0.0 or retrigger:
            self.trigger = 1.0
        self.gate = 1.0
        self.atarget = f32(F32(velocity) * F32(1.0 / 127.0))
        if self.smooth:
            self.astep = (self.atarget - self.amp) / self.ramp
            self.arising = self.atarget > self.amp
        else:
            self.amp, self.astep = self.atarget, 0.0
        self.retarget()

    def note_on(self, n, velocity):
        self.held[n] = 0.0
        none = not 0 <= self.current <= 127
        if self.mode == 0:
            return self.make_current(n, True, velocity)
        if self.mode == 1 and (none or n < self.current):
            return self.make_current(n, self.retrig, velocity)
        if self.mode == 2 and (none or n > self.current):
            return self.make_current(n, self.retrig, velocity)
        if self.mode == 3:
            self.newest.append(n)
            return self.make_current(n, self.retrig, velocity)
        if self.gate == 0.0:
            self.trigger = 1.0

    def note_end(self, n):
        self.held.pop(n, None)
        if self.mode == 0:
            self.gate = 0.0
            return
        nxt = None
        if self.mode == 1 and self.held:
            nxt = min(self.held)
        elif self.mode == 2 and self.held:
            nxt = max(self.held)
        elif self.mode == 3:
            if n in self.newest:
                self.newest.remove(n)
            if self.newest:
                nxt = self.newest[-1]
        if nxt is None:
            self.gate, self.current = 0.0, self.no_note()
            return
        self.current = nxt
        self.retarget()

    def take(self, e):
        self.trigger = 0.0
        if e.kind == 0xB0 and e.d1 in (120, 123):
            self.gate, self.current = 0.0, self.no_note()
        elif e.kind == 0xE0:
            bend = F32((e.d2 & 0x7F) * 128 + (e.d1 & 0x7F) - 8192) / F32(8192.0)
            self.wheel_factor = f32(F32(2.0) ** (bend * F32(self.wheel) / F32(1200.0)))
        elif e.is_note_on:
            self.note_on(e.d1 & 0x7F, e.d2 & 0x7F)
        elif e.is_note_end:
            self.note_end(e.d1 & 0x7F)

    def advance(self, out, start, n):
        for i in range(start, start + n):
            if self.astep != 0.0:
                self.amp += self.astep
                if (self.amp >= self.atarget) if self.arising else (self.amp <= self.atarget):
                    self.amp, self.astep = self.atarget, 0.0
            if self.fstep != 0.0:
                self.freq += self.fstep
                if (self.freq >= self.target) if self.frising else (self.freq <= self.target):
                    self.freq, self.fstep = self.target, 0.0
            out[0][i] = self.freq * self.wheel_factor
            out[1][i] = self.amp
            out[2][i] = self.gate
            out[3][i] = self.trigger if i == start else 0.0
        self.trigger = 0.0

    def block(self, events, audio):
        out = [np.zeros(BLOCK) for _ in range(4)]
        pos = 0
        for e in events:
            if e.offset > pos:
                self.advance(out, pos, e.offset - pos)
                pos = e.offset
            self.take(e)
        self.advance(out, pos, BLOCK - pos)
        return out, {}


# ------------------------------------------------------- transposers, scaler

class Transpose:
    def __init__(self, params, basic=False):
        self.basic = basic
        if basic:
            self.note_wrap, self.vel_wrap = params.get(0, 1) == 1, params.get(1, 0) == 1
        else:
            self.semis, self.detune = int(params.get(0, 0)), params.get(1, 0.0)
            self.note_wrap, self.vel = params.get(2, 1) == 1, int(params.get(3, 0))
            self.vel_wrap = params.get(4, 0) == 1
        self.map = {}  # key -> targets of its strikes not ended yet, latest last; None: dropped

    def amounts(self, offset, audio):
        if not self.basic:
            return self.semis, self.detune, self.vel
        a = [audio[k][offset] if k < len(audio) else 0.0 for k in range(3)]
        return (int(max(-127.0, min(127.0, a[0]))), f32(max(-50.0, min(50.0, a[1]))),
                int(max(-127.0, min(127.0, a[2]))))

    def target(self, note, amounts):
        t = f32(F32(amounts[1]) + F32(0.0))
        k = note
        if t > 50.0:
            k, t = k + 1, f32(F32(t) - F32(100.0))
        elif t < -50.0:
            k, t = k - 1, f32(F32(t) + F32(100.0))
        n = k + amounts[0]
        if self.note_wrap:
            n = n - 128 if n >= 128 else n + 128 if n < 0 else n
        return n if 0 <= n <= 127 else None

    def velocity(self, v, shift):
        w = v + shift
        if self.vel_wrap:
            w = w - 128 if w >= 128 else w + 128 if w < 0 else w
        else:
            w = min(127, max(1, w))
        return w if 1 <= w <= 127 else v

    def block(self, events, audio):
        out = []
        for e in events:
            key = (e.s & 0x0F, e.d1 & 0x7F)
            if e.is_note_on:
                a = self.amounts(e.offset, audio)
                n = self.target(key[1], a)
                self.map.setdefault(key, []).append(n)
                if n is None:
                    continue
                out.append(Ev(e.s, n, self.velocity(e.d2 & 0x7F, a[2]), e.offset))
            elif e.is_note_end:
                if self.map.get(key):
                    n = self.map[key].pop()
                else:
                    n = self.target(key[1], self.amounts(e.offset, audio))
                if n is not None:
                    out.append(Ev(e.s, n, e.d2, e.offset))
            else:
                out.append(e)
        return [], {0: out}


class VelocityScaler:
    def __init__(self, params):
        a, b = int(params.get(0, 0)), int(params.get(1, 127))
        self.low, self.span = min(a, b), F32(abs(a - b))
        self.att = params.get(2, 1.0)
        self.suppressed = {}  # key -> strikes dropped and not ended yet

    def block(self, events, audio):
        out = []
        for e in events:
            if e.is_note_on:
                scaled = F32(self.low) + F32(e.d2 & 0x7F) * F32(1.0 / 127.0) * self.span
                v = min(127, int(float(scaled) * self.att))
                if v <= 0:
                    key = (e.s & 0x0F, e.d1 & 0x7F)
                    self.suppressed[key] = self.suppressed.get(key, 0) + 1
                    continue
                out.append(Ev(e.s, e.d1, v, e.offset))
            elif e.is_note_end and self.suppressed.get((e.s & 0x0F, e.d1 & 0x7F), 0) > 0:
                self.suppressed[(e.s & 0x0F, e.d1 & 0x7F)] -= 1
            else:
                out.append(e)
        return [], {0: out}


class ToValue:
    def __init__(self, params):
        self.cc, self.notes, self.channel = int(params.get(0, 0)), params.get(1, 0) == 1, int(params.get(2, 0))
        self.k = math.exp(-4.605170185988091 / (params.get(3, 500.0) * RATE / 1000.0))
        self.target, self.y = 0.0, 0.0

    def block(self, events, audio):
        out = np.zeros(BLOCK)
        pos = 0

        def fill(a, b):
            for i in range(a, b):
                self.y = self.target * (1.0 - self.k) + self.k * self.y
                out[i] = self.y
        for e in events:
            if e.s & 0x0F != self.channel:
                continue
            if self.notes and e.is_note_on:
                v = f32(F32(e.d1 & 0x7F) * F32(1.0 / 127.0))
            elif not self.notes and e.kind == 0xB0 and e.d1 == self.cc:
                v = f32(F32(e.d2 & 0x7F) * F32(1.0 / 127.0))
            else:
                continue
            fill(pos, e.offset)
            pos = e.offset
            self.target = v
        fill(pos, BLOCK)
        if abs(self.y) < 1e-10:
            self.y = 0.0
        return [out], {}


# ------------------------------------------------------------------ watchers

class Watcher:
    def __init__(self, kind, params):
        self.kind = kind
        self.voices = {}
        self.running, self.delta, self.waiting = 0, 0, True

    def block(self, events, audio):
        out = np.zeros(BLOCK)
        if self.kind == "activity":
            for e in events:
                out[e.offset] = 1.0
            return [out], {1: list(events)}
        if self.kind == "closer":
            return self.close(events, audio)
        value = 0.0 if self.kind == "delta" else float(sum(len(v) for v in self.voices.values()))
        if self.kind == "delta":
            value = float(self.delta)
        pos = 0
        for e in events:
            out[pos:e.offset] = value
            if self.kind == "delta":
                if not self.waiting:
                    self.running += e.offset - pos
            pos = e.offset
            if self.kind == "counter":
                ch = self.voices.setdefault(e.s & 0x0F, set())
                if e.is_note_on:
                    ch.add(e.d1 & 0x7F)
                elif e.is_note_end:
                    ch.discard(e.d1 & 0x7F)
                elif e.kind == 0xB0 and e.d1 in (120, 123):
                    ch.clear()
                value = float(sum(len(v) for v in self.voices.values()))
            elif e.s < 0xF0:
                if self.waiting:
                    self.waiting = False
                else:
                    self.delta, self.running = self.running, 0
                    value = float(self.delta)
        out[pos:] = value
        if self.kind == "delta" and not self.waiting:
            self.running += BLOCK - pos
        return [out], {1: list(events)}

    def close(self, events, audio):
        """Note closer: the trigger is audio input 0."""
        out = list(events)
        fed = 0
        for i in range(BLOCK):
            if not 1.0 <= audio[0][i] < 2.0:
                continue
            while fed < len(events) and events[fed].offset <= i:
                self.feed(events[fed])
                fed += 1
            for ch in range(16):
                for note in sorted(self.voices.get(ch, ())):
                    out.append(Ev(0x90 | ch, note, 0, i))
                self.voices[ch] = set()
        for e in events[fed:]:
            self.feed(e)
        out.sort(key=lambda e: e.offset)
        return [], {0: out}

    def feed(self, e):
        ch = self.voices.setdefault(e.s & 0x0F, set())
        if e.is_note_on:
            ch.add(e.d1 & 0x7F)
        elif e.is_note_end:
            ch.discard(e.d1 & 0x7F)


# ---------------------------------------------------------- parameter modules
# The value a module's parameter holds after each block; the layout links it
# to a Constant of user range 0..1, whose output shows it from the next block.

class ParamModel:
    scale = 1.0  # the linked parameter's range, mapped onto 0..1

    def __init__(self, params, linked):
        self.p, self.linked, self.value = params, linked, 0.0

    def block(self, events, audio):
        out = np.full(BLOCK, self.value / self.scale)
        self.decode(events, audio)
        return [out], {0: list(events)}


class CCToParams(ParamModel):
    def __init__(self, params, linked, types):
        super().__init__(params, linked)
        self.types, self.assume1 = types, params.get(2048, 0) == 1

    def decode(self, events, audio):
        for k, e in enumerate(events):
            if e.kind != 0xB0:
                continue
            n, v = e.d1 & 0x7F, e.d2 & 0x7F
            slot = n if self.assume1 else (e.s & 0x0F) * 128 + n
            if slot != self.linked:
                continue
            t = self.types.get(slot, 0)
            nxt = events[k + 1] if k + 1 < len(events) else None
            if t == 0:
                self.value = f32(F32(v) * F32(1.0 / 127.0))
            elif t in (1, 2, 3):
                steps = {1: v if v <= 63 else -(128 - v), 2: -(64 - v) if v <= 64 else v - 64,
                         3: v if v <= 64 else -(v - 64)}[t]
                if steps > 0 and self.value < 1.0:
                    self.value = min(1.0, self.value + steps * 0.01)
                elif steps < 0 and self.value > 0.0:
                    self.value = max(0.0, self.value + steps * 0.01)
            elif t == 4 and nxt is not None and nxt.kind == 0xB0 and nxt.d1 & 0x7F == n + 32:
                self.value = (v * 128 + (nxt.d2 & 0x7F)) * 6.103888176768602e-05


class NumberToParams(ParamModel):
    def __init__(self, params, linked, high, low):
        super().__init__(params, linked)
        self.high, self.low, self.h, self.l, self.current = high, low, 0, 0, None
        self.seven = params.get(16384, 0) == 1

    def decode(self, events, audio):
        k = 0
        while k < len(events):
            e = events[k]
            nxt = events[k + 1] if k + 1 < len(events) else None
            k += 1
            if e.kind != 0xB0:
                continue
            n, v = e.d1 & 0x7F, e.d2 & 0x7F
            if n in (self.high, self.low):
                partner = self.low if n == self.high else self.high
                if n == self.high:
                    self.h = v
                else:
                    self.l = v
                if nxt is not None and nxt.kind == 0xB0 and nxt.d1 & 0x7F == partner:
                    if partner == self.high:
                        self.h = nxt.d2 & 0x7F
                    else:
                        self.l = nxt.d2 & 0x7F
                    k += 1
                self.current = self.h * 128 + self.l
                if self.current == 16383:  # the null number selects nothing
                    self.current = None
            elif n == 6:
                entry = v * 129 if self.seven else v * 128
                if nxt is not None and nxt.kind == 0xB0 and nxt.d1 & 0x7F == 38:
                    entry = v * 128 + (nxt.d2 & 0x7F)
                    k += 1
                if self.current == self.linked:
                    self.value = entry * 6.103888176768602e-05
            elif n in (96, 97) and self.current == self.linked and v > 0:
                # The linked Constant steps by v of its own steps (0.01).
                if n == 96 and self.value < 1.0:
                    self.value = min(1.0, self.value + v * 0.01)
                elif n == 97 and self.value > 0.0:
                    self.value = max(0.0, self.value - v * 0.01)


class NoteToParams(ParamModel):
    def __init__(self, params, linked, velocity):
        super().__init__(params, linked)
        self.velocity, self.reset = velocity, params.get(0, 0) == 1

    def decode(self, events, audio):
        for e in events:
            if self.velocity and e.kind in (0x80, 0x90):
                v = e.d2 & 0x7F if e.kind == 0x90 else 0
            elif not self.velocity and e.kind == 0xA0:
                v = e.d2 & 0x7F
            else:
                continue
            if (e.d1 & 0x7F) + 1 != self.linked:
                continue
            if v > 0:
                self.value = f32(F32(v) * F32(1.0 / 127.0))
            elif self.reset:
                self.value = 0.0


class ValueToParam(ParamModel):
    def __init__(self, params, linked, kind):
        super().__init__(params, linked)
        self.kind = kind
        self.scale = 1.0 if kind == "note" else 127.0
        self.reset = params.get(0, 0) == 1

    def decode(self, events, audio):
        for e in events:
            if self.kind == "note":
                if e.is_note_on:
                    self.value = f32(F32(e.d1 & 0x7F) * F32(1.0 / 127.0))
                elif e.is_note_end and self.reset:
                    self.value = 0.0
            elif e.kind == self.kind:
                self.value = float(e.d1 & 0x7F)


class ValueList(ParamModel):
    def __init__(self, params, linked, values):
        super().__init__(params, linked)
        self.values, self.index = values, 0

    def emit(self, x):
        self.value = min(1.0, max(0.0, x))

    def decode(self, events, audio):
        triggers = [i for i in range(BLOCK) if audio[0][i] == 1.0]
        if not events:
            if triggers:
                self.index = 0
                if self.values:
                    self.emit(self.values[0])
            return
        for e in events:
            while triggers and triggers[0] <= e.offset:
                triggers.pop(0)
                self.index = 0
                if self.values:
                    self.emit(self.values[0])
            if e.is_note_on:
                if not self.values:
                    self.emit(0.0)
                    continue
                self.index = (self.index + 1) % len(self.values)
                self.emit(self.values[self.index])
        if triggers:
            self.index = 0
            if self.values:
                self.emit(self.values[0])


# ---------------------------------------------------------------- MIDI Echo

class Echo:
    """Mono mode on, notes one after another (each released before the next)."""
    DURATIONS = [2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 0.125, 1.0 / 12.0, 1.0 / 16.0, 1.0 / 24.0,
                 4.0, 1.0 / 6.0]

    def __init__(self, params, tempo, basic):
        self.basic = basic
        self.d = self.DURATIONS[int(params.get(0, 2))]
        self.swing, self.decay = params.get(1, 0.0), F32(params.get(2, 0.3))
        self.tempo, self.time = tempo, 0
        self.voice = None

    def samples(self, quarters):
        return quarters * RATE * 60.0 / self.tempo

    def block(self, events, audio):
        out = []
        for e in events:
            if self.basic:
                a = audio[0][e.offset]
                self.d = a if 0 < a < math.inf else 1.0
                self.d = max(self.d, self.tempo / (60.0 * RATE))  # at least one sample
            self.run(e.offset, out)
            if e.is_note_on:
                self.voice = {"note": e.d1, "level": F32(e.d2 & 0x7F) / F32(127.0), "on": self.time + e.offset,
                              "held": True}
                out.append(Ev(e.s, e.d1, e.d2, e.offset))
            elif e.is_note_end:
                out.append(Ev(0x80 | (e.s & 0x0F), e.d1, 0, e.offset))
                v = self.voice
                length = (self.time + e.offset - v["on"]) * self.tempo / 60.0 / RATE
                d, sw = self.d, self.swing * 0.5 * self.d
                rest = d - length
                if length <= d:
                    waits = [length, rest - sw, length, rest + sw] if sw <= rest else [length - sw, rest, length,
                                                                                          rest + sw]
                    first = rest + sw
                else:
                    waits, first = [d - sw, 0.0, d + sw, 0.0], 0.0
                v.update(held=False, waits=waits, pos=0, due=e.offset + self.samples(first))
            else:
                out.append(e)
        self.run(BLOCK, out)
        self.time += BLOCK
        v = self.voice
        if v and not v["held"]:
            v["due"] -= BLOCK
        return [], {0: out}

    def run(self, end, out):
        v = self.voice
        if not v or v["held"]:
            return
        while v["due"] < end:
            on = v["pos"] % 2 == 0
            at = int(math.floor(v["due"]))
            if on:
                v["level"] = F32(v["level"] - self.decay)
                if v["level"] < 0:
                    self.voice = None
                    return
                out.append(Ev(0x90, v["note"], int(float(v["level"]) * 127.0 + 0.5), at))
            else:
                out.append(Ev(0x80, v["note"], 0, at))
            v["due"] += self.samples(v["waits"][v["pos"]])
            v["pos"] = (v["pos"] + 1) % 4


# ------------------------------------------------------------ note creators

def note_of(f):
    if not f > 0 or not math.isfinite(f):
        return None
    n = int(round(math.floor(math.log(f * 0.14545454545454545) * 17.312340490667548 - 2.5)))
    return n if 0 <= n <= 127 else None


def velocity_of(a):
    return 127 if a >= 1.0 else max(0, int(a * 127.0 + 0.5))


class NoteCreator:
    """Note Creator with host channel 0 as the frequency and channel 1 as both
    the amplitude and the gate; the trigger has no cable."""

    def __init__(self, params):
        self.microtonal = params.get(0, 0) == 1
        self.gate, self.note = False, None

    def block(self, events, audio):
        out = []
        for i in range(BLOCK):
            f, a = audio[0][i], audio[1][i]
            if self.gate:
                if a == 0.0:
                    out.append(Ev(0x90, self.note, 0, i))
                    self.gate = False
            elif a == 1.0 and f > 0 and note_of(f) is not None:
                self.note = note_of(f)
                out.append(Ev(0x90, self.note, velocity_of(a), i))
                self.gate = True
        return [], {0: out}


class NoteCreator2:
    def __init__(self, params):
        pass

    def block(self, events, audio):
        out = []
        for i in range(BLOCK):
            # Host channel 0 is the frequency, channel 1 both the amplitude
            # and the note-on trigger; the note-off trigger has no cable.
            on, off = audio[1][i] == 1.0, False
            n = note_of(audio[0][i]) if on or off else None
            if n is not None:
                out.append(Ev(0x90, n, velocity_of(audio[1][i]) if on else 0, i))
        return [], {0: out}


class NoteExtractor2:
    def __init__(self, params):
        self.f, self.a = 0.0, 0.0

    def block(self, events, audio):
        out = [np.zeros(BLOCK) for _ in range(4)]
        pos, on, off = 0, 0.0, 0.0
        for e in events + [Ev(0, 0, 0, BLOCK)]:
            if e.offset > pos:
                out[0][pos:e.offset], out[1][pos:e.offset] = self.f, self.a
                out[2][pos], out[3][pos] = on, off
                on = off = 0.0
                pos = e.offset
            if e.offset >= BLOCK or e.kind not in (0x80, 0x90):
                continue
            self.f = NOTE_TABLE[e.d1 & 0x7F]
            self.a = 0.0 if e.kind == 0x80 else (e.d2 & 0x7F) / 127.0
            if self.a != 0.0:
                on = 1.0
            else:
                off = 1.0
        return out, {}


# ---------------------------------------------------------------- the cases

MODELS = {
    "MIDICCCreator": lambda p: Creator("cc", p),
    "MIDIAftertouchCreator": lambda p: Creator("at", p),
    "MIDIChannelPressureCreator": lambda p: Creator("cp", p),
    "MIDIPitchbendCreator": lambda p: Creator("pb", p),
    "MIDIProgramChangeCreator": lambda p: Creator("pc", p),
    "MIDICCExtractor": lambda p: Extractor("cc", p),
    "MIDIAftertouchExtractor": lambda p: Extractor("at", p),
    "MIDIChannelPressureExtractor": lambda p: Extractor("cp", p),
    "MIDIPitchbendExtractor": lambda p: Extractor("pb", p),
    "MIDIProgramChangeExtractor": lambda p: Extractor("pc", p),
    "MIDIChannelExtractor": lambda p: Extractor("ch", p),
    "MIDINoteExtractor": NoteExtractor,
    "MIDITranspose": Transpose,
    "BasicMIDINoteTranspose": lambda p: Transpose(p, basic=True),
    "MidiVelocityScaler": VelocityScaler,
    "MIDIToValue": ToValue,
    "MIDIVoiceCounter": lambda p: Watcher("counter", p),
    "MIDITimeDelta": lambda p: Watcher("delta", p),
    "MIDIActivity": lambda p: Watcher("activity", p),
    "MIDINoteCloser": lambda p: Watcher("closer", p),
    "MIDINoteCreator2": NoteCreator2,
    "MIDINoteCreator": NoteCreator,
    "MIDINoteExtractor2": NoteExtractor2,
    "MIDICCExtractorMulti": ExtractorMulti,
}


def model_for(case):
    extra = case["extra"]
    t = case["type"].rstrip("1") if case["type"].endswith("Params1") or case["type"].endswith("Param1") \
        or case["type"].endswith("List1") else case["type"]
    p, linked = case["params"], extra.get("linked")
    if t == "MIDICCToParams":
        return CCToParams(p, linked, extra.get("types", {}))
    if t in ("MIDIRPNToParams", "MIDINRPNToParams"):
        return NumberToParams(p, linked, *((101, 100) if t == "MIDIRPNToParams" else (99, 98)))
    if t in ("MIDIAftertouchToParams", "MIDINoteVelocityToParams"):
        return NoteToParams(p, linked, t == "MIDINoteVelocityToParams")
    if t == "MIDICPToParam":
        return ValueToParam(p, linked, 0xD0)
    if t == "MIDIPCToParam":
        return ValueToParam(p, linked, 0xC0)
    if t == "MIDINoteNumberToParam":
        return ValueToParam(p, linked, "note")
    if t == "MIDINoteOnToValueList":
        return ValueList(p, linked, extra["values"])
    if t == "MIDICCCreatorMulti":
        return CreatorMulti(p, {m: h for h, m in extra["audio_links"]})
    if t in ("MIDIEcho", "MIDIEcho.basic"):
        return Echo(p, extra.get("tempo", 120.0), t == "MIDIEcho.basic")
    return MODELS[t](p)


def C(name, type_suffix, events=(), params=None, flavour="midi-effect", audio_in=0, midi_in=True,
      audio_out=(), midi_out=None, audio=None, frames=4 * BLOCK, midi_at=None, extra=None):
    """midi_at: the module's MIDI input among its inputs (after all its audio inputs)."""
    return {"midi_at": audio_in if midi_at is None else midi_at, "extra": extra or {}, "name": name, "type": type_suffix, "events": list(events), "params": params or {}, "flavour": flavour,
            "audio_in": audio_in, "midi_in": midi_in, "audio_out": list(audio_out), "midi_out": midi_out or {},
            "audio": audio or (lambda f: (0.0, 0.0)), "frames": frames}


def creator(name, type_suffix, audio, params=None, audio_in=2):
    return C(name, type_suffix, params=params, audio_in=audio_in, midi_in=False, midi_out={0: 0}, audio=audio)


def extractor(name, type_suffix, events, outputs=1, params=None):
    return C(name, type_suffix, events, params, flavour="instrument", audio_out=range(outputs))


NOTES = [(0, [0x90, 60, 100]), (10, [0x91, 64, 90]), (300, [0x80, 60, 0]), (301, [0x81, 64, 0]),
         (400, [0xB2, 7, 100]), (401, [0xC3, 5]), (402, [0xD4, 12]), (403, [0xE5, 0, 64]), (404, [0xA6, 60, 40]),
         (500, [0xF8]), (511, [0xB0, 1, 64]), (512, [0xB0, 33, 3]), (513, [0x90, 120, 127]),
         (767, [0x9F, 127, 1]), (800, [0xB0, 123, 0]), (900, [0x80, 120, 0]), (1100, [0xE0, 127, 127]),
         (1200, [0xA1, 61, 127]), (1300, [0xD2, 127]), (1301, [0xC9, 127])]
VOICE = [(5, [0x90, 60, 100]), (40, [0x90, 64, 80]), (200, [0x80, 60, 0]), (300, [0x90, 67, 127]),
         (301, [0x90, 55, 60]), (600, [0xE0, 127, 127]), (650, [0x80, 67, 0]), (700, [0x80, 64, 0]),
         (800, [0xE0, 0, 64]), (900, [0x80, 55, 0]), (1000, [0x90, 72, 30]), (1010, [0xB0, 120, 0]),
         (1200, [0x90, 40, 100]), (1210, [0xB0, 123, 0]), (1300, [0x90, 41, 100]), (1400, [0x80, 41, 0]),
         (1500, [0x80, 40, 0])]


CCS_P = [(3, [0xB0, 7, 5]), (100, [0xB1, 7, 100]), (520, [0xB0, 7, 127]), (521, [0xB0, 7, 64]),
         (530, [0xB4, 7, 65]), (1030, [0xB0, 1, 64]), (1031, [0xB0, 33, 0]), (1100, [0xB0, 7, 3]),
         (1600, [0xB0, 1, 127]), (1601, [0xB0, 33, 127]), (1700, [0xB0, 7, 70])]
RPNS = [(5, [0xB0, 101, 0]), (6, [0xB0, 100, 1]), (7, [0xB0, 6, 64]), (8, [0xB0, 38, 0]), (600, [0xB0, 99, 0]),
        (601, [0xB0, 98, 1]), (602, [0xB0, 6, 127]), (1100, [0xB0, 101, 1]), (1101, [0xB0, 6, 2]),
        (1600, [0xB0, 99, 1]), (1601, [0xB0, 6, 3]), (1700, [0xB0, 101, 0]), (1701, [0xB0, 96, 5]),
        (1702, [0xB0, 99, 0]), (1703, [0xB0, 97, 2]), (1900, [0xB0, 97, 127])]
ECHO_NOTES = [(100, [0x90, 60, 127]), (5000, [0x80, 60, 0]), (3000, [0xB0, 7, 7]),
              (130000, [0x91, 64, 100]), (160000, [0x81, 64, 0])]


def ramp(f):
    return ((f % 700) / 699.0, 1.0 if f % 97 == 0 else 0.0)


CASES = [
    creator("cc_creator", "MIDICCCreator", lambda f: (7.0 + (f // 1024) * 120, (f % 600) / 599.0)),
    creator("cc_creator_14bit", "MIDICCCreator", lambda f: (5.0, (f // 100) / 20.0 - 0.2), {0: 1}),
    creator("cc_creator_14bit_block_end", "MIDICCCreator",
            lambda f: (3.0, 0.5 if f % BLOCK == BLOCK - 1 else 0.25), {0: 1, 1: 1}),
    creator("aftertouch_creator", "MIDIAftertouchCreator", lambda f: (float(f // 300) * 50 - 10, (f % 50) / 49.0)),
    creator("channel_pressure_creator", "MIDIChannelPressureCreator", ramp),
    creator("channel_pressure_creator_triggers", "MIDIChannelPressureCreator", ramp, {0: 0}),
    creator("pitchbend_creator", "MIDIPitchbendCreator", lambda f: (math.sin(f / 50.0) * 1.2, 0.0)),
    creator("program_change_creator", "MIDIProgramChangeCreator", lambda f: (f / 7.0 - 10.0, 0.0)),
    extractor("cc_extractor", "MIDICCExtractor", NOTES, 2),
    extractor("cc_extractor_14bit", "MIDICCExtractor", NOTES, 2, {0: 1}),
    extractor("aftertouch_extractor", "MIDIAftertouchExtractor", NOTES, 2),
    extractor("channel_pressure_extractor", "MIDIChannelPressureExtractor", NOTES),
    extractor("pitchbend_extractor", "MIDIPitchbendExtractor", NOTES),
    extractor("program_change_extractor", "MIDIProgramChangeExtractor", NOTES),
    extractor("channel_extractor", "MIDIChannelExtractor", NOTES),
    extractor("note_extractor_steal", "MIDINoteExtractor", VOICE, 4),
    extractor("note_extractor_lowest", "MIDINoteExtractor", VOICE, 4, {0: 1, 1: 5.0}),
    extractor("note_extractor_highest", "MIDINoteExtractor", VOICE, 4, {0: 2, 1: 0.0, 3: 1, 4: 0}),
    extractor("note_extractor_newest", "MIDINoteExtractor", VOICE, 4, {0: 3, 2: 200.0}),
    C("midi_to_value", "MIDIToValue", [(0, [0xB0, 0, 127])], flavour="instrument", audio_out=[0],
      frames=44 * BLOCK),
    extractor("midi_to_value_notes", "MIDIToValue", VOICE, 1, {1: 1, 3: 20.0}),
    C("transpose", "MIDITranspose", NOTES + VOICE, {0: 12, 3: -20}, midi_out={0: 0}),
    C("transpose_no_wrap", "MIDITranspose", NOTES + VOICE, {0: 10, 2: 0, 3: 40, 4: 1}, midi_out={0: 0}),
    C("basic_note_transpose", "BasicMIDINoteTranspose", NOTES + VOICE, audio_in=2, midi_out={0: 0},
      audio=lambda f: ((f // 256) * 3.7 - 9.0, 0.0), midi_at=3),
    C("velocity_scaler", "MidiVelocityScaler", NOTES + VOICE, {0: 100, 1: 20, 2: 1.3}, midi_out={0: 0}),
    C("voice_counter", "MIDIVoiceCounter", NOTES + VOICE, audio_out=[0], midi_out={1: 0}),
    C("time_delta", "MIDITimeDelta", NOTES, audio_out=[0], midi_out={1: 0}),
    C("activity", "MIDIActivity", NOTES, audio_out=[0], midi_out={1: 0}),
    C("note_closer", "MIDINoteCloser", NOTES + VOICE, audio_in=1, midi_out={0: 0},
      audio=lambda f: (1.0 if f in (20, 302, 515, 1205) else 0.0, 0.0)),
    C("note_creator2", "MIDINoteCreator2", audio_in=2, midi_in=False, midi_out={0: 0}, midi_at=4,
      audio=lambda f: (55.0 * 2 ** ((f // 200) / 5.0), 1.0 if f % 37 == 0 else 0.0),
      extra={"audio_links": [(0, 0), (1, 1), (1, 2)]}),
    extractor("note_extractor2", "MIDINoteExtractor2", VOICE, 4),
    C("note_creator", "MIDINoteCreator", audio_in=2, midi_in=False, midi_out={0: 0}, midi_at=4,
      audio=lambda f: (30.0 * 2 ** ((f // 90) / 7.0), 1.0 if (f // 130) % 3 else (0.5 if f % 2 else 0.0)),
      extra={"audio_links": [(0, 0), (1, 1), (1, 2)]}),
    C("cc_creator_multi", "MIDICCCreatorMulti", audio_in=2, midi_in=False, midi_out={0: 0},
      audio=lambda f: ((f % 300) / 150.0 - 0.5, 0.5 + 0.5 * math.sin(f / 40.0)),
      extra={"audio_links": [(0, 3), (1, 9)]}),
    C("cc_extractor_multi", "MIDICCExtractorMulti", NOTES + CCS_P, flavour="instrument", audio_out=[7, 1]),
    C("cc_to_params", "MIDICCToParams", CCS_P, flavour="instrument", audio_out=[0], extra={"linked": 7}),
    C("cc_to_params_channel_1", "MIDICCToParams", CCS_P, {2048: 1}, flavour="instrument", audio_out=[0],
      extra={"linked": 7}),
    C("cc_to_params_relative", "MIDICCToParams", CCS_P, flavour="instrument", audio_out=[0],
      extra={"linked": 7, "types": {7: 1}}),
    C("cc_to_params_binary_offset", "MIDICCToParams", CCS_P, flavour="instrument", audio_out=[0],
      extra={"linked": 7, "types": {7: 2}}),
    C("cc_to_params_14bit", "MIDICCToParams", CCS_P, flavour="instrument", audio_out=[0],
      extra={"linked": 1, "types": {1: 4}}),
    C("cc_to_params_passthrough", "MIDICCToParams1", CCS_P, audio_out=[0], midi_out={0: 0}, extra={"linked": 7}),
    C("rpn_to_params", "MIDIRPNToParams", RPNS, flavour="instrument", audio_out=[0], extra={"linked": 1}),
    C("rpn_to_params_7bit", "MIDIRPNToParams", RPNS, {16384: 1}, flavour="instrument", audio_out=[0],
      extra={"linked": 129}),
    C("nrpn_to_params", "MIDINRPNToParams", RPNS, flavour="instrument", audio_out=[0], extra={"linked": 1}),
    C("aftertouch_to_params", "MIDIAftertouchToParams", NOTES, {0: 1}, flavour="instrument", audio_out=[0],
      extra={"linked": 61}),
    C("velocity_to_params", "MIDINoteVelocityToParams", NOTES + VOICE, flavour="instrument", audio_out=[0],
      extra={"linked": 61}),
    C("channel_pressure_to_param", "MIDICPToParam", NOTES, flavour="instrument", audio_out=[0], extra={"linked": 0}),
    C("program_change_to_param", "MIDIPCToParam", NOTES, flavour="instrument", audio_out=[0], extra={"linked": 0}),
    C("note_number_to_param", "MIDINoteNumberToParam1", NOTES + VOICE, {0: 1}, audio_out=[0], midi_out={0: 0},
      extra={"linked": 1}),
    C("note_on_to_value_list", "MIDINoteOnToValueList", NOTES + VOICE, {1: "0.1;0.2;0.3;0.4"}, audio_in=0,
      audio_out=[0], extra={"linked": 0, "values": [0.1, 0.2, 0.3, 0.4], "audio_links": [(0, 1)]},
      audio=lambda f: (1.0 if f in (12, 300, 530, 1400) else 0.0, 0.0), midi_at=0),
    C("echo", "MIDIEcho", ECHO_NOTES, midi_out={0: 0}, frames=400 * BLOCK),
    C("echo_swing_eighths", "MIDIEcho", ECHO_NOTES, {0: 4, 1: 0.5, 2: 0.25}, midi_out={0: 0}, frames=400 * BLOCK),
    C("echo_sync_tempo", "MIDIEcho", ECHO_NOTES, midi_out={0: 0}, frames=400 * BLOCK, extra={"tempo": 90.0}),
    C("echo_basic", "MIDIEcho.basic", ECHO_NOTES, audio_in=1, midi_out={0: 0}, frames=400 * BLOCK,
      audio=lambda f: (0.5, 0.0)),
]


# ------------------------------------------------------------ the expectation

def block_events(case, start):
    return [Ev(b[0], b[1] if len(b) > 1 else 0, b[2] if len(b) > 2 else 0, f - start)
            for f, b in sorted(case["events"], key=lambda x: x[0]) if start <= f < start + BLOCK]


def expected(case):
    model = model_for(case)
    events, channels = [], [[] for _ in case["audio_out"]]
    for start in range(0, case["frames"], BLOCK):
        audio = [[f32(case["audio"](start + i)[k]) for i in range(BLOCK)] for k in range(2)]
        samples, midi = model.block(block_events(case, start), audio)
        for k, output in enumerate(case["audio_out"]):
            channels[k].append(samples[output])
        for output, port in case["midi_out"].items():
            for e in sorted(midi.get(output, []), key=lambda e: e.offset):
                events.append((start + e.offset, [e.s, e.d1, e.d2][:midi_message_length(e.s)], port))
    return events, [np.concatenate(c) for c in channels]


# ------------------------------------------------------------------ running

def layout_text(case):
    extra = case["extra"]
    params = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(case["params"].items()))
    if extra.get("types"):
        params += '\t\t\t<CustomData name="CCTypes">%s</CustomData>\n' % ",".join(
            "%d,%d" % (k, t) for k, t in sorted(extra["types"].items()))
    instrument = case["flavour"] == "instrument"
    audio_links = extra.get("audio_links", [(k, k) for k in range(case["audio_in"])])
    link = '<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>'
    links = [link % ("UID_101", h, "UID_102", m) for h, m in audio_links]
    if case["midi_in"]:
        links.append(link % ("UID_101", 0 if instrument else 2, "UID_102", case["midi_at"]))
    linked = extra.get("linked")
    modules = ('\t\t<Vorbel id="UID_102" type="com.kestro.%s" displayName="M" processingMode="process">\n%s'
               '\t\t</Vorbel>\n' % (case["type"], params))
    top = ""
    if linked is not None:
        # The parameter shows as the output of a Constant of user range 0..1.
        modules += ('\t\t<Vorbel id="UID_103" type="com.kestro.Constant" displayName="C" processingMode="process">\n'
                    '\t\t\t<Parameter id="0">0</Parameter>\n'
                    '\t\t\t<Parameter id="1" userMin="0" userMax="1">0</Parameter>\n\t\t</Vorbel>\n')
        links.append(link % ("UID_103", 0, "UID_101", 0))
        top += ('\t<ParameterLink producerId="UID_102" producerParamId="%d" listenerId="UID_103" '
                'listenerParamId="1"/>\n' % linked)
    else:
        links += [link % ("UID_102", output, "UID_101", k) for k, output in enumerate(case["audio_out"])]
    links += [link % ("UID_102", output, "UID_101", 2 + port) for output, port in sorted(case["midi_out"].items())]
    if "tempo" in extra:
        top += '\t<SyncLink source="UID_101" destination="UID_102"/>\n'
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="MIDI conversion" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '%s\t\t%s\n\t</VorbelGroup>\n%s</BoardLayout>\n' % (modules, "\n\t\t".join(links), top))


def compare_samples(got, want, what):
    want32 = want.astype(np.float32).astype(np.float64)
    tolerance = 1e-6 * np.maximum(1.0, np.abs(want32))
    bad = np.nonzero(np.abs(got - want32) > tolerance)[0]
    if len(bad) == 0:
        return []
    i = bad[0]
    return ["%s: %d samples differ, first at frame %d: got %r, want %r"
            % (what, len(bad), i, got[i], want32[i])]


def run_case(case, args):
    work = os.path.join(args.work, case["name"])
    os.makedirs(work, exist_ok=True)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text(case))
    midi_in = os.path.join(work, "in.txt")
    write_midi_list(midi_in, case["events"])
    frames = case["frames"]
    out_wav, midi_out = os.path.join(work, "out.wav"), os.path.join(work, "out.txt")
    options = ["--frames", str(frames), "--out", out_wav, "--midi", midi_in, "--midi-out", midi_out]
    if "tempo" in case["extra"]:
        options += ["--tempo", str(case["extra"]["tempo"])]
    if case["flavour"] == "instrument":
        options += ["--out-channels", "4"]
    else:
        wav = os.path.join(work, "in.wav")
        write_wav_float32(wav, RATE, [case["audio"](f) for f in range(frames)])
        options += ["--in", wav]
    failed = auhost_render(args, case["flavour"], layout, RATE, BLOCK, options)
    if failed:
        return [failed]
    want_events, want_channels = expected(case)
    problems = []
    if case["midi_out"]:
        got = read_midi_list(midi_out)
        for port in sorted({p for _, _, p in got} | {p for _, _, p in want_events}):
            g = [(f, d) for f, d, p in got if p == port]
            w = [(f, d) for f, d, p in want_events if p == port]
            if g != w:
                problems.append("port %d:\n  got  %s\n  want %s" % (port, g[:40], w[:40]))
    if want_channels:
        _, samples, _, _ = read_wav(out_wav)
        for k, want in enumerate(want_channels):
            problems += compare_samples(samples[:frames, k], want, "channel %d" % k)
    return problems


def check_cc_types_roundtrip(args):
    """"CCTypes" survive a layout round trip; a 14-bit type on a controller
    above 31 (no partner) comes back as absolute 7-bit, so it is not written."""
    work = os.path.join(args.work, "cc_types_roundtrip")
    os.makedirs(work, exist_ok=True)
    case = C("roundtrip", "MIDICCToParams", params={2048: 1}, extra={"types": {5: 1, 130: 4, 100: 4, 2047: 2}})
    source, result = os.path.join(work, "in.vorbel"), os.path.join(work, "out.vorbel")
    with open(source, "w") as f:
        f.write(layout_text(case))
    run = subprocess.run([args.vorbelctl, "roundtrip", source, result], capture_output=True, text=True)
    if run.returncode != 0:
        return ["vorbelctl failed: " + run.stdout + run.stderr]
    with open(result, encoding="latin-1") as f:
        text = f.read()
    want = '<CustomData name="CCTypes">5,1,130,4,2047,2</CustomData>'
    problems = [] if want in text else ["no %s in\n%s" % (want, text)]
    if not re.search(r'<Parameter id="2048"[^>]*>1</Parameter>', text):
        problems.append("Assume Channel 1 was not saved")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--vorbelctl", help="also check the CCTypes round trip with this program")
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args(argv)
    failed = 0
    cases = [c for c in CASES if not args.case or c["name"] == args.case]
    for case in cases:
        problems = run_case(case, args)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (case["name"], case["type"]))
            for p in problems:
                print("  " + p)
        else:
            print("ok   %s" % case["name"])
    if args.vorbelctl and not args.case:
        problems = check_cc_types_roundtrip(args)
        print(("FAIL cc_types_roundtrip\n  " + "\n  ".join(problems)) if problems else "ok   cc_types_roundtrip")
        failed += 1 if problems else 0
    print("%d of %d cases failed" % (failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
