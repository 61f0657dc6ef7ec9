#!/usr/bin/env python3
"""The sync modules end to end through the plug-in, against exact fractions.

Each case is a small layout that follows the host device's transport (a
SyncLink from the host device), rendered by auhost with --tempo, --beat and
--playing. Its output is compared with frames computed here from the
modules' published rules, in exact rational arithmetic (fractions), never
from the project's code:

- "Sync To MIDI Clock" (MIDI clock out, --midi-out): Start and a clock at
  frame 0, then each clock j (at j/24 quarter note) on the sample its exact
  position s falls on, floor(s), at every block size; a clock exactly on a
  block boundary opens the later block. From another position: Continue,
  Song Position Pointer, then the clocks strictly after it.
- "Sync to DIN Sync" (audio out): a pulse of trunc(H / b) samples on every
  second multiple of the half period H (none at 0), the gate 1 throughout.
- The sources (transport, creator, MIDI clock in) and the extractor
  following the host, read back through the extractor: sync_sources.py.

  sync_reference.py --auhost PATH --bundle PATH --work DIR [--case NAME]
"""

import argparse
import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import reference  # noqa: E402  (the WAV, MIDI list and auhost helpers)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sync_sources  # noqa: E402  (the sources read back by the extractor)

np = reference.np


def layout_text(module_type, params, links):
    params_text = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(params.items()))
    links_text = "".join('\t\t<Link producerId="UID_102" producerChannel="%d" listenerId="UID_101" '
                         'listenerChannel="%d"/>\n' % link for link in links)
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Sync" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '\t\t<Vorbel id="UID_102" type="%s" displayName="M" processingMode="process">\n%s\t\t</Vorbel>\n'
            '%s\t</VorbelGroup>\n\t<SyncLink source="UID_101" destination="UID_102"/>\n</BoardLayout>\n'
            % (module_type, params_text, links_text))


# ------------------------------------------------------------------ MIDI clock

def midi_clock_expected(rate, tempo, beat, frames):
    """(frame, bytes) of every message in the first `frames` frames."""
    beat = Fraction(beat)
    samples_per_qn = Fraction(rate * 60) / Fraction(tempo)
    out = []
    if beat == 0:
        out += [(0, [0xFA]), (0, [0xF8])]
        first = 1
    else:
        out.append((0, [0xFB]))
        sixteenths = max(0, math.trunc(beat * 4))
        out.append((0, [0xF2, sixteenths & 0x7F, (sixteenths >> 7) & 0x7F]))
        first = math.floor(beat * 24) + 1 if beat >= 0 else 0
    j = first
    while True:
        s = (Fraction(j, 24) - beat) * samples_per_qn  # sample position of clock j
        if math.floor(s) >= frames:
            break
        out.append((math.floor(s), [0xF8]))
        j += 1
    return out


def midi_case(args, name, tempo, beat, seconds, rate=48000, block=512):
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text("com.kestro.SyncToMIDI", {}, [(0, 2)]))
    frames = seconds * rate
    wav = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav, rate, np.zeros((frames, 2)))
    midi_out = os.path.join(work, "out.txt")
    failed = reference.auhost_render(args, "midi-effect", layout, rate, block,
                                     ["--in", wav, "--out", os.path.join(work, "out.wav"), "--midi-out", midi_out,
                                      "--tempo", str(tempo), "--beat", str(beat), "--playing"])
    if failed:
        return [failed]
    got = [(frame, data) for frame, data, _ in reference.read_midi_list(midi_out)]
    want = midi_clock_expected(rate, tempo, beat, frames)
    if got == want:
        return []
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return ["first difference at message %d: got %s, want %s" % (i, g, w)]
    return ["%d messages, want %d" % (len(got), len(want))]


# ------------------------------------------------------------------ DIN sync

NOTE_VALUES = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 384]


def din_expected(rate, block, tempo, choice, frames):
    samples_per_qn = Fraction(rate * 60) / Fraction(tempo)
    half = Fraction(2, NOTE_VALUES[choice]) * samples_per_qn  # half period in samples
    length = math.trunc(half)
    pulse = np.zeros(frames)
    j = 2
    while math.floor(j * half) < frames:
        start = math.floor(j * half)
        pulse[start:start + length] = 1.0
        j += 2
    return pulse, length


def din_case(args, name, choice, seconds=4, rate=44100, block=512, tempo=120):
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text("com.kestro.SyncToDINSync", {0: choice}, [(0, 0), (1, 1)]))
    frames = seconds * rate
    wav = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav, rate, np.zeros((frames, 2)))
    out = os.path.join(work, "out.wav")
    failed = reference.auhost_render(args, "effect", layout, rate, block,
                                     ["--in", wav, "--out", out, "--tempo", str(tempo), "--playing"])
    if failed:
        return [failed]
    got = reference.read_wav(out)[1]
    want, length = din_expected(rate, block, tempo, choice, frames)
    problems = []
    wrong = np.nonzero(got[:, 0] != want)[0]
    if len(wrong):
        problems.append("pulse (length %d): first wrong frame %d: got %g" % (length, wrong[0], got[wrong[0], 0]))
    if not np.all(got[:, 1] == 1.0):
        problems.append("gate not 1.0 throughout")
    return problems


CASES = {
    "clock-from-0": lambda a: midi_case(a, "clock-from-0", 120, 0, 20),
    "clock-from-beat-2": lambda a: midi_case(a, "clock-from-beat-2", 120, 2, 2),
    "clock-at-5000": lambda a: midi_case(a, "clock-at-5000", 120, 5000, 1),
    "clock-97-bpm": lambda a: midi_case(a, "clock-97-bpm", 97, "1.25", 5, rate=44100, block=256),
    "din-1-96": lambda a: din_case(a, "din-1-96", 12),
    "din-1-4": lambda a: din_case(a, "din-1-4", 3),
}
CASES.update(sync_sources.CASES)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args(argv)
    failed = 0
    names = [args.case] if args.case else list(CASES)
    for name in names:
        problems = CASES[name](args)
        print(("FAIL " if problems else "ok   ") + name)
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    print("%d of %d cases failed" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
