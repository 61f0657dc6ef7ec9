#!/usr/bin/env python3
"""The control modules (arpeggiator, key switch, matrix sequencer, message
creator, parameter modulator), end to end through the plug-in.

Each case is a small layout on the MIDI-effect flavour: the host device
feeds one module (its MIDI from --midi, its audio from the input WAV) and
takes its MIDI back (--midi-out) or its audio (the output WAV). The
expected events and samples are worked out here from the modules'
published rules, block by block as the layout runs them, without the
project's code: events are compared by frame, bytes and order, samples as
32-bit floats.

  control2_reference.py --auhost PATH --bundle PATH --work DIR [--case NAME]
"""

import argparse
import math
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from reference import read_wav, write_wav_float32  # noqa: E402

F32 = np.float32


# ------------------------------------------------------------- references

def arpeggio_up(chord, rate, block, frames, velocity):
    """The full arpeggiator, "Up", one octave, looped, defaults (1/16 at 120
    BPM, gate 0.1, no swing): a note-on, then its note-off after the on
    interval, then the next note-on after the off interval; the intervals in
    samples as the rules write them, on = D (1 - g), off = D - on, each
    x sr x 60 / T in double, and the wait carried from span to span, event
    offsets truncated."""
    D, g, T = 0.25, 0.1, 120.0
    on = D * (1 - g)
    off = D - on
    on_samples = on * rate * 60 / T
    off_samples = off * rate * 60 / T
    notes = sorted(chord)
    events = []
    state = 1          # a note-on is due
    remaining = 0.0
    index = 0
    sounding = None
    vel = int(math.floor(F32(F32(velocity) * F32(0.007874016)) * F32(127) + F32(0.5)))

    def step(t):
        nonlocal state, index, sounding
        if state == 1:
            sounding = notes[index]
            index = (index + 1) % len(notes)
            events.append((t, [0x90, sounding, vel]))
            state = 2
            return on_samples
        events.append((t, [0x80, sounding, 0]))
        state = 1
        return off_samples

    for start in range(0, frames, block):
        n = float(block)
        if remaining < n or remaining == 0.0:
            t = remaining
            left = n - remaining
            i = step(start + int(math.floor(t)))
            while i < left:
                t += i
                left -= i
                i = step(start + int(math.floor(t)))
            remaining = i - left
        else:
            remaining -= n
    return events


WORKED = {
    # mode: cycles of note-ons over 1, 2, 3 octaves for keys 64, 60, 67
    3: [[60, 64, 67, 67, 64, 60], [60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60],
        [60, 64, 67, 72, 76, 79, 84, 88, 91, 91, 88, 84, 79, 76, 72, 67, 64, 60]],
    4: [[67, 64, 60, 64], [79, 76, 72, 67, 64, 60, 64, 67, 72, 76],
        [91, 88, 84, 79, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 84, 88]],
}


def arpeggio_triggered(mode, octaves, triggers, count):
    """The trigger variant with note-offs not counted: the first trigger
    gives the first note-on, every later one the note-off of the sounding
    note and the next note-on, at the trigger's frame."""
    cycle = WORKED[mode][octaves]
    events = []
    last = None
    for k, t in enumerate(triggers[:count]):
        note = cycle[k % len(cycle)]
        if last is not None:
            events.append((t, [0x80, last, 0]))
        events.append((t, [0x90, note, 100]))
        last = note
    return events


def key_switch(events, switches, block):
    """Notes are routed to the channel last chosen by a key-switch note;
    those notes are consumed; at a switch All Notes Off goes to the channel
    left (the default options)."""
    out = []
    current = 0
    for frame, data in events:
        kind = data[0] & 0xF0
        if data[0] >= 0xF0:
            continue
        if kind in (0x80, 0x90) and data[1] in switches:
            if kind == 0x90 and data[2] > 0 and switches[data[1]] != current:
                out.append((frame, [0xB0 | current, 123, 0]))
                current = switches[data[1]]
            continue
        out.append((frame, [kind | current] + data[1:]))
    return out


