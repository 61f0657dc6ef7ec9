#!/usr/bin/env python3
"""The MIDI filter and remapper modules, end to end through the plug-in.

Each case is a small layout (host device MIDI output -> one module -> device
MIDI inputs 1-4, which auhost's --midi-out shows as ports 0-3), an event list
(a text list, or a standard MIDI file written by csvmidi) and, for modules
with audio inputs, a float WAV whose two channels feed them. The expected
events are computed here, from the modules' published rules, block by block
as the layout runs them, without the project's code: every event of the
output is checked for its frame (block start + offset), its bytes, its port
and its order within the port.

  midi_reference.py --auhost PATH --bundle PATH --work DIR [--case NAME]
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from reference import (auhost_render, midi_message_length, read_midi_list, write_midi_list,  # noqa: E402
                       write_wav_float32)

RATE = 48000
BLOCK = 256          # --max-frames 256: the layout runs blocks of 256
FRAMES = 4 * BLOCK

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


# ------------------------------------------------------------------ events

class Ev:
    """One event of a block: the three bytes (absent ones 0) and the offset."""

    def __init__(self, s, d1=0, d2=0, offset=0):
        self.s, self.d1, self.d2, self.offset = s, d1, d2, offset

    def copy(self, **changes):
        e = Ev(self.s, self.d1, self.d2, self.offset)
        for k, v in changes.items():
            setattr(e, k, v)
        return e

    @property
    def kind(self):
        return self.s & 0xF0

    @property
    def is_note(self):
        return self.kind in (0x80, 0x90)

    @property
    def is_note_on(self):
        return self.kind == 0x90 and self.d2 & 0x7F != 0


# ---------------------------------------------------------- module models
# Each model takes one block of input events (offsets within the block) and
# the audio of its inputs for that block, and answers {output: [events]}.

class Model:
    outputs = 1

    def __init__(self, params):
        self.p = params
        self.given = {}

    def param(self, pid, default):
        return self.p.get(pid, default)

    def held(self, e, value):
        """What a note event goes out with: a note-on keeps value by its
        channel and number, beside what strikes of the key before it kept
        (the latest four); a note-off takes the latest kept, else value.
        Non-notes take value."""
        if not e.is_note:
            return value
        key = (e.s & 0x0F, e.d1 & 0x7F)
        kept = self.given.setdefault(key, [])
        if e.is_note_on:
            kept.append(value)
            del kept[:-4]
            return value
        return kept.pop() if kept else value


def switch_filter(count, default, extra, index_of):
    class SwitchFilter(Model):
        outputs = 2

        def block(self, events, audio):
            out = {0: [], 1: []}
            for e in events:
                i = index_of(e)
                if i == "drop":
                    continue
                if i is None:
                    passed = not (extra and self.param(count, 0))
                elif i == "reject":
                    passed = False
                else:
                    passed = bool(self.param(i, default))
                out[0 if passed else 1].append(e)
            return out
    return SwitchFilter


MESSAGE_KIND_SWITCH = {0xA0: 2, 0xB0: 3, 0xC0: 4, 0xD0: 5, 0xE0: 6, 0xF0: 7}
SYSTEM_SWITCH = {0xF1: 0, 0xF2: 1, 0xF3: 2, 0xF6: 3, 0xF8: 4, 0xFA: 5, 0xFB: 6, 0xFC: 7, 0xFE: 8, 0xFF: 9,
                 0xF4: 10, 0xF5: 11, 0xF9: 12, 0xFD: 13}


def message_switch(e):
    if e.s < 0x80:
        return "drop"
    if e.is_note:
        return 0 if e.is_note_on else 1
    return MESSAGE_KIND_SWITCH[e.kind]


def range_filter(top, value_of, extra=False):
    class RangeFilter(Model):
        outputs = 2

        def block(self, events, audio):
            a, b = self.param(0, 0), self.param(1, top)
            lo, hi = min(a, b), max(a, b)
            out = {0: [], 1: []}
            for e in events:
                v = value_of(e)
                if v is None:
                    passed = extra and not self.param(2, 0)
                else:
                    passed = lo <= v <= hi
                out[self.held(e, 0 if passed else 1)].append(e)
            return out
    return RangeFilter


class Splitter(Model):
    outputs = 128

    def __init__(self, params, kinds):
        super().__init__(params)
        self.kinds = kinds

    def block(self, events, audio):
        out = {k: [] for k in range(128)}
        for e in events:
            if e.kind in self.kinds:
                out[e.d1 & 0x7F].append(e)
        return out


class Gate(Model):
    outputs = 2

    def block(self, events, audio):
        out = {0: [], 1: []}
        for e in events:
            out[self.held(e, 0 if audio[0][e.offset] == 1.0 else 1)].append(e)
        return out


def trunc_clamp(x, lo, hi):
    if x != x:
        x = 0.0
    return int(max(lo, min(hi, x)))


class SingleRemap(Model):
    def __init__(self, params, field):
        super().__init__(params)
        self.field = field

    def block(self, events, audio):
        t = int(self.param(0, 0))
        out = []
        for e in events:
            if self.field in ("channel", "audio-channel") and not 0x80 <= e.s < 0xF0:
                out.append(e)  # system messages have no channel
            elif self.field == "channel":
                out.append(e.copy(s=(e.s & 0xF0) | t))
            elif self.field == "audio-channel":
                out.append(e.copy(s=(e.s & 0xF0) | self.held(e, trunc_clamp(audio[0][e.offset], 0, 15))))
            elif self.field == "cc" and e.kind == 0xB0 or self.field == "note" and e.is_note:
                out.append(e.copy(d1=t))
            else:
                out.append(e)
        return {0: out}


class MultiRemap(Model):
    def __init__(self, params, field, size):
        super().__init__(params)
        self.field, self.size = field, size

    def block(self, events, audio):
        out = []
        for e in events:
            if self.field == "channel":
                if 0x80 <= e.s < 0xF0:
                    e = e.copy(s=(e.s & 0xF0) | self.param(e.s & 0x0F, e.s & 0x0F))
                out.append(e)
                continue
            looks_up = {"note": e.is_note, "cc": e.kind == 0xB0, "pc": e.kind == 0xC0,
                        "poly": e.kind == 0xA0, "pressure": e.kind == 0xD0}[self.field]
            if looks_up and e.d1 < self.size:
                out.append(e.copy(d1=self.param(e.d1, e.d1)))
            else:
                out.append(e)
        return {0: out}


class GraphRemap(Model):
    def __init__(self, params, which):
        super().__init__(params)
        self.which = which

    def entry(self, v):
        x = self.param(v, v)
        return 1 if self.which == "note-on" and x == 0 else x

    def block(self, events, audio):
        out = []
        for e in events:
            maps = {"cc": e.kind == 0xB0, "note-on": e.kind == 0x90 and e.d2 != 0, "note-off": e.kind == 0x80}
            out.append(e.copy(d2=self.entry(e.d2)) if maps[self.which] else e)
        return {0: out}


def shift(byte, offset, wrap):
    s = (byte & 0x7F) + offset
    if 0 <= s <= 127:
        return s
    if not wrap:
        return None
    return s - 128 if s > 127 else s + 128


class Transposer(Model):
    def __init__(self, params, kind, nbytes, from_audio):
        super().__init__(params)
        self.kind, self.nbytes, self.from_audio = kind, nbytes, from_audio

    def block(self, events, audio):
        out = []
        for e in events:
            if e.kind != self.kind:
                out.append(e)
                continue
            data = [e.d1, e.d2]
            dropped = False
            for k in range(self.nbytes):
                if self.from_audio:
                    offset, wrap = trunc_clamp(audio[k][e.offset], -127, 127), self.param(k, 1)
                else:
                    offset, wrap = self.param(2 * k, 0), self.param(2 * k + 1, 1)
                s = shift(data[k], offset, wrap)
                if s is None:
                    dropped = True
                    break
                data[k] = s
            if not dropped:
                out.append(e.copy(d1=data[0], d2=data[1]))
        return {0: out}


class NoteLatch(Model):
    def __init__(self, params):
        super().__init__(params)
        self.latched = {}

    def block(self, events, audio):
        out = []
        for e in events:
            if e.kind == 0xB0 and e.d1 == 123:
                for note in sorted(self.latched):
                    out.append(Ev(0x90 | self.latched[note], note, 0, e.offset))
                self.latched = {}
            elif e.kind == 0x90 and e.d2 != 0:
                if e.d1 in self.latched:
                    del self.latched[e.d1]
                    out.append(e.copy(d2=0))
                else:
                    self.latched[e.d1] = e.s & 0x0F
                    out.append(e)
        return {0: out}


class CCLatch(Model):
    def __init__(self, params):
        super().__init__(params)
        self.on = set()

    def block(self, events, audio):
        out = []
        for e in events:
            if e.kind == 0xB0 and e.d2 == 127:
                if e.d1 in self.on:
                    self.on.discard(e.d1)
                    out.append(e.copy(d2=0))
                else:
                    self.on.add(e.d1)
                    out.append(e)
        return {0: out}


class NoteOffToOn(Model):
    def __init__(self, params, direction):
        super().__init__(params)
        self.direction = direction

    def block(self, events, audio):
        out = []
        for e in events:
            if self.direction == 0 and (e.kind == 0x80 or e.kind == 0x90 and e.d2 == 0):
                out.append(e.copy(s=0x90 | (e.s & 0x0F), d2=e.d2 or 1))
            elif self.direction == 1 and e.kind == 0x90 and e.d2 != 0:
                out.append(e.copy(s=0x80 | (e.s & 0x0F)))
            else:
                out.append(e)
        return {0: out}


class Shuffler(Model):
    """With "Lowest Note" = "Highest Note" every draw gives that note."""

    def __init__(self, params):
        super().__init__(params)
        self.given = {}  # (channel, incoming note) -> the note its last note-on was given

    def block(self, events, audio):
        note = int(min(self.param(0, 0), self.param(1, 127)))
        assert self.param(0, 0) == self.param(1, 127), "the reference knows only a one-note range"
        given = self.given
        out = []
        for e in events:
            if e.is_note_on:
                given[(e.s & 0x0F, e.d1)] = note
                out.append(e.copy(d1=note))
            elif e.is_note:
                out.append(e.copy(d1=given.get((e.s & 0x0F, e.d1), e.d1)))
            else:
                out.append(e)
        return {0: out}


class CCScaler(Model):
    def block(self, events, audio):
        import numpy as np
        lo, hi = self.param(0, 0), self.param(1, 127)
        scale = np.float32(1.0) / np.float32(127.0) * np.float32(abs(hi - lo))
        out = []
        for e in events:
            if e.kind == 0xB0:
                v = int(scale * np.float32(e.d2) + np.float32(min(lo, hi)))
                out.append(e.copy(d2=min(v, 127)))
            else:
                out.append(e)
        return {0: out}


class CCType(Model):
    def __init__(self, params):
        super().__init__(params)
        self.current = int(self.param(2, 0))
        self.previous = 0
        self.pending = False
        self.remembered = None  # the last controller taken
        self.reports = []       # "Current Value" after each controller of the last block

    def set_current_value(self, value):
        """"Current Value" changed from outside (a parameter link)."""
        self.previous, self.current, self.pending = self.current, value, True

    @staticmethod
    def encode(to, up, m, current):
        m = min(m, 63)
        if to == 1:
            return m if up else (0 if m == 0 else 128 - m)
        if to == 2:
            return 64 + m if up else 64 - m
        if to == 3:
            return m if up else 64 + m
        return current

    def block(self, events, audio):
        frm, to = self.param(0, 0), self.param(1, 0)
        out = []
        self.reports = []
        if self.pending and self.remembered:
            up, m = self.current > self.previous, abs(self.current - self.previous)
            out.append(self.remembered.copy(offset=0, d2=self.encode(to, up, m, self.current)))
        self.pending = False
        for e in events:
            if e.kind != 0xB0:
                continue
            self.remembered = e
            v = e.d2
            if frm == 0:
                up, m = v > self.current, abs(v - self.current)
                self.current = v
            else:
                if frm == 1:
                    up, m = (False, 128 - v) if v > 63 else (True, v)
                elif frm == 2:
                    up, m = (True, v - 64) if v >= 65 else (False, 64 - v)
                else:
                    up, m = (False, v - 64) if v > 64 else (True, v)
                moved = self.current + (m if up else -m)
                if 0 <= moved <= 127:
                    self.current = moved
            self.reports.append(self.current)
            if to == 0:
                out.append(e.copy(d2=self.current))
            elif to == frm:
                out.append(e)
            else:
                out.append(e.copy(d2=self.encode(to, up, m, self.current)))
        return {0: out}


class Comparison(Model):
    outputs = 2

    def value_of(self, e, field):
        if field == 2:
            return e.s & 0x0F
        k = e.kind
        if k in (0x80, 0x90, 0xA0, 0xB0):
            return e.d1 if field == 0 else e.d2
        if k == 0xC0:
            return e.d1 if field == 0 else None
        if k == 0xD0:
            return e.d1 if field == 1 else None
        if k == 0xE0:
            return e.d2 * 128 + e.d1 if field == 1 else None
        return None

    def block(self, events, audio):
        field, op = self.param(0, 0), self.param(1, 0)
        compare = [lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b,
                   lambda a, b: a >= b, lambda a, b: a == b, lambda a, b: a != b][op]
        out = {0: [], 1: []}
        for e in events:
            v = self.value_of(e, field)
            passed = v is not None and compare(float(v), audio[0][e.offset])
            out[self.held(e, 0 if passed else 1)].append(e)
        return out


class DynamicFilter(Model):
    outputs = 2

    def __init__(self, params):
        super().__init__(params)
        self.mode = self.param(0, 0)
        self.current = None
        self.held = []
        self.first = True

    def key(self, e):
        return e.d2 if self.mode >= 2 else e.d1

    def better(self, a, b):
        return a > b if self.mode % 2 else a < b

    def select(self):
        best, choice = (0 if self.mode % 2 else 127), None
        for i, h in enumerate(self.held):
            if self.better(self.key(h), best):
                best, choice = self.key(h), i
        return choice

    def block(self, events, audio):
        out = {0: [], 1: []}
        if self.first:  # initialisation reports the mode once
            self.first = False
            s = self.select()
            assert s is None and self.current is None
        for e in events:
            if not e.is_note:
                continue
            if e.is_note_on:
                k = self.key(e)
                r = self.key(self.current) if self.current else (0 if self.mode % 2 else 127)
                if self.better(k, r):
                    if self.current:
                        out[0].append(self.current.copy(d2=0, offset=e.offset))
                        out[1].append(self.current.copy(offset=e.offset))
                        self.held.append(self.current.copy(offset=e.offset))
                    self.current = e
                    out[0].append(e)
                elif self.better(r, k):
                    self.held.append(e)
                    out[1].append(e)
            elif self.current and self.current.d1 == e.d1 and (
                    (self.current.s & 0x0F) == (e.s & 0x0F)
                    or not any((h.s & 0x0F) == (e.s & 0x0F) and h.d1 == e.d1 for h in self.held)):
                # another channel's note-off ends it only when that channel holds no such note
                out[0].append(self.current.copy(d2=0, offset=e.offset))
                s = self.select()
                if s is None:
                    self.current = None
                else:
                    chosen = self.held.pop(s)
                    out[1].append(chosen.copy(d2=0, offset=e.offset))
                    self.current = chosen.copy(offset=e.offset)
                    out[0].append(self.current)
            else:
                for i in range(len(self.held) - 1, -1, -1):
                    h = self.held[i]
                    if h.s & 0x0F == e.s & 0x0F and h.d1 == e.d1:
                        del self.held[i]
                        break
                out[1].append(e)
        return out


def pitch_bend_of(x):
    b = int(x * 129)
    return b & 0x7F, b >> 7


class MessageRemapper(Model):
    DEFAULTS = [0, 1, 2, 0, 2, 1]

    def __init__(self, params):
        super().__init__(params)
        self.program_note = None
        self.swapped = {}  # (channel, incoming note) -> the notes its note-ons started, latest last

    def mode(self, i):
        return self.param(i, self.DEFAULTS[i])

    def block(self, events, audio):
        out = []
        made_on = {}  # (channel, note) -> (offset, source offset) of this block's last made note-on

        def made(e, s, d1, d2=0, offset=None):
            offset = e.offset if offset is None else offset
            if s == 0x90:
                key = (e.s & 0x0F, d1)
                if d2:
                    made_on[key] = (offset, e.offset)
                elif key in made_on and made_on[key][1] <= e.offset:
                    # a release never goes before the note-on it ends
                    offset = max(offset, made_on[key][0])
            out.append(Ev(s | (e.s & 0x0F), d1, d2, offset))

        def to_note(e, n, v):
            if v == 0:
                made(e, 0x90, n, 0)
            else:
                made(e, 0x90, n, 0, max(e.offset - 1, 0))
                made(e, 0x90, n, v, 1 if e.offset == 0 else e.offset)

        def shared(e, mode, n, v):  # modes 3 .. 8
            x = n if mode % 2 else v
            if mode <= 4:
                made(e, 0xC0, x)
            elif mode <= 6:
                made(e, 0xE0, *pitch_bend_of(x))
            else:
                made(e, 0xD0, x)

        for e in events:
            k, n = e.kind, e.d1
            if k in (0x80, 0x90):
                v = 0 if k == 0x80 else e.d2
                m = self.mode(0)
                if m == 0:
                    out.append(e)
                elif m == 1:
                    made(e, 0xB0, n, v)
                elif m == 2:
                    made(e, 0xA0, n, v)
                elif m != 9:
                    shared(e, m, n, v)
                elif v != 0:
                    to_note(e, v, n)
                    started = self.swapped.setdefault((e.s & 0x0F, n), [])
                    # the to-note rule ended the note it started again: it sounds once
                    if (v if n != 0 else None) in started:
                        started.remove(v if n != 0 else None)
                    started.append(v if n != 0 else None)
                    del started[:-4]
                elif self.swapped.get((e.s & 0x0F, n)):
                    started = self.swapped[(e.s & 0x0F, n)].pop()
                    if started is not None:
                        made(e, 0x90, started, 0)
            elif k in (0xA0, 0xB0):
                m = self.mode(1 if k == 0xB0 else 2)
                v = e.d2
                if m == (1 if k == 0xB0 else 2):
                    out.append(e)
                elif m == 0:
                    to_note(e, n, v)
                elif m == 1:
                    made(e, 0xB0, n, v)
                elif m == 2:
                    made(e, 0xA0, n, v)
                elif m == 9:
                    made(e, k, v, n)
                else:
                    shared(e, m, n, v)
            elif k == 0xC0:
                m = self.mode(3)
                if m == 0:
                    out.append(e)
                elif m == 1:
                    made(e, 0xD0, n)
                elif m == 2:
                    made(e, 0xE0, *pitch_bend_of(n))
                elif m == 3:
                    if self.program_note is None:
                        made(e, 0x90, n, 127)
                    else:
                        made(e, 0x90, self.program_note, 0, max(e.offset - 1, 0))
                        made(e, 0x90, n, 127, 1 if e.offset == 0 else e.offset)
                    self.program_note = n
                else:
                    made(e, 0xB0, 0 if m == 4 else 32, n)
            elif k == 0xE0:
                m = self.mode(4)
                s = int((e.d2 * 128 + e.d1) / 129 + 0.5)
                if m == 2:
                    out.append(e)
                elif m == 0:
                    made(e, 0xC0, s)
                elif m == 1:
                    made(e, 0xD0, s)
                elif m == 3:
                    made(e, 0xB0, 0, s)
                else:
                    made(e, 0xB0, 0, e.d2)
                    made(e, 0xB0, 32, e.d1)
            elif k == 0xD0:
                m = self.mode(5)
                if m == 1:
                    out.append(e)
                elif m == 0:
                    made(e, 0xC0, n)
                else:
                    made(e, 0xE0, *pitch_bend_of(n))
        return {0: out}


class ToPitchbend(Model):
    def block(self, events, audio):
        source = self.param(0, 0)
        kinds = [(0x80, 0x90), (0x80, 0x90), (0xB0,), (0xB0,), (0xA0,), (0xA0,), (0xC0,), (0xD0,)][source]
        value_byte = source in (1, 3, 5)
        out = []
        for e in events:
            if e.kind not in kinds:
                continue
            n = e.d2 if value_byte else e.d1
            bend = self.param(n + 1, n * 128 - 8192) + 8192
            out.append(Ev(0xE0 | (e.s & 0x0F), bend & 0x7F, bend >> 7, e.offset))
        return {0: out}


def model_for(type_id, params):
    t = type_id.split(".")[-1]
    switch = {
        "MidiChannelFilter": (16, 1, False, lambda e: e.s & 0x0F),
        "MidiNoteFilter": (128, 0, True, lambda e: e.d1 if e.is_note else None),
        "MIDICCFilter": (128, 0, True, lambda e: e.d1 if e.kind == 0xB0 else None),
        "MIDIPCFilter": (128, 0, True, lambda e: e.d1 if e.kind == 0xC0 else None),
        "MIDIAftertouchFilter": (128, 0, True, lambda e: e.d1 if e.kind == 0xA0 else None),
        "MIDIChannelPressureFilter": (16, 1, True, lambda e: (e.d1 if e.d1 < 16 else "reject") if e.kind == 0xD0 else None),
        "MIDIMessageFilter": (8, 1, False, message_switch),
        "MIDIMiscSysexFilter": (14, 1, False, lambda e: SYSTEM_SWITCH.get(e.s, "reject")),
    }
    if t in switch:
        return switch_filter(*switch[t])(params)
    ranges = {
        "MIDICCValueFilter": (127, lambda e: e.d2 if e.kind == 0xB0 else None, False),
        "MIDIAftertouchPressureFilter": (127, lambda e: e.d2 if e.kind == 0xA0 else None, False),
        "MIDIChannelPressurePressureFilter": (127, lambda e: e.d1 if e.kind == 0xD0 else None, False),
        "MIDINoteVelocityFilter": (127, lambda e: e.d2 if e.is_note else None, False),
        "MIDIPitchbendValueFilter": (16383, lambda e: (e.d2 << 7) | e.d1 if e.kind == 0xE0 else None, False),
        "MIDINoteFilterRange": (127, lambda e: e.d1 if e.is_note else None, True),
    }
    if t in ranges:
        return range_filter(*ranges[t])(params)
    simple = {
        "MIDICCSplitter": lambda: Splitter(params, (0xB0,)),
        "MIDINoteSplitter": lambda: Splitter(params, (0x80, 0x90)),
        "MIDIGate": lambda: Gate(params),
        "MidiChannelRemapper": lambda: SingleRemap(params, "channel"),
        "MIDICCRemapper": lambda: SingleRemap(params, "cc"),
        "MIDINoteRemapper": lambda: SingleRemap(params, "note"),
        "MIDIBasicChannelRemapper": lambda: SingleRemap(params, "audio-channel"),
        "MIDIChannelRemapperMulti": lambda: MultiRemap(params, "channel", 16),
        "MIDINoteRemapperMulti": lambda: MultiRemap(params, "note", 128),
        "MIDICCRemapperMulti": lambda: MultiRemap(params, "cc", 128),
        "MIDIPCRemapperMulti": lambda: MultiRemap(params, "pc", 128),
        "MIDIAftertouchRemapperMulti": lambda: MultiRemap(params, "poly", 128),
        "MIDIChannelPressureRemapperMulti": lambda: MultiRemap(params, "pressure", 16),
        "MIDICCValueRemapper": lambda: GraphRemap(params, "cc"),
        "MIDINoteVelocityRemapper": lambda: GraphRemap(params, "note-on"),
        "MIDINoteOffVelocityRemapper": lambda: GraphRemap(params, "note-off"),
        "MIDICCTransposer": lambda: Transposer(params, 0xB0, 2, False),
        "MIDIAftertouchTransposer": lambda: Transposer(params, 0xA0, 2, False),
        "MIDIPCTransposer": lambda: Transposer(params, 0xC0, 1, False),
        "BasicMIDICCTransposer": lambda: Transposer(params, 0xB0, 2, True),
        "BasicMIDIAftertouchTransposer": lambda: Transposer(params, 0xA0, 2, True),
        "MIDIBasicPCTransposer": lambda: Transposer(params, 0xC0, 1, True),
        "MIDINoteLatch": lambda: NoteLatch(params),
        "MIDICCLatch": lambda: CCLatch(params),
        "MIDINoteOffToNoteOn": lambda: NoteOffToOn(params, 0),
        "MIDINoteOnToNoteOff": lambda: NoteOffToOn(params, 1),
        "MidiNoteShuffler": lambda: Shuffler(params),
        "MIDICCValueScaler": lambda: CCScaler(params),
        "MIDICCTypeRemapper": lambda: CCType(params),
        "MIDIComparisonFilter": lambda: Comparison(params),
        "MIDINoteDynamicFilter": lambda: DynamicFilter(params),
        "MIDIMessageRemapper": lambda: MessageRemapper(params),
        "MIDIMessageRemapperToPitchbend": lambda: ToPitchbend(params),
    }
    return simple[t]()


# ---------------------------------------------------------------- the cases
# ports: module MIDI output -> device port (0 .. 3). audio: the two host
# input channels, a value per frame (a function of the frame).

def C(name, type_suffix, events, params=None, ports=None, audio_inputs=0, audio=None, mode="process", smf=False,
      twin=None):
    """twin: the parameters of a second module of the type, on port 2, whose
    "Current Value" (parameter 2) the first one's drives over a parameter link."""
    return {"name": name, "type": "com.kestro." + type_suffix, "events": events, "params": params or {},
            "ports": ports or {0: 0, 1: 1}, "audio_inputs": audio_inputs,
            "audio": audio or (lambda f: (0.0, 0.0)), "mode": mode, "smf": smf, "twin": twin}


