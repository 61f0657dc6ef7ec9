#!/usr/bin/env python3
"""The MIDI delays, quantizer, loop buffers, file player, file looper and
file recorder, end to end through the plug-in.

Each case is a small layout (host device MIDI output -> one module -> device
MIDI input 1, which auhost's --midi-out shows as port 0) rendered at
44.1 kHz in blocks of 512 with a text list of events. The expected frames
come from the published rules with exact fractions, not from the project's
code: a module on the quarter-note time line advances Q = 512 / 22050
quarter notes a block (120 BPM) and sends an event due at d in the block
[P, P + Q) at offset floor(512 (d - P) / Q), on the frame d falls on.

The loop buffers are worked through block by block as their rules say
(keys in samples; the synced twin's in quarter notes, its formulas in
double in the order written). Files for the player and the looper are
written by csvmidi and enter the media pool from the layout; "Play" and
"Recording", which layouts do not keep, are switched from host parameter 0
through a parameter link. The recorder's take, written when the unit goes
away, is read back with midicsv.

  midiseq_reference.py --auhost PATH --bundle PATH --work DIR [--case NAME]
"""

import argparse
import math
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
    return math.floor(due * BLOCK / Q)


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


# ---------------------------------------------------------------- loop buffers

def held_update(held, b):
    kind, key = b[0] & 0xF0, (b[0] & 0x0F, b[1])
    if kind == 0x90 and b[2]:
        held.add(key)
    elif kind == 0x80 or kind == 0x90:
        held.discard(key)


def close_held(held, out, offset):
    for channel, note in sorted(held):
        out.append((offset, [0x90 + channel, note, 0]))
    held.clear()


