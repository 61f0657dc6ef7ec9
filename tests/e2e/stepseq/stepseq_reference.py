#!/usr/bin/env python3
"""The step sequencer end to end through the plug-in, against exact fractions.

Each case is a layout whose "sequences" attribute this script builds itself:
a grid of 64 x 32 x 128 signed bytes written cell by cell, compressed with
Python's zlib and encoded with its base64, with the size and the checksum
(the sum of the compressed bytes taken as signed) beside it; "seqsPlaying"
likewise from 16 little-endian integers; the play list as text lines. The
layouts are rendered by auhost at 44.1 kHz in blocks of 512 and the MIDI the
sequencer sends (--midi-out) is compared with frames worked out here in
exact rational arithmetic from the sequencer's rules, never from the
project's code:

- a loop of n steps lasts n/8 quarter notes; a cell > 0 starts a note at
  j/8, a note ends one sample (tempo / 60 / rate quarter notes) before the
  step that ends it; a block starting at P in the loop of length L sends
  the events in [P, P + Q) at offset floor(B (t - P) / Q), the sample the
  position t falls on, and a block that wraps sends the head of the next
  loop, from S, at floor(B (L - P + t - S) / Q);
- following the host (--playing --tempo 120) the position in the loop is
  the host's position in its 4/4 bar;
- a stop sends controllers 123 and 120 on the 16 channels and nothing else;
- the published transport, read back by a Sync Extractor: the signature is
  n/32 in lowest terms with a denominator of at least 4, the bar moves on by
  n/8 each loop; in Playlist Mode events start .. end repeat in order, each
  event's tempo in the record from the block after its wrap.

A layout round trip through vorbelctl keeps the grid, the channel choices,
the play list and its defaults (compared after decoding, not as text).

  stepseq_reference.py --auhost PATH --bundle PATH --vorbelctl PATH --work DIR [--case NAME]
"""

import argparse
import base64
import math
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib
from fractions import Fraction as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import reference  # noqa: E402  (the WAV helpers)

np = reference.np

RATE = 44100
BLOCK = 512
SEQUENCER = "com.kestro.MidiStepSequencer"
FIELDS = ["playing", "bpm", "numerator", "denominator", "spp", "ppq", "bar", "trigger", "looping", "cycle_start",
          "cycle_end", "sample_pos"]
OUT_CHANNELS = 16


# ------------------------------------------------------------------ stored data

class Grid:
    """64 sequences x 32 steps x 128 notes, written cell by cell."""

    def __init__(self):
        self.cells = {}

    def note(self, seq, note, start, velocity, length=1):
        """A note from step start over length steps: velocity, -1 ..., -2."""
        self.cells[(seq, start, note)] = velocity
        for j in range(start + 1, start + length):
            self.cells[(seq, j, note)] = -2 if j == start + length - 1 else -1
        return self

    def bytes(self):
        raw = bytearray(64 * 32 * 128)
        for (s, j, n), v in self.cells.items():
            raw[s * 4096 + j * 128 + n] = v & 0xFF
        return bytes(raw)


def signed_sum(data):
    return sum(b - 256 if b > 127 else b for b in data)


def sequencer_attributes(grid, seqs_playing=None, play_list=None, start=0, end=15, default_bpm="120.0",
                         default_steps=32):
    packed = zlib.compress(grid.bytes())
    playing = struct.pack("<16i", *(seqs_playing if seqs_playing is not None else range(16)))
    lines = play_list if play_list is not None else [[64] * 16 + ["120.0", 32]] * 16
    return [("sequences", base64.b64encode(packed).decode()), ("sequencesCompressed", "yes"),
            ("sequencesCompressedSize", str(len(packed))), ("sequencesSum", str(signed_sum(packed))),
            ("seqsPlaying", base64.b64encode(playing).decode()), ("seqsPlayingSum", str(signed_sum(playing))),
            ("playListStartEvent", str(start)), ("playListEndEvent", str(end)), ("playListSize", str(len(lines))),
            ("defaultBPM", default_bpm), ("defaultNumSteps", str(default_steps)),
            ("playList", "".join(",".join(str(x) for x in line) + "\n" for line in lines))]


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\n", "&#10;")