NOTES = [(0, [0x90, 60, 100]), (10, [0x91, 64, 90]), (300, [0x80, 60, 0]), (301, [0x81, 64, 0]),
         (400, [0xB2, 7, 100]), (401, [0xC3, 5]), (402, [0xD4, 12]), (403, [0xE5, 0, 64]), (404, [0xA6, 60, 40]),
         (500, [0xF8]), (511, [0xFE]), (512, [0x90, 0, 127]), (767, [0x9F, 127, 1]), (800, [0xB0, 123, 0])]
CHORD = [(0, [0x90, 60, 100]), (5, [0x90, 64, 80]), (6, [0x90, 67, 70]), (256, [0x80, 60, 0]),
         (300, [0x90, 55, 60]), (511, [0x80, 64, 0]), (600, [0x80, 55, 0]), (700, [0x80, 67, 0])]
CCS = [(0, [0xB0, 64, 127]), (3, [0xB0, 64, 0]), (256, [0xB1, 64, 127]), (257, [0xB0, 10, 127]),
       (260, [0xB0, 10, 126]), (513, [0xB3, 10, 127]), (600, [0x90, 1, 1]), (700, [0xB0, 1, 20])]


def ramp(f):
    return ((f % BLOCK) / 16.0, -((f % 64) / 8.0))


