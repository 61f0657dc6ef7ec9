#!/usr/bin/env python3
"""The MIDI delays and quantizer, end to end through the plug-in.

Each case is a small layout (host device MIDI output -> one module -> device
MIDI input 1, which auhost's --midi-out shows as port 0) rendered at
44.1 kHz in blocks of 512 with a text list of events. The expected frames
come from the published rules with exact fractions, not from the project's
code: a module on the quarter-note time line advances Q = 512 / 22050
quarter notes a block (120 BPM) and sends an event due at d in the block
[P, P + Q) at offset floor(511 (d - P) / Q).

  midiseq_reference.py --auhost PATH --bundle PATH --work DIR [--case NAME]
"""

import argparse
import os
import subprocess
import sys
from fractions import Fraction as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from reference import write_wav_float32  # noqa: E402

RATE = 44100
BLOCK = 512
FRAMES = 100 * BLOCK
Q = F(BLOCK, RATE) * 2          # quarter notes a block at 120 BPM


def line_frame(due):
    """The frame a quarter-note line module sends an event due at `due` on."""
    k = due // Q                                  # the block holding it
    return int(k) * BLOCK + int((BLOCK - 1) * (due - k * Q) / Q)


def position(frame):
    """The position of an input event at an absolute frame."""
    k, offset = divmod(frame, BLOCK)
    return k * Q + offset * Q / BLOCK


def next_line(x, grid):
    return x if x % grid == 0 else (x // grid + 1) * grid


def delay_ms(events, ms):
    shift = ms * RATE // 1000
    return [(f + shift, b) for f, b in events]


def synced_delay(events, quarters):
    return sorted(((line_frame(position(f) + quarters), b) for f, b in events), key=lambda e: e[0])


def quantize(events, start, end, grid=F(1)):
    out, open_notes = [], {}
    for f, b in events:
        t = position(f)
        kind, key = b[0] & 0xF0, (b[0] & 0x0F, b[1])
        if not start and not end:
            due = t
        elif kind == 0x90 and b[2]:
            due = next_line(t, grid) if start else t
            open_notes.setdefault(key, (t, due))
        elif kind in (0x80, 0x90):
            if key in open_notes:
                arrival, on_due = open_notes.pop(key)
                due = t - arrival + on_due
                if end:
                    due = next_line(due, grid)
            else:
                due = t
        else:
            due = next_line(t, grid)
        out.append((due, b))
    out.sort(key=lambda e: e[0])
    return [(line_frame(d), b) for d, b in out]


NOTE = [(2205, [0x90, 60, 100]), (6615, [0xB0, 7, 1]), (13230, [0x80, 60, 0]), (22050, [0x91, 62, 90]),
        (30000, [0x81, 62, 0])]

CASES = [
    {"name": "delay-10ms", "type": "com.kestro.MIDIDelay", "params": {0: 10}, "events": NOTE,
     "expect": lambda e: delay_ms(e, 10)},
    {"name": "synced-delay-quarter", "type": "com.kestro.MIDISyncedDelay", "params": {0: 1}, "events": NOTE,
     "expect": lambda e: synced_delay(e, 1)},
    {"name": "quantize-start", "type": "com.kestro.MIDIQuantizer", "params": {0: 3, 3: 1, 4: 0}, "events": NOTE,
     "expect": lambda e: quantize(e, True, False)},
    {"name": "quantize-both", "type": "com.kestro.MIDIQuantizer", "params": {0: 3, 3: 1, 4: 1}, "events": NOTE,
     "expect": lambda e: quantize(e, True, True)},
    {"name": "quantize-end", "type": "com.kestro.MIDIQuantizer", "params": {0: 3, 3: 0, 4: 1}, "events": NOTE,
     "expect": lambda e: quantize(e, False, True)},
    {"name": "quantize-eighths-off", "type": "com.kestro.MIDIQuantizer", "params": {0: 5, 3: 0, 4: 0},
     "events": NOTE, "expect": lambda e: quantize(e, False, False)},
]


def layout_text(case):
    params = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(case["params"].items()))
    links = ['<Link producerId="UID_101" producerChannel="2" listenerId="UID_102" listenerChannel="0"/>',
             '<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="2"/>']
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="MIDI" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '\t\t<Vorbel id="UID_102" type="%s" displayName="M" processingMode="process">\n%s\t\t</Vorbel>\n'
            '\t\t%s\n\t</VorbelGroup>\n</BoardLayout>\n' % (case["type"], params, "\n\t\t".join(links)))


def read_midi_out(path):
    result = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts and parts[-1].startswith("port="):
                parts.pop()
            if parts:
                result.append((int(parts[0]), [int(x, 16) for x in parts[1:]]))
    return result


def run_case(case, args):
    work = os.path.join(args.work, case["name"])
    os.makedirs(work, exist_ok=True)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text(case))
    midi_in = os.path.join(work, "in.txt")
    with open(midi_in, "w") as f:
        for frame, data in case["events"]:
            f.write("%d %s\n" % (frame, " ".join("%02x" % b for b in data)))
    wav = os.path.join(work, "in.wav")
    write_wav_float32(wav, RATE, [(0.0, 0.0)] * FRAMES)
    midi_out = os.path.join(work, "out.txt")
    command = [args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", layout,
               "--rate", str(RATE), "--max-frames", str(BLOCK), "--block", str(BLOCK), "--frames", str(FRAMES),
               "--in", wav, "--out", os.path.join(work, "out.wav"), "--midi", midi_in, "--midi-out", midi_out]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        return ["auhost failed: " + run.stdout + run.stderr]
    got, want = read_midi_out(midi_out), [(f, b) for f, b in case["expect"](case["events"]) if f < FRAMES]
    return [] if got == want else ["got  %s\n  want %s" % (got, want)]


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
        print(("FAIL " if problems else "ok   ") + case["name"])
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    print("%d cases failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