def layout_text(modules, links=(), sync_links=(), param_links=()):
    """modules: (uid, type, params, attributes); links: (producer, channel, listener, channel)."""
    parts = ['<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
             '\t<VorbelGroup id="UID_100" displayName="Seq" processingMode="process">\n'
             '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n']
    for uid, kind, params, attributes in modules:
        body = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(params.items()))
        body += "".join('\t\t\t<CustomData name="%s">%s</CustomData>\n' % (k, escape(v)) for k, v in attributes)
        parts.append('\t\t<Vorbel id="%s" type="%s" displayName="%s" processingMode="process">\n%s\t\t</Vorbel>\n'
                     % (uid, kind, uid, body))
    parts += ['\t\t<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>\n' % link
              for link in links]
    parts.append('\t</VorbelGroup>\n')
    parts += ['\t<SyncLink source="%s" destination="%s"/>\n' % pair for pair in sync_links]
    parts += ['\t<ParameterLink producerId="%s" producerParamId="%d" listenerId="%s" listenerParamId="%d"/>\n'
              % link for link in param_links]
    parts.append('</BoardLayout>\n')
    return "".join(parts)


# ------------------------------------------------------------------ the rules

def loop_events(grid, seqs, steps, pps):
    """(key, bytes) of one loop in key order, equal keys in channel, note, step order."""
    events = []
    for k in range(16):
        s = seqs[k]
        for n in range(128):
            if s > 63 or not any(grid.cells.get((s, j, n), 0) > 0 for j in range(32)):
                continue
            held = False
            for j in range(steps):
                cell = grid.cells.get((s, j, n), 0)
                t = F(j, 8)
                if cell > 0:
                    if held:
                        events.append((t - pps, [0x90 | k, n, 0]))
                    events.append((t, [0x90 | k, n, cell]))
                    held = True
                elif cell == 0 and held:
                    events.append((t - pps, [0x90 | k, n, 0]))
                    held = False
            if held:
                events.append((F(steps, 8) - pps, [0x90 | k, n, 0]))
    return sorted(events, key=lambda e: e[0])  # sorted() is stable


def emit(events, lo, hi, base, span, start, length, frame0, out):
    for key, data in events:
        if lo <= key < hi:
            offset = min(max(base + math.floor(span * (key - start) / length), 0), BLOCK - 1)
            out.append((frame0 + offset, data))


def signature(steps):
    g = math.gcd(steps, 32)
    n, d = steps // g, 32 // g
    if d < 4:
        n, d = n * 4 // d, 4
    return n, d


class FreeSequencer:
    """The sequencer running at its own tempo, block by block, in fractions."""

    def __init__(self, grid, steps=32, bpm=120, play_list=None, start=0, end=0, seqs=range(16)):
        self.grid, self.steps, self.bpm = grid, steps, F(bpm)
        self.play_list, self.first, self.last, self.seqs = play_list, start, end, list(seqs)
        self.running, self.pending, self.current, self.next = False, None, start if play_list else 0, 0
        self.position, self.bar_start, self.bar_length = F(0), F(0), F(4)
        self.records = []

    def tempo(self):
        return F(self.play_list[self.current][1]) if self.play_list else self.bpm

    def build(self, restart, pps):
        if restart or self.next > self.last or self.next < self.first:
            self.next = self.first
        event = self.play_list[self.next] if self.play_list else None
        steps = event[2] if event else self.steps
        self.position = F(0)
        if restart:
            self.bar_length, self.bar_start = F(steps, 8), F(0)
            self.numerator, self.denominator = signature(steps)
        else:
            self.bar_start += self.bar_length
            self.pending = steps
        self.events = loop_events(self.grid, event[0] if event else self.seqs, steps, pps)
        self.current, self.next = self.next, self.next + 1

    def block(self, k, play=None):
        out = []
        if self.pending is not None:
            self.bar_length = F(self.pending, 8)
            self.numerator, self.denominator = signature(self.pending)
            self.pending = None
        if play is False and self.running:
            self.running = False
            out = [(k * BLOCK, [0xB0 | c, cc, 0]) for c in range(16) for cc in (123, 120)]
        elif play and not self.running:
            self.running = True
            self.build(True, self.tempo() / 60 / RATE)
        if self.running:
            tempo = self.tempo()
            q = tempo / 60 * BLOCK / RATE
            p, length = self.position, self.bar_length
            self.records.append({"bpm": tempo, "numerator": self.numerator, "denominator": self.denominator,
                                 "ppq": p + self.bar_start, "bar": self.bar_start})
            end = p + q
            if end > length:
                emit(self.events, p, length, 0, BLOCK, p, q, k * BLOCK, out)
                self.build(False, q / BLOCK)
                r = end - length
                emit(self.events, F(0), r, 0, BLOCK, p - length, q, k * BLOCK, out)
                self.position = r
            else:
                emit(self.events, p, end, 0, BLOCK, p, q, k * BLOCK, out)
                self.position = end
        else:
            self.records.append(None)
        return out