CASES = [
    C("channel_filter", "MidiChannelFilter", NOTES, {1: 0, 8: 0}),
    C("note_filter", "MidiNoteFilter", NOTES, {60: 1, 127: 1}),
    C("note_filter_others_rejected", "MidiNoteFilter", NOTES, {60: 1, 128: 1}),
    C("cc_filter", "MIDICCFilter", NOTES, {7: 1, 123: 1}),
    C("pc_filter", "MIDIPCFilter", NOTES, {5: 1, 128: 1}),
    C("aftertouch_filter", "MIDIAftertouchFilter", NOTES, {60: 1}),
    C("channel_pressure_filter", "MIDIChannelPressureFilter", NOTES, {12: 0}),
    C("message_filter", "MIDIMessageFilter", NOTES, {1: 0, 7: 0}),
    C("misc_sysex_filter", "MIDIMiscSysexFilter", NOTES, {4: 0}),
    C("cc_value_filter", "MIDICCValueFilter", NOTES + [(900, [0xB0, 1, 64])], {0: 64, 1: 100}),
    C("aftertouch_pressure_filter", "MIDIAftertouchPressureFilter", NOTES, {0: 30, 1: 50}),
    C("channel_pressure_pressure_filter", "MIDIChannelPressurePressureFilter", NOTES, {0: 13, 1: 20}),
    C("note_velocity_filter", "MIDINoteVelocityFilter", NOTES, {0: 1, 1: 95}),
    C("pitchbend_value_filter", "MIDIPitchbendValueFilter", NOTES, {0: 8000, 1: 9000}),
    C("note_filter_range", "MIDINoteFilterRange", NOTES, {0: 60, 1: 72}),
    C("note_filter_range_others_rejected", "MIDINoteFilterRange", NOTES, {0: 0, 1: 60, 2: 1}),
    C("cc_splitter", "MIDICCSplitter", NOTES, ports={7: 0, 123: 1, 0: 2}),
    C("note_splitter", "MIDINoteSplitter", NOTES, ports={60: 0, 64: 1, 0: 2, 127: 3}),
    C("gate", "MIDIGate", NOTES, audio_inputs=1, audio=lambda f: (1.0 if f % 2 == 0 else 0.5, 0.0)),
    C("comparison_filter", "MIDIComparisonFilter", NOTES, {0: 1, 1: 2}, audio_inputs=1,
      audio=lambda f: (63.5 if f < 512 else 8000.0, 0.0)),
    C("comparison_filter_channel", "MIDIComparisonFilter", NOTES, {0: 2, 1: 4}, audio_inputs=1,
      audio=lambda f: (float(f % 16), 0.0)),
    C("note_dynamic_filter", "MIDINoteDynamicFilter", CHORD),
    C("note_dynamic_filter_loudest", "MIDINoteDynamicFilter", CHORD, {0: 3}),
    C("note_dynamic_filter_two_channels", "MIDINoteDynamicFilter",
      [(0, [0x90, 58, 100]), (1, [0x91, 61, 113]), (2, [0x90, 61, 85]), (10, [0x80, 58, 0]), (20, [0x80, 61, 0]),
       (30, [0x81, 61, 0])]),
    C("channel_remapper", "MidiChannelRemapper", NOTES, {0: 9}, ports={0: 0}),
    C("cc_remapper", "MIDICCRemapper", NOTES, {0: 7}, ports={0: 0}),
    C("note_remapper", "MIDINoteRemapper", NOTES, {0: 60}, ports={0: 0}),
    C("basic_channel_remapper", "MIDIBasicChannelRemapper", NOTES, audio_inputs=1,
      audio=lambda f: (f / 40.0 - 3.0, 0.0), ports={0: 0}),
    C("channel_remapper_multi", "MIDIChannelRemapperMulti", NOTES, {0: 9, 8: 2, 15: 0}, ports={0: 0}),
    C("note_remapper_multi", "MIDINoteRemapperMulti", NOTES, {60: 61, 0: 127}, ports={0: 0}),
    C("cc_remapper_multi", "MIDICCRemapperMulti", NOTES, {7: 11}, ports={0: 0}),
    C("pc_remapper_multi", "MIDIPCRemapperMulti", NOTES, {5: 99}, ports={0: 0}),
    C("aftertouch_remapper_multi", "MIDIAftertouchRemapperMulti", NOTES, {60: 1}, ports={0: 0}),
    C("channel_pressure_remapper_multi", "MIDIChannelPressureRemapperMulti", NOTES, {12: 3}, ports={0: 0}),
    C("cc_value_remapper", "MIDICCValueRemapper", NOTES, {100: 1, 0: 50}, ports={0: 0}),
    C("note_velocity_remapper", "MIDINoteVelocityRemapper", NOTES, {100: 0, 90: 5}, ports={0: 0}),
    C("note_off_velocity_remapper", "MIDINoteOffVelocityRemapper", NOTES, {0: 33}, ports={0: 0}),
    C("cc_transposer", "MIDICCTransposer", NOTES + CCS, {0: 10, 1: 0, 2: -20}, ports={0: 0}),
    C("aftertouch_transposer", "MIDIAftertouchTransposer", NOTES, {0: 100, 2: -50, 3: 0}, ports={0: 0}),
    C("pc_transposer", "MIDIPCTransposer", NOTES, {0: 127}, ports={0: 0}),
    C("basic_cc_transposer", "BasicMIDICCTransposer", NOTES + CCS, {1: 0}, audio_inputs=2, audio=ramp, ports={0: 0}),
    C("basic_aftertouch_transposer", "BasicMIDIAftertouchTransposer", NOTES, audio_inputs=2,
      audio=lambda f: (500.0, -1000.0), ports={0: 0}),
    C("basic_pc_transposer", "MIDIBasicPCTransposer", NOTES, {0: 0}, audio_inputs=1, audio=ramp, ports={0: 0}),
    C("note_latch", "MIDINoteLatch", NOTES + [(20, [0x92, 60, 1]), (900, [0x90, 40, 50])], ports={0: 0}),
    C("cc_latch", "MIDICCLatch", CCS, ports={0: 0}),
    C("note_off_to_note_on", "MIDINoteOffToNoteOn", NOTES + [(30, [0x90, 61, 0])], ports={0: 0}),
    C("note_on_to_note_off", "MIDINoteOnToNoteOff", NOTES + [(30, [0x90, 61, 0])], ports={0: 0}),
    C("note_shuffler", "MidiNoteShuffler", NOTES, {0: 66, 1: 66}, ports={0: 0}),
    C("note_shuffler_per_channel", "MidiNoteShuffler", [(0, [0x90, 60, 100]), (10, [0x81, 60, 0]), (20, [0x80, 60, 0])],
      {0: 66, 1: 66}, ports={0: 0}),
    C("cc_value_scaler", "MIDICCValueScaler", NOTES + CCS, {0: 64, 1: 127}, ports={0: 0}),
    C("cc_type_remapper", "MIDICCTypeRemapper", CCS + NOTES, {0: 0, 1: 2}, ports={0: 0}),
    C("cc_type_remapper_relative", "MIDICCTypeRemapper", CCS, {0: 1, 1: 3, 2: 100}, ports={0: 0}),
    C("cc_type_remapper_reply", "MIDICCTypeRemapper", CCS + [(300, [0xB5, 20, 90]), (520, [0xB0, 30, 5])],
      {0: 0, 1: 0}, ports={0: 0}, twin={0: 0, 1: 1}),
    C("message_remapper_defaults", "MIDIMessageRemapper", NOTES, ports={0: 0}),
    C("message_remapper_to_notes", "MIDIMessageRemapper", NOTES + CCS, {1: 0, 2: 0, 3: 3}, ports={0: 0}),
    C("message_remapper_conversions", "MIDIMessageRemapper", NOTES, {0: 6, 4: 4, 5: 2}, ports={0: 0}),
    C("message_remapper_swapped", "MIDIMessageRemapper", NOTES + CHORD, {0: 9, 1: 9, 4: 0}, ports={0: 0}),
    C("message_remapper_notes_at_block_start", "MIDIMessageRemapper",
      [(256, [0xB0, 10, 90]), (256, [0xB0, 10, 0]), (512, [0xC0, 5]), (512, [0xC0, 7]), (513, [0xC0, 9])],
      {1: 0, 3: 3}, ports={0: 0}),
    C("message_to_pitchbend", "MIDIMessageRemapperToPitchbend", NOTES, {0: 3, 65: -1}, ports={0: 0}),
    C("note_filter_smf", "MidiNoteFilter", [(k * 48, b) for k, b in enumerate(
        [[0x90, 60, 100], [0x90, 61, 100], [0x80, 60, 0], [0x80, 61, 0], [0xB0, 7, 1], [0xB0, 7, 2]])],
      {60: 1}, smf=True),
    C("cc_splitter_mute", "MIDICCSplitter", NOTES, ports={7: 0}, mode="mute"),
    C("note_filter_bypass", "MidiNoteFilter", NOTES, mode="bypass"),
    C("message_remapper_bypass", "MIDIMessageRemapper", NOTES, {0: 1}, ports={0: 0}, mode="bypass"),
]