def matrix_midi(rows, columns, values, row_in, col_in, low, high):
    """A step whenever the addressed cell changes: the sounding note ends
    (note-on, velocity 0), the cell's note starts at velocity 127."""
    row = col = 0
    last = None
    events = []
    for i, (r, c) in enumerate(zip(row_in, col_in)):
        changed = False
        rr, cc = abs(int(r)), abs(int(c))
        if rr != row and rr < rows:
            row, changed = rr, True
        if cc != col and cc < columns:
            col, changed = cc, True
        if not changed:
            continue
        if last is not None:
            events.append((i, [0x90, last, 0]))
            last = None
        v = float(F32(values.get((row, col), 0.5))) if False else values.get((row, col), 0.5)
        note = int(low + (high - low) * v)
        last = min(max(note, 0), 127)
        events.append((i, [0x90, last, 127]))
    return events


def message_creator(trigger, block, rate, d0, d1, d2):
    """Trigger held at 1.0: at most ceil(1042 / (rate / block)) messages a
    block, at the first samples."""
    limit = max(1, math.ceil(1042 / (rate / block)))
    events = []
    for start in range(0, len(trigger), block):
        count = 0
        for i in range(start, start + block):
            if 1.0 <= trigger[i] < 2.0 and count < limit:
                events.append((i, [d0, d1, d2]))
                count += 1
    return events


def modulated_constant(inputs, block, low, high):
    """The modulator acts after each block: the Constant it drives shows the
    block's maximum, clamped to -1..1 and carried into the Constant's user
    range, from the next block on; equal values send nothing."""
    value = 5.0
    out = []
    last_sent = 0.0
    for start in range(0, len(inputs), block):
        out += [value] * block
        v = max(inputs[start:start + block])
        v = min(max(v, -1.0), 1.0)
        if v != last_sent:
            value = low + (high - low) * (v + 1.0) / 2.0
            last_sent = v
    return out


def stepped_constant(blocks, block, start, steps, step, top):
    """The relative modulator steps the Constant's value by whole steps after
    each block, stopping at the user maximum; the Constant shows it from the
    next block on."""
    out = []
    value = start
    for _ in range(blocks):
        out += [value] * block
        value = min(value + steps * step, top)
    return out


def stepped_integer(blocks, block, start, steps, top):
    """An integer target moves by the whole step count only while the result
    stays inside its user range (0 .. top), so it halts below the top."""
    out = []
    value = start
    for _ in range(blocks):
        out += [value] * block
        if value + steps <= top:
            value += steps
    return out


# ------------------------------------------------------------------ cases

def case(name, module, params, rate, block, frames, events=(), audio=None, expect_events=None,
         expect_audio=None, extra_modules="", extra_links=(), top=""):
    return dict(name=name, module=module, params=params, rate=rate, block=block, frames=frames,
                events=list(events), audio=audio, expect_events=expect_events, expect_audio=expect_audio,
                extra_modules=extra_modules, extra_links=list(extra_links), top=top)