def midi_buffer(events, length_ms, speed, frames, loop_in=0, loop_out=100):
    """The sample loop buffer in Capture, block by block: each input passes
    and is stored at position + trunc(offset x speed) (a key past the loop
    end wraps back), then the window of trunc(B x speed) samples plays,
    wrapping at the loop end with held notes closed at the wrap offset."""
    length = length_ms * RATE // 1000
    a, b = math.trunc(0.01 * loop_in * length), math.trunc(0.01 * loop_out * length)
    start, end = min(a, b), max(a, b)
    store, held, out = [], set(), []
    position = start
    n = math.trunc(BLOCK * speed)

    def play(lo, hi, base, block_out):
        for key, data in sorted((e for e in store if lo <= e[0] < hi), key=lambda e: e[0]):
            block_out.append((base + math.trunc((key - lo) / speed), data))
            held_update(held, data)

    for k in range(frames // BLOCK):
        block_out = []
        if position > end:
            position = start
            close_held(held, block_out, 0)
        wraps = position + n > end
        for f, data in events:
            if k * BLOCK <= f < (k + 1) * BLOCK:
                offset = f - k * BLOCK
                block_out.append((offset, data))
                key = position + math.trunc(offset * speed)
                if wraps and key >= end:  # the loop end is the next pass's start
                    key = key - end + start
                store.append((key, data))
        if not wraps:
            play(position, position + n, 0, block_out)
            position += n
        else:
            old = position
            play(old, end, 0, block_out)
            position = old + n + start - end
            w = math.trunc((end - old) / speed)
            close_held(held, block_out, w)
            play(start, position, w, block_out)
        out += [(k * BLOCK + o, d) for o, d in block_out]
    # The host takes each block's events in offset order.
    return sorted(out, key=lambda e: e[0])


def synced_buffer(events, quarters, frames, playing, tempo=120.0):
    """The synced twin following the host (in Capture): while the host is
    stopped only the input's note-offs pass, so a note sent on before the
    stop still ends; playing, a window of n = D / 60 x tempo quarter notes
    from its loop start, keys position + offset x r (r = n / B); a key
    `lead` quarter notes into the window plays on floor(lead / r + 10^-6),
    the sample it falls on (within 0 .. B - 1), the wrap's note offs on
    floor((end - position) / r + 10^-6)."""
    if not playing:
        return [(f, d) for f, d in events
                if d[0] & 0xF0 == 0x80 or (d[0] & 0xF0 == 0x90 and d[2] == 0)]
    start, end = quarters * 0.01 * 0.0, quarters * 0.01 * 100.0
    store, held, out = [], set(), []
    position, running = 0.0, False
    duration = BLOCK / RATE
    for k in range(frames // BLOCK):
        block_out = []
        if position > end:
            position = start
            close_held(held, block_out, 0)
        n = duration / 60 * tempo
        r = n / BLOCK
        if not running:
            position = start
        wraps = position + n > end
        for f, data in events:
            if k * BLOCK <= f < (k + 1) * BLOCK:
                offset = f - k * BLOCK
                block_out.append((offset, data))
                key = position + offset * r
                if wraps and key >= end:  # the loop end is the next pass's start
                    key = key - end + start
                store.append((key, data))

        def sample(lead, into):
            return min(max(math.floor((lead + into) / r + 1e-6), 0), BLOCK - 1)

        def play(lo, hi, lead):
            for key, data in sorted((e for e in store if lo <= e[0] < hi), key=lambda e: e[0]):
                block_out.append((sample(lead, key - lo), data))
                held_update(held, data)

        if not wraps:
            play(position, position + n, 0.0)
            position += n
        else:
            old = position
            play(old, end, 0.0)
            position = old + n + start - end
            w = end - old
            close_held(held, block_out, sample(w, 0.0))
            play(start, position, w)
        running = True
        out += [(k * BLOCK + o, d) for o, d in block_out]
    # The host takes each block's events in offset order.
    return sorted(out, key=lambda e: e[0])


BUFFER_IN = [(300, [0xB0, 7, 9]), (1000, [0x94, 64, 90]), (20000, [0x90, 60, 100]), (30000, [0x80, 60, 0])]
BUFFER_FRAMES = 262 * BLOCK


# ---------------------------------------------------------------- file player and looper

PPQ = 480


def smf_csv(events, end_tick):
    """One track at 120 BPM in 4/4 (480 ticks a quarter note): (tick, csv event text)."""
    lines = ["0, 0, Header, 1, 2, %d" % PPQ, "1, 0, Start_track", "1, 0, Tempo, 500000",
             "1, 0, Time_signature, 4, 2, 24, 8", "1, %d, End_track" % end_tick, "2, 0, Start_track"]
    lines += ["2, %d, %s" % (tick, text) for tick, text in events]
    lines += ["2, %d, End_track" % end_tick, "0, 0, End_of_file"]
    return "\n".join(lines) + "\n"


def file_events(events):
    """(position in quarter notes, bytes) of csv events."""
    out = []
    for tick, text in events:
        kind, channel, a, b = [x.strip() for x in text.split(",")]
        status = {"Note_on_c": 0x90, "Note_off_c": 0x80, "Control_c": 0xB0}[kind] + int(channel)
        out.append((F(tick, PPQ), [status, int(a), int(b)]))
    return out


def player(events, length, frames, loop):
    """Free running at 120 BPM, speed 1: A = Q a block; an event at e in
    [P, P + A) at floor(B (e - P) / A), on the frame it falls on; looping,
    the block holding the file end L plays the file's start from there, an
    event at e on floor(B (L - P + e) / A). Without the loop the first block at or past L sends
    the 32 all-notes-off controllers and stops."""
    out, p = [], F(0)
    for k in range(frames // BLOCK):
        if not loop and p >= length:
            out += [(k * BLOCK, list(c)) for c in ALL_NOTES_OFF]
            break
        for e, data in events:
            if p <= e < p + Q:
                out.append((k * BLOCK + math.floor(BLOCK * (e - p) / Q), data))
        if loop and p <= length < p + Q:
            end = p + Q - length
            for e, data in events:
                if 0 <= e < end:
                    out.append((k * BLOCK + math.floor(BLOCK * (length - p + e) / Q), data))
            p = end
        else:
            p += Q
    return out


def slaved_player(events, loop_end, frames):
    """Following a host that plays from 0 and cycles 0 .. loop_end: each
    block plays the host's window [p, p + Q), each event on the frame it
    falls on; the block holding the loop end ends the held notes on the
    wrap's frame, floor(B (end - p) / Q), and plays the file's start from
    there."""
    out, held = [], set()
    for k in range(frames // BLOCK):
        p = (k * Q) % loop_end
        block = []
        for e, data in events:
            if p <= e < p + Q:
                block.append((math.floor(BLOCK * (e - p) / Q), data))
        if p <= loop_end < p + Q:
            w = math.floor(BLOCK * (loop_end - p) / Q)
            for _, data in block:
                held_update(held, data)
            closing = []
            close_held(held, closing, w)
            block += closing
            for e, data in events:
                if 0 <= e < p + Q - loop_end:
                    block.append((math.floor(BLOCK * (loop_end - p + e) / Q), data))
        for _, data in block:
            held_update(held, data)
        out += [(k * BLOCK + o, d) for o, d in block]
    return out


def looper(events, length, frames):
    """The looper's window [P, P + Q) at floor(B (e - P) / Q); past the
    file end L the file's start follows, an event at e on
    floor(B (L - P + e) / Q)."""
    out, p = [], F(0)
    for k in range(frames // BLOCK):
        for e, data in events:
            if p <= e < p + Q:
                out.append((k * BLOCK + math.floor(BLOCK * (e - p) / Q), data))
        if p + Q > length:
            z = p + Q - length
            for e, data in events:
                if 0 <= e < z:
                    out.append((k * BLOCK + math.floor(BLOCK * (length - p + e) / Q), data))
            p = z
        else:
            p += Q
    return out


# A note held over the whole bar.
HELD = [(0, "Note_on_c, 0, 60, 100"), (1920, "Note_off_c, 0, 60, 0")]

# Controllers 123 and 120, value 0, on channels 1 to 16.
ALL_NOTES_OFF = [(0xB0 + c, cc, 0) for c in range(16) for cc in (123, 120)]

PLAYED = [(0, "Control_c, 0, 7, 100"), (240, "Note_on_c, 0, 60, 100"), (480, "Note_off_c, 0, 60, 0"), (480, "Control_c, 1, 7, 64"),
          (1800, "Note_on_c, 2, 64, 90"), (1900, "Note_off_c, 2, 64, 0")]


def take_lines(stored, held, tempo_sig, end):
    """The midicsv lines of a recorder take: stored (quarter notes, bytes)
    at the nearest of 960 ticks a quarter note, the frame-0 events before
    the tempo and metre at tick 0, velocity-0 note ons for the held notes
    at the take's end (quarter notes) and the end of the track at the last
    tick."""
    names = {0x90: "Note_on_c", 0x80: "Note_off_c", 0xB0: "Control_c"}
    numerator, denominator = tempo_sig
    lines, last = [], 0
    for t, b in stored:
        tick = round(t * 960)
        if tick > 0 and not any("Tempo" in x for x in lines):
            lines += ["1, 0, Tempo, 500000", "1, 0, Time_signature, %d, %d, 24, 8"
                      % (numerator, int(math.log2(denominator)))]
        lines.append("1, %d, %s, %d, %d, %d" % (tick, names[b[0] & 0xF0], b[0] & 0x0F, b[1], b[2]))
        last = tick
    if not any("Tempo" in x for x in lines):
        lines += ["1, 0, Tempo, 500000", "1, 0, Time_signature, %d, %d, 24, 8"
                  % (numerator, int(math.log2(denominator)))]
    if held:
        last = max(last, round(end * 960))
    lines += ["1, %d, Note_on_c, %d, %d, 0" % (last, channel, note) for channel, note in sorted(held)]
    return ["0, 0, Header, 1, 1, 960", "1, 0, Start_track"] + lines + ["1, %d, End_track" % last,
                                                                       "0, 0, End_of_file"]


def recorded(events, start_frame):
    """Free or from the bar the take starts on: an event at frame F, at or
    after the start, is stored (F - start) x 2 / 44100 quarter notes in
    (120 BPM); the notes left on are held at the end."""
    stored, held = [], set()
    for f, b in events:
        if f >= start_frame:
            stored.append((F(f - start_frame, RATE) * 2, b))
            held_update(held, b)
    return stored, held


def synced_start(beat, numerator, denominator):
    """Frame of the first bar start after `beat` the recorder can see: the
    block whose window passes the next bar N, at trunc(B (N - p) / e)."""
    bar = F(numerator * 4, denominator)
    p = F(beat)
    last_bar = (p // bar) * bar
    if p == last_bar:
        return 0
    following = last_bar + bar
    k = 0
    while p + k * Q + Q <= following:
        k += 1
    here = p + k * Q
    return k * BLOCK + int(BLOCK * (following - here) / Q)


RECORDED_IN = [(0, [0x90, 60, 100]), (300, [0xB0, 7, 1]), (529, [0x90, 62, 90]), (1023, [0x80, 60, 0]),
               (4000, [0x80, 62, 0]), (7001, [0x91, 64, 80]), (45000, [0x90, 65, 70]), (45300, [0x90, 66, 70]),
               (46000, [0x80, 66, 0])]


def take_check(case, work):
    stored, held = recorded(case["events"], case["start"])
    # The take runs from its start to the last rendered frame.
    want = take_lines(stored, held, case["signature"], F(case["frames"] - case["start"], RATE) * 2)
    run = subprocess.run(["midicsv", os.path.join(work, "take.mid")], capture_output=True, text=True)
    if run.returncode != 0:
        return ["midicsv failed: " + run.stderr]
    got = [line.strip() for line in run.stdout.splitlines() if line.strip()]
    return [] if got == want else ["take\n  got  %s\n  want %s" % (got, want)]


def pooled(name, csv):
    return {"name": name, "csv": csv}


MORE_CASES = [
    {"name": "buffer-capture", "type": "com.kestro.MIDIBuffer", "params": {0: 1, 1: 1000}, "events": BUFFER_IN,
     "frames": BUFFER_FRAMES, "expect": lambda e: midi_buffer(e, 1000, 1, BUFFER_FRAMES)},
    {"name": "buffer-capture-speed-2", "type": "com.kestro.MIDIBuffer", "params": {0: 1, 1: 1000, 5: 2},
     "events": BUFFER_IN, "frames": BUFFER_FRAMES, "expect": lambda e: midi_buffer(e, 1000, 2, BUFFER_FRAMES)},
    {"name": "buffer-capture-speed-half", "type": "com.kestro.MIDIBuffer", "params": {0: 1, 1: 1000, 5: 0.5},
     "events": BUFFER_IN, "frames": BUFFER_FRAMES, "expect": lambda e: midi_buffer(e, 1000, 0.5, BUFFER_FRAMES)},
    {"name": "buffer-loop-points", "type": "com.kestro.MIDIBuffer", "params": {0: 1, 1: 1000, 2: 75, 3: 25},
     "events": BUFFER_IN, "frames": BUFFER_FRAMES,
     "expect": lambda e: midi_buffer(e, 1000, 1, BUFFER_FRAMES, 75, 25)},
    {"name": "synced-buffer-playing", "type": "com.kestro.MIDISyncedBuffer", "params": {0: 1, 1: 1},
     "events": BUFFER_IN, "frames": 120 * BLOCK, "synced": True, "args": ["--playing"],
     "expect": lambda e: synced_buffer(e, 1, 120 * BLOCK, True)},
    {"name": "synced-buffer-stopped", "type": "com.kestro.MIDISyncedBuffer", "params": {0: 1, 1: 1},
     "events": BUFFER_IN, "frames": 120 * BLOCK, "synced": True,
     "expect": lambda e: synced_buffer(e, 1, 120 * BLOCK, False)},
    {"name": "player", "type": "com.kestro.MIDIFilePlayer_1", "params": {5: "played.mid"},
     "pool": [pooled("played.mid", smf_csv(PLAYED, 1920))], "play": 1, "events": [], "frames": 180 * BLOCK,
     "expect": lambda e: player(file_events(PLAYED), 4, 180 * BLOCK, False)},
    {"name": "player-loop", "type": "com.kestro.MIDIFilePlayer_1", "params": {3: 1, 5: "played.mid"},
     "pool": [pooled("played.mid", smf_csv(PLAYED, 1920))], "play": 1, "events": [], "frames": 400 * BLOCK,
     "expect": lambda e: player(file_events(PLAYED), 4, 400 * BLOCK, True)},
    {"name": "player-host-loop", "type": "com.kestro.MIDIFilePlayer_1", "params": {5: "held.mid"},
     "pool": [pooled("held.mid", smf_csv(HELD, 1920))], "play": 1, "synced": True,
     "args": ["--playing", "--loop", "0:1.25"], "events": [], "frames": 170 * BLOCK,
     "expect": lambda e: slaved_player(file_events(HELD), F(5, 4), 170 * BLOCK)},
    {"name": "looper", "type": "com.kestro.MIDIFileLooper_1", "params": {0: "played.mid"},
     "pool": [pooled("played.mid", smf_csv(PLAYED, 1920))], "events": [], "frames": 400 * BLOCK,
     "expect": lambda e: looper(file_events(PLAYED), 4, 400 * BLOCK)},
    {"name": "recorder", "type": "com.kestro.MIDIFileRecorder", "params": {0: "take.mid", 7: 1},
     "record": 1, "events": RECORDED_IN, "frames": 100 * BLOCK, "start": 0, "signature": (4, 4),
     "check": take_check},
    {"name": "recorder-synced", "type": "com.kestro.MIDIFileRecorder", "params": {0: "take.mid", 7: 1},
     "record": 1, "synced": True, "args": ["--playing", "--beat", "2.95", "--time-sig", "3/4"],
     "events": [(e[0] + 1000, e[1]) for e in RECORDED_IN], "frames": 120 * BLOCK,
     "start": synced_start(F(295, 100), 3, 4), "signature": (3, 4), "check": take_check},
]


def layout_text(case, work):
    params = dict(case["params"])
    if "check" in case:  # the take goes into the case's own folder
        params[0] = os.path.join(work, params[0])
    params = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(params.items()))
    links = ['<Link producerId="UID_101" producerChannel="2" listenerId="UID_102" listenerChannel="0"/>']
    if "check" not in case:
        links.append('<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="2"/>')
    pool = "".join('\t\t<MediaEntry filename="%s"/>\n' % os.path.join(work, p["name"]) for p in case.get("pool", []))
    top = '\t<MediaPool>\n%s\t</MediaPool>\n' % pool if pool else ""
    after = ""
    if case.get("synced"):
        after += '\t<SyncLink source="UID_101" destination="UID_102"/>\n'
    for switch in ("play", "record"):
        if switch in case:
            after += ('\t<ParameterLink producerId="UID_101" producerParamId="0" listenerId="UID_102" '
                      'listenerParamId="%d"/>\n' % case[switch])
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n%s'
            '\t<VorbelGroup id="UID_100" displayName="MIDI" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '\t\t<Vorbel id="UID_102" type="%s" displayName="M" processingMode="process">\n%s\t\t</Vorbel>\n'
            '\t\t%s\n\t</VorbelGroup>\n%s</BoardLayout>\n' % (top, case["type"], params, "\n\t\t".join(links), after))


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
    work = os.path.abspath(os.path.join(args.work, case["name"]))
    os.makedirs(work, exist_ok=True)
    for p in case.get("pool", []):
        run = subprocess.run(["csvmidi", "-", os.path.join(work, p["name"])], input=p["csv"], capture_output=True,
                             text=True)
        if run.returncode != 0:
            return ["csvmidi failed: " + run.stderr]
    take = os.path.join(work, "take.mid")
    if os.path.exists(take):
        os.remove(take)
    layout = os.path.join(work, "layout.vorbel")
    with open(layout, "w") as f:
        f.write(layout_text(case, work))
    midi_in = os.path.join(work, "in.txt")
    with open(midi_in, "w") as f:
        for frame, data in case["events"]:
            f.write("%d %s\n" % (frame, " ".join("%02x" % b for b in data)))
    frames = case.get("frames", FRAMES)
    wav = os.path.join(work, "in.wav")
    write_wav_float32(wav, RATE, [(0.0, 0.0)] * frames)
    midi_out = os.path.join(work, "out.txt")
    command = [args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", layout,
               "--rate", str(RATE), "--max-frames", str(BLOCK), "--block", str(BLOCK), "--frames", str(frames),
               "--in", wav, "--out", os.path.join(work, "out.wav"), "--midi", midi_in, "--midi-out", midi_out]
    command += case.get("args", [])
    if "play" in case or "record" in case:
        command += ["--param", "0=1"]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        return ["auhost failed: " + run.stdout + run.stderr]
    if "check" in case:
        return case["check"](case, work)
    got, want = read_midi_out(midi_out), [(f, b) for f, b in case["expect"](case["events"]) if f < frames]
    if got == want:
        return []
    first = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return ["from #%d (%d got, %d wanted)\n  got  %s\n  want %s" % (first, len(got), len(want), got[first:first + 6],
                                                                  want[first:first + 6])]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args(argv)
    # The references against the figures the rules give: the player's tick
    # 240 at 11025 and 480 at 22050, its 4-quarter-note loop wrapping in
    # block 172 at offset 136 (frame 88200), as the looper's, a take
    # following 3/4 from 2.95 starting in block 2 at offset 78.
    played = player(file_events(PLAYED), 4, 400 * BLOCK, True)
    assert [f for f, b in played[:4]] == [0, 11025, 22050, 22050] and (172 * BLOCK + 136, [0xB0, 7, 100]) in played
    assert (172 * BLOCK + 136, [0xB0, 7, 100]) in looper(file_events(PLAYED), 4, 400 * BLOCK)
    assert synced_start(F(295, 100), 3, 4) == 2 * BLOCK + 78
    # Following a host loop 0 .. 1.25: frame 27562 ends the held note, then the file starts again.
    assert slaved_player(file_events(HELD), F(5, 4), 60 * BLOCK) == [
        (0, [0x90, 60, 100]), (27562, [0x90, 60, 0]), (27562, [0x90, 60, 100])]
    failed = 0
    for case in CASES + MORE_CASES:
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