# ------------------------------------------------------------ the expectation

def expected(case):
    """[(frame, bytes, port)] in the order the device hands them over per port."""
    model = model_for(case["type"], case["params"])
    twin = model_for(case["type"], case["twin"]) if case["twin"] is not None else None
    out = []
    for start in range(0, FRAMES, BLOCK):
        block = [Ev(b[0], b[1] if len(b) > 1 else 0, b[2] if len(b) > 2 else 0, f - start)
                 for f, b in sorted(case["events"], key=lambda x: x[0]) if start <= f < start + BLOCK]
        audio = [[case["audio"](start + i)[k] for i in range(BLOCK)] for k in range(2)]
        if case["mode"] == "mute":
            produced = {}
        elif case["mode"] == "bypass":
            produced = {0: block}
        else:
            produced = model.block(block, [[float(_f32(x)) for x in ch] for ch in audio])
        routes = [(produced, output, port) for output, port in case["ports"].items()]
        if twin:
            # The device pulls its inputs in order: the first module has
            # processed the block, and told the twin each value, first.
            for value in model.reports:
                twin.set_current_value(value)
            routes.append((twin.block(block, None), 0, 2))
        for result, output, port in routes:
            events = sorted(result.get(output, []), key=lambda e: e.offset)  # the device gathers by offset
            for e in events:
                data = [e.s, e.d1, e.d2][:midi_message_length(e.s)]
                out.append((start + e.offset, data, port))
    return out