def build_cases():
    cases = []
    chord = [(0, [0x90, 64, 100]), (0, [0x90, 60, 100]), (0, [0x90, 67, 100])]
    for block in (512, 64):
        cases.append(case("arpeggiator_up_%d" % block, "Arpeggiator", {}, 44100, block, 44100, chord,
                          expect_events=arpeggio_up([64, 60, 67], 44100, block, 44100, 100)))

    triggers = list(range(3, 4096, 50))
    trig_audio = [[1.0 if f in set(triggers) else 0.0, 0.0] for f in range(4096)]
    for mode, octaves in ((3, 1), (4, 2)):
        cases.append(case("arpeggiator_trigger_%d_%d" % (mode, octaves), "Arpeggiator.trigger",
                          {2: mode, 5: octaves, 12: 1}, 48000, 64, 4096, chord, audio=trig_audio,
                          expect_events=arpeggio_triggered(mode, octaves, triggers, len(triggers)),
                          extra_links=[("host", 0, "m", 0)]))

    ks_events = [(0, [0x90, 38, 100]), (10, [0x95, 60, 90]), (70, [0x80, 38, 0]), (130, [0x90, 36, 100]),
                 (131, [0x85, 60, 0]), (200, [0xB3, 7, 100]), (260, [0xF8]), (300, [0x90, 36, 100]),
                 (310, [0x90, 38, 100]), (320, [0x91, 61, 5])]
    cases.append(case("key_switch", "MIDIKeySwitch", {1: 36, 2: 38}, 48000, 64, 512, ks_events,
                      expect_events=key_switch(ks_events, {36: 1, 38: 2}, 64)))

    frames = 1024
    row = [0.0] * frames
    col = [0.0] * frames
    for f in range(frames):
        row[f] = (f // 100) % 5 - 0.3 if f >= 40 else 0.0
        col[f] = -((f // 70) % 4) + 0.5
    values = {(1, 0): 1.0, (2, 1): 0.999, (3, 3): 0.25}
    params = {0: 12, 1: 96}
    for (r, c), v in values.items():
        params[21 + 10 * (r * 4 + c)] = v
    cases.append(case("matrix_midi", "MIDIMatrixSequencer_4", params, 48000, 64, frames,
                      audio=[[row[f], col[f]] for f in range(frames)],
                      expect_events=matrix_midi(4, 4, values, [float(F32(x)) for x in row],
                                                [float(F32(x)) for x in col], 12, 96),
                      extra_links=[("host", 0, "m", 0), ("host", 1, "m", 1)]))

    trigger = [1.0 if (f // 64) % 3 != 2 else 0.0 for f in range(640)]
    constants = "".join(
        '\t\t<Vorbel id="UID_%d" type="com.kestro.Constant" displayName="K%d" processingMode="process">\n'
        '\t\t\t<Parameter id="0">0</Parameter>\n\t\t\t<Parameter id="1">%d</Parameter>\n\t\t</Vorbel>\n'
        % (110 + k, k, v) for k, v in enumerate((0x91, 60, 100)))
    cases.append(case("message_creator", "MIDIMessageCreator", {0: 0}, 48000, 64, 640,
                      audio=[[trigger[f], 0.0] for f in range(640)],
                      expect_events=message_creator(trigger, 64, 48000, 0x91, 60, 100),
                      extra_modules=constants,
                      extra_links=[("UID_110", 0, "m", 0), ("UID_111", 0, "m", 1), ("UID_112", 0, "m", 2),
                                   ("host", 0, "m", 3)]))

    levels = [0.2, 0.2, 3.7, -0.5, -9.0, 0.75, 0.75, 0.0]
    block = 64
    inputs = [levels[f // block] - (0.25 if f % block == 5 else 0.0) for f in range(block * len(levels))]
    inputs32 = [float(F32(x)) for x in inputs]
    target = ('\t\t<Vorbel id="UID_120" type="com.kestro.Constant" displayName="C" processingMode="process">\n'
              '\t\t\t<Parameter id="0">0</Parameter>\n'
              '\t\t\t<Parameter id="1" userMin="0" userMax="10">5</Parameter>\n\t\t</Vorbel>\n')
    cases.append(case("parameter_modulator", "ParameterModulator", {}, 48000, block, len(inputs),
                      audio=[[inputs[f], 0.0] for f in range(len(inputs))],
                      expect_audio=modulated_constant(inputs32, block, 0.0, 10.0), extra_modules=target,
                      extra_links=[("host", 0, "m", 0), ("UID_120", 0, "host", 0)],
                      top='\t<ParameterLink producerId="UID_102" producerParamId="0" listenerId="UID_120" '
                          'listenerParamId="1"/>\n'))
    stepped = ('\t\t<Vorbel id="UID_120" type="com.kestro.Constant" displayName="C" processingMode="process">\n'
               '\t\t\t<Parameter id="0">0</Parameter>\n'
               '\t\t\t<Parameter id="1" userMin="0" userMax="1">0.5</Parameter>\n\t\t</Vorbel>\n')
    blocks = 24
    cases.append(case("parameter_modulator_relative", "ParameterModulatorRelative", {}, 48000, block, block * blocks,
                      audio=[[3.0 if f % block == 9 else 0.5, 0.0] for f in range(block * blocks)],
                      expect_audio=stepped_constant(blocks, block, 0.5, 3, 0.01, 1.0), extra_modules=stepped,
                      extra_links=[("host", 0, "m", 0), ("UID_120", 0, "host", 0)],
                      top='\t<ParameterLink producerId="UID_102" producerParamId="0" listenerId="UID_120" '
                          'listenerParamId="1"/>\n'))
    # An integer Variable (user range 0 .. 100) stepped by 3 a block: 0, 3,
    # ... 99, where 102 would leave the range, so it stays.
    integer = ('\t\t<Vorbel id="UID_120" type="com.kestro.VariableInt" displayName="V" processingMode="process">\n'
               '\t\t\t<Parameter id="0">0</Parameter>\n\t\t</Vorbel>\n')
    blocks = 40
    expected = stepped_integer(blocks, block, 0, 3, 100)
    assert expected[-1] == 99 and expected[34 * block - 1] == 99 and expected[33 * block - 1] == 96
    cases.append(case("parameter_modulator_relative_int", "ParameterModulatorRelative", {}, 48000, block,
                      block * blocks, audio=[[3.0 if f % block == 9 else 0.5, 0.0] for f in range(block * blocks)],
                      expect_audio=expected, extra_modules=integer,
                      extra_links=[("host", 0, "m", 0), ("UID_120", 0, "host", 0)],
                      top='\t<ParameterLink producerId="UID_102" producerParamId="0" listenerId="UID_120" '
                          'listenerParamId="0"/>\n'))
    return cases


# ---------------------------------------------------------------- running

def layout_text(c):
    ids = {"host": "UID_101", "m": "UID_102"}
    params = "".join('\t\t\t<Parameter id="%d">%r</Parameter>\n' % (k, v) for k, v in sorted(c["params"].items()))
    link = '<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>'
    links = [link % (ids.get(a, a), pa, ids.get(b, b), pb) for a, pa, b, pb in c["extra_links"]]
    if c["events"]:
        links.append(link % ("UID_101", 2, "UID_102", len([l for l in c["extra_links"] if l[2] == "m"])))
    if c["expect_events"] is not None:
        links.append(link % ("UID_102", 0, "UID_101", 2))
    module = ('\t\t<Vorbel id="UID_102" type="com.kestro.%s" displayName="M" processingMode="process">\n%s'
              '\t\t</Vorbel>\n' % (c["module"], params))
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Control" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '%s%s\t\t%s\n\t</VorbelGroup>\n%s</BoardLayout>\n'
            % (module, c["extra_modules"], "\n\t\t".join(links), c["top"]))


def read_midi_out(path):
    result = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[-1].startswith("port="):
                parts.pop()
            result.append((int(parts[0]), [int(x, 16) for x in parts[1:]]))
    return result


def run_case(c, args):
    work = os.path.join(args.work, c["name"])
    os.makedirs(work, exist_ok=True)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text(c))
    midi_in = os.path.join(work, "in.txt")
    with open(midi_in, "w") as f:
        for frame, data in sorted(c["events"], key=lambda x: x[0]):
            f.write("%d %s\n" % (frame, " ".join("%02x" % b for b in data)))
    wav = os.path.join(work, "in.wav")
    audio = c["audio"] or [[0.0, 0.0]] * c["frames"]
    write_wav_float32(wav, c["rate"], audio)
    out_wav, midi_out = os.path.join(work, "out.wav"), os.path.join(work, "out.txt")
    command = [args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", layout,
               "--rate", str(c["rate"]), "--max-frames", str(c["block"]), "--block", str(c["block"]),
               "--frames", str(c["frames"]), "--in", wav, "--out", out_wav, "--midi", midi_in,
               "--midi-out", midi_out]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        return ["auhost failed: " + run.stdout + run.stderr]
    problems = []
    if c["expect_events"] is not None:
        got = read_midi_out(midi_out)
        want = [(f, list(d)) for f, d in c["expect_events"] if f < c["frames"]]
        if got != want:
            first = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            problems.append("events differ from #%d (%d got, %d wanted):\n  got  %s\n  want %s"
                            % (first, len(got), len(want), got[first:first + 6], want[first:first + 6]))
    if c["expect_audio"] is not None:
        _, samples, _, _ = read_wav(out_wav)
        got = samples[:c["frames"], 0]
        want = np.array(c["expect_audio"], dtype=np.float64).astype(np.float32).astype(np.float64)
        bad = np.nonzero(np.abs(got - want) > 1e-6 * np.maximum(1.0, np.abs(want)))[0]
        if len(bad):
            problems.append("%d samples differ, first at frame %d: got %r, want %r"
                            % (len(bad), bad[0], got[bad[0]], want[bad[0]]))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args(argv)
    # The reference itself against the figures the rules give for a chord
    # at 44.1 kHz: note-ons at 0, 5512, 11024, 16537, 60 off at 4961.
    up = arpeggio_up([64, 60, 67], 44100, 512, 20000, 100)
    assert [f for f, d in up if d[0] == 0x90][:4] == [0, 5512, 11024, 16537], up
    assert next(f for f, d in up if d[:2] == [0x80, 60]) == 4961, up
    cases = [c for c in build_cases() if not args.case or c["name"] == args.case]
    failed = 0
    for c in cases:
        problems = run_case(c, args)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (c["name"], c["module"]))
            for p in problems:
                print("  " + p)
        else:
            print("ok   %s" % c["name"])
    print("%d of %d cases failed" % (failed, len(cases)))
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