def following_host(grid, frames, tempo=120, steps=32):
    """Following the host from frame 0 (4/4, playing)."""
    q = F(tempo, 60) * BLOCK / RATE
    events = loop_events(grid, list(range(16)), steps, F(tempo, 60) / RATE)
    out = []
    for k in range(frames // BLOCK):
        ppq = k * q
        p = ppq - ppq // 4 * 4
        end = p + q
        if end > 4:
            emit(events, p, F(4), 0, BLOCK, p, q, k * BLOCK, out)
            emit(events, F(0), end - 4, 0, BLOCK, p - 4, q, k * BLOCK, out)
        else:
            emit(events, p, end, 0, BLOCK, p, q, k * BLOCK, out)
    return out


# ------------------------------------------------------------------ running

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


def render(args, name, layout, frames, extra=(), midi_in=None):
    """(MIDI sent, audio out) or a problem text."""
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "layout.vorbel")
    with open(path, "w") as f:
        f.write(layout)
    wav = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav, RATE, np.zeros((frames, 2)))
    midi_out = os.path.join(work, "out.txt")
    command = [args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", path, "--rate",
               str(RATE), "--max-frames", str(BLOCK), "--block", str(BLOCK), "--in", wav, "--out",
               os.path.join(work, "out.wav"), "--out-channels", str(OUT_CHANNELS), "--midi-out", midi_out]
    if midi_in:
        midi = os.path.join(work, "in.txt")
        with open(midi, "w") as f:
            f.write("".join("%d %s\n" % (frame, " ".join("%02x" % b for b in data)) for frame, data in midi_in))
        command += ["--midi", midi]
    done = subprocess.run(command + list(extra), capture_output=True, text=True)
    if done.returncode != 0:
        return "auhost failed: " + done.stdout + done.stderr
    return read_midi_out(midi_out), reference.read_wav(os.path.join(work, "out.wav"))[1]


def compare(got, want, what="events"):
    if got == want:
        return []
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return ["%s: first difference at %d: got %s, want %s" % (what, i, g, w)]
    return ["%s: %d, want %d (first extra: %s)" % (what, len(got), len(want),
                                                    (got[len(want):] or want[len(got):])[:3])]


# MIDI out of the sequencer into the host's MIDI input (after its 16 audio
# inputs); the extractor probe into host audio 0..11.
MIDI_TO_HOST = ("UID_102", 0, "UID_101", OUT_CHANNELS)
PROBE = [("UID_103", k, "UID_101", k) for k in range(len(FIELDS))]
ISSUE_GRID = Grid().note(0, 60, 0, 100, 3).note(0, 64, 4, 127)
# The issue's frames: note 60 on steps 0-2, note 64 on step 4, the next loop from 88200.
ISSUE_FRAMES = [(0, [0x90, 60, 100]), (8267, [0x90, 60, 0]), (11025, [0x90, 64, 127]), (13780, [0x90, 64, 0]),
                (88200, [0x90, 60, 100])]


def case_following(args):
    frames = 200 * BLOCK
    layout = layout_text([("UID_102", SEQUENCER, {}, sequencer_attributes(ISSUE_GRID))], [MIDI_TO_HOST],
                         [("UID_101", "UID_102")])
    result = render(args, "following", layout, frames, ["--playing", "--tempo", "120"])
    if isinstance(result, str):
        return [result]
    want = following_host(ISSUE_GRID, frames)
    assert all(e in want for e in ISSUE_FRAMES), want[:6]
    # An offset outside its block would move its event into another block's frames.
    return compare(result[0], want)