def _f32(x):
    import numpy as np
    return np.float32(x)


# ------------------------------------------------------------------ running

def layout_text(case):
    params = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(case["params"].items()))
    a = case["audio_inputs"]
    links = ['<Link producerId="UID_101" producerChannel="%d" listenerId="UID_102" listenerChannel="%d"/>' % (k, k)
             for k in range(a)]
    links.append('<Link producerId="UID_101" producerChannel="2" listenerId="UID_102" listenerChannel="%d"/>' % a)
    links += ['<Link producerId="UID_102" producerChannel="%d" listenerId="UID_101" listenerChannel="%d"/>'
              % (output, 2 + port) for output, port in sorted(case["ports"].items())]
    module = ('\t\t<Vorbel id="%s" type="%s" displayName="%s" processingMode="%s">\n%s\t\t</Vorbel>\n')
    modules = module % ("UID_102", case["type"], "M", case["mode"], params)
    parameter_links = ""
    if case["twin"] is not None:
        twin_params = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v)
                              for k, v in sorted(case["twin"].items()))
        modules += module % ("UID_103", case["type"], "T", case["mode"], twin_params)
        links += ['<Link producerId="UID_101" producerChannel="2" listenerId="UID_103" listenerChannel="0"/>',
                  '<Link producerId="UID_103" producerChannel="0" listenerId="UID_101" listenerChannel="4"/>']
        parameter_links = ('\t<ParameterLink producerId="UID_102" producerParamId="2" listenerId="UID_103" '
                           'listenerParamId="2"/>\n')
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="MIDI" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '%s\t\t%s\n\t</VorbelGroup>\n%s</BoardLayout>\n'
            % (modules, "\n\t\t".join(links), parameter_links))


def write_smf(path, events):
    """Through csvmidi: 500 ticks a quarter at 120 bpm is one tick a millisecond, 48 frames."""
    rows = ["0, 0, Header, 0, 1, 500", "1, 0, Start_track", "1, 0, Tempo, 500000"]
    names = {0x80: "Note_off_c", 0x90: "Note_on_c", 0xB0: "Control_c"}
    last = 0
    for frame, b in events:
        assert frame % 48 == 0 and b[0] & 0xF0 in names
        last = frame // 48
        rows.append("1, %d, %s, %d, %d, %d" % (last, names[b[0] & 0xF0], b[0] & 0x0F, b[1], b[2]))
    rows.append("1, %d, End_track" % last)
    rows.append("0, 0, End_of_file")
    csv = path + ".csv"
    with open(csv, "w") as f:
        f.write("\n".join(rows) + "\n")
    subprocess.run(["csvmidi", csv, path], check=True)


def per_port(events):
    ports = {}
    for frame, data, port in events:
        ports.setdefault(port, []).append((frame, data))
    return ports


def run_case(case, args):
    work = os.path.join(args.work, case["name"])
    os.makedirs(work, exist_ok=True)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text(case))
    if case["smf"]:
        midi_in = os.path.join(work, "in.mid")
        write_smf(midi_in, case["events"])
    else:
        midi_in = os.path.join(work, "in.txt")
        write_midi_list(midi_in, case["events"])
    wav = os.path.join(work, "in.wav")
    write_wav_float32(wav, RATE, [case["audio"](f) for f in range(FRAMES)])
    midi_out = os.path.join(work, "out.txt")
    failed = auhost_render(args, "midi-effect", layout, RATE, BLOCK,
                           ["--frames", str(FRAMES), "--in", wav, "--out", os.path.join(work, "out.wav"),
                            "--midi", midi_in, "--midi-out", midi_out])
    if failed:
        return [failed]
    got, want = per_port(read_midi_list(midi_out)), per_port(expected(case))
    problems = []
    for port in sorted(set(got) | set(want)):
        if got.get(port, []) != want.get(port, []):
            problems.append("port %d:\n  got  %s\n  want %s" % (port, got.get(port, []), want.get(port, [])))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args(argv)
    failed = 0
    for case in CASES:
        if args.case and case["name"] != args.case:
            continue
        problems = run_case(case, args)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (case["name"], case["type"]))
            for p in problems:
                print("  " + p)
        else:
            print("ok   %s" % case["name"])
    print("%d of %d cases failed" % (failed, len(CASES) if not args.case else 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