def played_by_controllers(grid, moves, frames, params=None, attributes=None):
    """A free-running sequencer played by controller 20 through "CC To Params"
    (linked to "Play"), fed from the host's MIDI output (after its two audio
    outputs, the input WAV's channels); the parameter changes after the block
    that carries the controller, so the sequencer reacts at a later block."""
    layout = layout_text([("UID_102", SEQUENCER, params or {}, attributes or sequencer_attributes(grid)),
                          ("UID_104", "com.kestro.MIDICCToParams", {}, [])],
                         [("UID_101", 2, "UID_104", 0), MIDI_TO_HOST], (),
                         [("UID_104", 20, "UID_102", 5)])
    return layout, [(frame, [0xB0, 20, 127 if on else 0]) for frame, on in moves]


def case_start_stop(args):
    moves = [(100, True), (60 * BLOCK + 7, False)]
    layout, midi = played_by_controllers(ISSUE_GRID, moves, 100 * BLOCK)
    result = render(args, "start-stop", layout, 100 * BLOCK, midi_in=midi)
    if isinstance(result, str):
        return [result]
    got = result[0]
    if not got or got[0][0] % BLOCK:
        return ["the first event does not open a block: %s" % got[:1]]
    first = got[0][0] // BLOCK
    seq = FreeSequencer(ISSUE_GRID)
    want = []
    for k in range(100):
        play = True if k == first else (False if k == first + 60 else None)
        want += seq.block(k, play)
    problems = compare(got, want)
    stop = [e for e in got if e[1][0] & 0xF0 == 0xB0]
    if len(stop) != 32 or any(e[0] != stop[0][0] for e in got if e[0] // BLOCK == stop[0][0] // BLOCK):
        problems.append("the stop block holds %d controllers and other events" % len(stop))
    return problems


def case_signatures(args):
    problems = []
    for steps, (num, den) in [(24, (3, 4)), (12, (3, 8)), (1, (1, 32))]:
        assert signature(steps) == (num, den)
        layout = layout_text([("UID_102", SEQUENCER, {2: steps}, sequencer_attributes(ISSUE_GRID)),
                              ("UID_103", "com.kestro.SyncExtractor", {}, [])],
                             PROBE, [("UID_102", "UID_103")], [("UID_101", 1, "UID_102", 5)])
        blocks = 60
        result = render(args, "signature-%d" % steps, layout, blocks * BLOCK, ["--set-param", "1=1"])
        if isinstance(result, str):
            problems.append(result)
            continue
        audio = result[1]
        seq = FreeSequencer(ISSUE_GRID, steps=steps)
        for k in range(blocks):
            seq.block(k, True if k == 0 else None)
        for k in range(1, blocks):
            row = seq.records[k]
            got = {f: audio[k * BLOCK, FIELDS.index(f)] for f in ("numerator", "denominator", "bar", "playing")}
            if (got["numerator"], got["denominator"]) != (num, den) or got["playing"] != 1:
                problems.append("%d steps, block %d: %s, want %d/%d" % (steps, k, got, num, den))
                break
            if abs(got["bar"] - float(row["bar"])) > 1e-6 * max(1, float(row["bar"])):
                problems.append("%d steps, block %d: bar %r, want %s" % (steps, k, got["bar"], row["bar"]))
                break
    return problems


def case_play_list(args):
    grid = Grid()
    for s in range(6):
        grid.note(s, 40 + s, 0, 100, 2)
    # Events 0..5, each 8 steps on its own sequence; tempos differ from 2 on.
    tempos = ["120.0", "120.0", "120.0", "90.0", "150.0", "120.0"]
    lines = [[s] + [64] * 15 + [tempos[s], 8] for s in range(6)]
    attributes = sequencer_attributes(grid, play_list=lines, start=2, end=4)
    layout = layout_text([("UID_102", SEQUENCER, {4: 1}, attributes), ("UID_103", "com.kestro.SyncExtractor", {}, [])],
                         PROBE + [MIDI_TO_HOST], [("UID_102", "UID_103")], [("UID_101", 1, "UID_102", 5)])
    blocks = 400
    result = render(args, "play-list", layout, blocks * BLOCK, ["--set-param", "1=1"])
    if isinstance(result, str):
        return [result]
    seq = FreeSequencer(grid, play_list=[(line[:16], F(line[16]), line[17]) for line in lines], start=2, end=4)
    want = []
    for k in range(blocks):
        want += seq.block(k, True if k == 0 else None)
    notes = [data[1] for _, data in want if data[2]]
    assert notes[:7] == [42, 43, 44, 42, 43, 44, 42], notes[:7]
    problems = compare(result[0], want)
    audio = result[1]
    for k in range(1, blocks):
        if abs(audio[k * BLOCK, FIELDS.index("bpm")] - float(seq.records[k]["bpm"])) > 1e-4:
            problems.append("block %d: tempo %r, want %s" % (k, audio[k * BLOCK, 1], seq.records[k]["bpm"]))
            break
    return problems


def module_attributes(path, uid="UID_102"):
    root = ET.parse(path).getroot()
    for element in root.iter("Vorbel"):
        if element.get("id") == uid:
            return {c.get("name"): (c.text or "") for c in element.iter("CustomData")}, \
                   {int(p.get("id")): p.text for p in element.iter("Parameter")}
    return None, None


def decoded(attributes):
    grid = zlib.decompress(base64.b64decode(attributes["sequences"]))
    playing = struct.unpack("<16i", base64.b64decode(attributes["seqsPlaying"]))
    lines = [line.split(",") for line in attributes["playList"].splitlines()]
    lines = [[int(x) for x in line[:16]] + [float(line[16]), int(line[17])] for line in lines]
    return grid, playing, lines, (int(attributes["playListStartEvent"]), int(attributes["playListEndEvent"]),
                                  int(attributes["playListSize"]), float(attributes["defaultBPM"]),
                                  int(attributes["defaultNumSteps"]))


def case_roundtrip(args):
    grid = Grid().note(0, 60, 0, 100, 3).note(63, 0, 31, 1).note(17, 127, 5, 64, 20)
    lines = [[(s + k) % 65 for k in range(16)] + ["%.1f" % (60 + s), 1 + s] for s in range(20)]
    playing = [63 - 4 * k if k % 2 else k for k in range(16)]
    attributes = sequencer_attributes(grid, seqs_playing=playing, play_list=lines, start=3, end=17,
                                      default_bpm="96.500000", default_steps=12)
    work = os.path.join(args.work, "roundtrip")
    os.makedirs(work, exist_ok=True)
    src, dst = os.path.join(work, "in.vorbel"), os.path.join(work, "out.vorbel")
    with open(src, "w") as f:
        f.write(layout_text([("UID_102", SEQUENCER, {}, attributes)]))
    done = subprocess.run([args.vorbelctl, "roundtrip", src, dst], capture_output=True, text=True)
    if done.returncode != 0:
        return ["vorbelctl failed: " + done.stdout + done.stderr]
    got, params = module_attributes(dst)
    if got is None:
        return ["no sequencer in the saved layout"]
    g_grid, g_playing, g_lines, g_fields = decoded(got)
    problems = []
    if g_grid != grid.bytes():
        problems.append("grid differs")
    if list(g_playing) != playing:
        problems.append("seqsPlaying %s, want %s" % (g_playing, playing))
    want_lines = [line[:16] + [float(line[16]), line[17]] for line in lines]
    if g_lines != want_lines:
        problems.append("play list differs: %s" % compare(g_lines, want_lines, "lines"))
    if g_fields != (3, 17, 20, 96.5, 12):
        problems.append("fields %s" % (g_fields,))
    if 21 in params:
        problems.append("\"Sequence for Channel 16\" was saved as a parameter")
    if int(got["sequencesCompressedSize"]) != len(base64.b64decode(got["sequences"])):
        problems.append("compressed size")
    if int(got["sequencesSum"]) != signed_sum(base64.b64decode(got["sequences"])):
        problems.append("sequences checksum")
    return problems


CASES = {
    "following": case_following,
    "start-stop": case_start_stop,
    "signatures": case_signatures,
    "play-list": case_play_list,
    "roundtrip": case_roundtrip,
}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--vorbelctl", required=True)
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
