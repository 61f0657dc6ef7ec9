"""The sync sources end to end through the plug-in, read back by the probe.

The probe is a Sync Extractor linked to the source under test, its twelve
outputs wired to host outputs 0 to 11 (16 output channels): playing, BPM,
numerator, denominator, samples per ppq, ppqPos, bar start, the bar
trigger, looping, cycle start and end, sample position. Its values hold for
a block, so the first frame of each block is the record the source handed
over at that block's start. The expected records are worked out here from
the modules' published rules in exact fractions (inputs as the float32
values the WAV carries), never from the project's code; a value read back
from the float32 output may differ from its exact value by two units in
the last place.

- Sync Transport: played, looped and located by linked host parameters
  set with --set-param before the first block (Play, Home, Rewind, FF,
  End), and moved while it plays by controllers through "CC To Params"
  (FF and Rewind by one bar; a numerator change waits for the bar line).
- Sync Creator (its seven inputs from an 8-channel input WAV): a reset
  pulse, a one-sample drop of the playing gate, tempo fallbacks (also for
  a tempo that is not a number), a loop.
- MIDI Clock To Sync (clock lists through the midi-effect flavour): steady
  120, a step to 125 moving by three quarters per group of 30 clocks seen
  one block late, "Round tempo", "Override tempo", a song position pointer
  and the resynchronisation every measure.
- Sync Extractor following the host (--tempo --beat --playing): the bar
  trigger, and in the 64-bit build the discrete form through
  Discrete To Audio.
"""

import math
import os
from fractions import Fraction

import reference  # noqa: E402  (the WAV, MIDI list and auhost helpers; sync_reference.py puts it on the path)

np = reference.np

FIELDS = ["playing", "bpm", "numerator", "denominator", "spp", "ppq", "bar", "trigger", "looping", "cycle_start",
          "cycle_end", "sample_pos"]
OUT_CHANNELS = 16


# ------------------------------------------------------------------ running

def layout_text(modules, links=(), sync_links=(), param_links=()):
    """modules: (uid, type, params); links: (producer, channel, listener, channel)."""
    parts = ['<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
             '\t<VorbelGroup id="UID_100" displayName="Sync" processingMode="process">\n'
             '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n']
    for uid, kind, params in modules:
        body = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted(params.items()))
        parts.append('\t\t<Vorbel id="%s" type="%s" displayName="%s" processingMode="process">\n%s\t\t</Vorbel>\n'
                     % (uid, kind, uid, body))
    parts += ['\t\t<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>\n' % link
              for link in links]
    parts.append('\t</VorbelGroup>\n')
    parts += ['\t<SyncLink source="%s" destination="%s"/>\n' % pair for pair in sync_links]
    parts += ['\t<ParameterLink producerId="UID_101" producerParamId="%d" listenerId="%s" listenerParamId="%d"/>\n'
              % link for link in param_links]
    parts.append('</BoardLayout>\n')
    return "".join(parts)


def probe_links(probe="UID_103"):
    return [(probe, k, "UID_101", k) for k in range(len(FIELDS))]


def render(args, name, layout, frames, rate, block, flavour="effect", inputs=None, extra=()):
    """The rendered output (frames x 16) or a problem text."""
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "layout.vorbel")
    with open(path, "w") as f:
        f.write(layout)
    wav = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav, rate, inputs if inputs is not None else np.zeros((frames, 2)))
    out = os.path.join(work, "out.wav")
    failed = reference.auhost_render(args, flavour, path, rate, block,
                                     ["--in", wav, "--out", out, "--out-channels", str(OUT_CHANNELS)] + list(extra))
    return failed or reference.read_wav(out)[1]


def close(got, want):
    want = float(want)
    if math.isnan(want):
        return math.isnan(got)
    # Two float32 steps of the exact value.
    return abs(got - want) <= max(1.0, abs(want)) * 2.0 ** -22


def compare(samples, block, rows, first=0):
    """rows[k]: the fields expected at the first frame of block k (None skips)."""
    if isinstance(samples, str):
        return [samples]
    for k, row in enumerate(rows):
        if k < first or row is None:
            continue
        for field, want in row.items():
            got = samples[k * block, FIELDS.index(field)]
            if not close(got, want):
                return ["block %d: %s is %r, want %s (%r)" % (k, field, got, want, float(want))]
    return []


def f32(x):
    """The exact value of x as a float32 (what the WAV carries)."""
    return Fraction(float(np.float32(x)))


# ------------------------------------------------------------------ transport

TRANSPORT_LINKS = [(1, "UID_102", 0), (2, "UID_102", 2), (3, "UID_102", 3), (4, "UID_102", 4), (5, "UID_102", 5)]


def transport_rows(blocks, start, rate=44100, block=512, tempo=120, loop=None, playing=True):
    """Records of a transport that plays from `start` at its first block."""
    b = Fraction(block * tempo, 60 * rate)
    rows, p = [], Fraction(start)
    sample = p * rate * 60 / tempo
    for k in range(blocks):
        if k and playing:
            p += b
            sample += block
            if loop:
                if p < loop[0]:
                    p = Fraction(loop[0])
                if p > loop[1]:
                    p = p + loop[0] - loop[1]
        row = {"playing": int(playing), "bpm": tempo, "numerator": 4, "denominator": 4,
               "spp": Fraction(rate * 60, tempo), "ppq": p, "bar": p // 4 * 4, "looping": int(bool(loop)),
               "cycle_start": loop[0] if loop else 0, "cycle_end": loop[1] if loop else 0,
               "sample_pos": sample if playing else 0}
        rows.append(row)
    return rows


def transport_case(args, name, presses, rows, params=None, block=512):
    """presses: host parameter settings ("ID=V") in order; rows: expected records."""
    layout = layout_text([("UID_102", "com.kestro.SyncTransport", params or {}),
                          ("UID_103", "com.kestro.SyncExtractor", {})],
                         probe_links(), [("UID_102", "UID_103")], TRANSPORT_LINKS)
    extra = []
    for p in presses:
        extra += ["--set-param", p]
    out = render(args, name, layout, len(rows) * block, 44100, block, extra=extra)
    return compare(out, block, rows)


def transport_play(args):
    rows = transport_rows(120, 0)
    problems = transport_case(args, "transport-play", ["1=1"], rows)
    # The first playing block publishes 0, the 100th 99 b.
    assert rows[0]["ppq"] == 0 and rows[99]["ppq"] == 99 * Fraction(1024, 44100)
    return problems


def transport_loop(args):
    # Home puts the first block on the in point; the loop keeps the overshoot.
    rows = transport_rows(400, 8, loop=(8, 16))
    wraps = [k for k in range(1, 400) if rows[k]["ppq"] < rows[k - 1]["ppq"]]
    assert wraps and rows[wraps[0] - 1]["ppq"] > Fraction(1597, 100) and rows[wraps[0]]["ppq"] < 8 + Fraction(1, 40)
    return transport_case(args, "transport-loop", ["2=1", "1=1"], rows, params={9: 1, 10: 8, 11: 16})


# Stopped, each button moves at once; Home and End also leave their target
# for the first playing block, which otherwise starts from 0.
STOPPED = [
    ("ff-ff-rewind", ["4=1", "4=0", "4=1", "3=1"], 4, False),
    ("end", ["5=1"], 512, False),
    ("end-rewind", ["5=1", "3=1"], 508, False),
    ("end-home", ["5=1", "2=1"], 0, False),
    ("rewind-at-the-start", ["3=1"], 0, False),
    ("end-play", ["5=1", "1=1"], 512, True),
    ("ff-play", ["4=1", "1=1"], 0, True),
]


def transport_buttons(args):
    problems = []
    for name, presses, ppq, playing in STOPPED:
        rows = transport_rows(4, ppq, playing=playing)
        problems += ["%s: %s" % (name, p) for p in transport_case(args, "transport-" + name, presses, rows)]
    return problems


# While it plays, the transport is moved from MIDI: "CC To Params" sets its
# parameters after the block that carries the controller (channel 1,
# controllers 20 to 23), so each move shows in the next block but one.
CC_LINKS = {20: 0, 21: 4, 22: 3, 23: 7}  # Play, FF, Rewind, numerator
PLAYING_MOVES = [(100, 20, 127, "play"), (40 * 512 + 7, 21, 127, "ff"), (42 * 512, 21, 0, None),
                 (80 * 512 + 300, 22, 127, "rewind"), (120 * 512 + 5, 23, 5, "three")]  # 5/127 of 0..63: "3"


def transport_moved_rows(blocks, moves, rate=44100, block=512, tempo=120):
    b = Fraction(block * tempo, 60 * rate)
    actions = {frame // block: action for frame, _, _, action in moves if action}
    p, play, playing, pending, step = Fraction(0), False, False, True, 0
    numerator, requested, boundary, track = 4, 4, True, Fraction(0)
    rows = []
    for k in range(blocks):
        action = actions.get(k - 1)  # made after block k - 1
        if action == "play":
            play = True
        elif action in ("ff", "rewind"):
            by = numerator if action == "ff" else -numerator
            if p + by >= 0:
                if playing:
                    step = by
                else:
                    p += by
        elif action == "three":
            requested = 3
        if boundary and requested != numerator:
            numerator = requested
        boundary, playing, changed = False, play, False
        if not playing:
            numerator = requested
        elif pending:
            p, pending, changed = Fraction(0), False, True
        elif step:
            p, step, changed = p + step, 0, True
        else:
            p += b
        bar = p // numerator * numerator if changed or not playing else track
        if p + b >= bar + numerator:
            boundary, track = True, bar + numerator
        elif changed:
            track = bar
        rows.append({"playing": int(playing), "ppq": p, "numerator": numerator, "bar": bar})
    return rows


def transport_moved(args):
    layout = layout_text([("UID_102", "com.kestro.SyncTransport", {}), ("UID_103", "com.kestro.SyncExtractor", {}),
                          ("UID_104", "com.kestro.MIDICCToParams", {})],
                         [("UID_101", 2, "UID_104", 0)] + probe_links(), [("UID_102", "UID_103")])
    links = "".join('\t<ParameterLink producerId="UID_104" producerParamId="%d" listenerId="UID_102" '
                    'listenerParamId="%d"/>\n' % pair for pair in CC_LINKS.items())
    layout = layout.replace("</BoardLayout>", links + "</BoardLayout>")
    work = os.path.join(args.work, "transport-moved")
    os.makedirs(work, exist_ok=True)
    midi = os.path.join(work, "in.txt")
    reference.write_midi_list(midi, [(frame, [0xB0, cc, value]) for frame, cc, value, _ in PLAYING_MOVES])
    rows = transport_moved_rows(300, PLAYING_MOVES)
    # FF and Rewind move by exactly one bar; 3/4 waits for the bar line at 4.
    assert rows[41]["ppq"] == rows[40]["ppq"] + 4 and rows[81]["ppq"] == rows[80]["ppq"] - 4
    change = next(k for k, r in enumerate(rows) if r["numerator"] == 3)
    assert rows[change]["bar"] == 4 and rows[change - 1]["ppq"] < 4 <= rows[change]["ppq"] and change > 122
    out = render(args, "transport-moved", layout, 300 * 512, 44100, 512, flavour="midi-effect",
                 extra=["--midi", midi])
    return compare(out, 512, rows)


# ------------------------------------------------------------------ creator

CREATOR_INPUTS = ["gate", "tempo", "reset", "offset", "looping", "cycle_start", "cycle_end"]


def creator_rows(inputs, rate, block):
    """Records of a Sync Creator fed `inputs` (frames x 7, float32 values)."""
    blocks = len(inputs) // block
    tempo, running, published, record = Fraction(120), Fraction(0), Fraction(0), Fraction(0)
    playing = looping = reset = False
    since_reset, sample = 0, Fraction(0)
    cycle = (Fraction(0), Fraction(0))
    rows = []
    for k in range(blocks):
        # Published at the start of block k from what block k - 1 gave.
        sample = Fraction(since_reset) if reset else sample + block
        # A playing record keeps its loop only while the position lies in
        # it or less than one block before it (the record's own check).
        advance = tempo / 60 / rate * block
        shown = looping and not (playing and (cycle[1] < cycle[0] or published > cycle[1] or
                                              cycle[0] > published + advance))
        rows.append({"playing": int(playing), "bpm": tempo, "ppq": published, "bar": record // 4 * 4,
                     "sample_pos": sample, "looping": int(shown), "cycle_start": cycle[0], "cycle_end": cycle[1]})
        x = inputs[k * block:(k + 1) * block]
        finite = lambda v: Fraction(float(v)) if math.isfinite(v) else Fraction(0)  # noqa: E731
        playing = bool(np.all(x[:, 0] == 1.0))
        looping = bool(np.all(x[:, 4] == 1.0))
        hits = np.nonzero(x[:, 2] == 1.0)[0]
        reset = len(hits) > 0
        since_reset = block - int(hits[0]) if reset else 0
        tempo_sum = sum(Fraction(float(v)) for v in x[:, 1]) if np.all(np.isfinite(x[:, 1])) else None
        mean_tempo = tempo_sum / block if tempo_sum is not None else None
        tempo = mean_tempo if mean_tempo is not None and mean_tempo > Fraction(5, 100) else Fraction(120)
        offset = sum(Fraction(float(v)) for v in x[:, 3]) / block if np.all(np.isfinite(x[:, 3])) else Fraction(0)
        if looping:
            cycle = (finite(x[0, 5]), finite(x[0, 6]))
        if reset:
            running, published, record = Fraction(0), offset, Fraction(0)
            if looping and cycle[0] >= 0:
                record = cycle[0]
        elif playing:
            running += block * tempo / 60 / rate
            published = running + offset
            if published >= 0:
                record = published
            if looping and cycle[1] > cycle[0] and record > cycle[1]:
                record = record + cycle[0] - cycle[1]
                published = record
                running = published - offset
    return rows


def creator_case(args, name, columns, blocks, rate=44100, block=512):
    """columns: input name -> a function of the frame giving its value."""
    frames = blocks * block
    inputs = np.zeros((frames, 8), dtype=np.float32)
    for i, input_name in enumerate(CREATOR_INPUTS):
        if input_name in columns:
            inputs[:, i] = [columns[input_name](f) for f in range(frames)]
    layout = layout_text([("UID_102", "com.kestro.SyncCreator", {}), ("UID_103", "com.kestro.SyncExtractor", {})],
                         [("UID_101", i, "UID_102", i) for i in range(7)] + probe_links(),
                         [("UID_102", "UID_103")])
    out = render(args, name, layout, frames, rate, block, inputs=inputs, extra=["--in-channels", "8"])
    rows = creator_rows(inputs[:, :7], rate, block)
    # The first block shows the fresh record, before any input was read.
    return rows, compare(out, block, rows, first=1)


def always(value):
    return lambda f: value


def creator_reset(args):
    # A pulse at sample 100 of the first block; the offset is 0.5 over the
    # first half of each block: a mean of 0.25.
    rows, problems = creator_case(args, "creator-reset",
                                  {"gate": always(1.0), "tempo": always(120.0),
                                   "reset": lambda f: float(f == 100), "offset": lambda f: 0.5 * (f % 512 < 256)}, 6)
    assert rows[1]["sample_pos"] == 412 and rows[1]["ppq"] == Fraction(1, 4) and rows[1]["bar"] == 0
    return problems


def creator_gate_drop(args):
    rows, problems = creator_case(args, "creator-gate-drop",
                                  {"gate": lambda f: float(f != 3 * 512 + 300), "tempo": always(120.0)}, 8)
    assert rows[4]["ppq"] == rows[3]["ppq"] and rows[4]["playing"] == 0
    return problems


def creator_tempo(args):
    # Per block: 120, 0, 0.04 (at or below 0.05: 120), 0.0625, not a number, 90.
    tempi = [120.0, 0.0, 0.04, 0.0625, float("nan"), 90.0, 120.0]
    rows, problems = creator_case(args, "creator-tempo",
                                  {"gate": always(1.0), "tempo": lambda f: tempi[f // 512],
                                   "offset": lambda f: float("nan") if f // 512 == 5 else 0.0}, len(tempi))
    assert [r["bpm"] for r in rows[1:]] == [120, 120, 120, f32(0.0625), 120, 90]
    return problems


def creator_loop(args):
    rows, problems = creator_case(args, "creator-loop",
                                  {"gate": always(1.0), "tempo": always(120.0), "looping": always(1.0),
                                   "cycle_start": always(4.0), "cycle_end": always(8.0)}, 400)
    wraps = [k for k in range(2, 400) if rows[k]["ppq"] < rows[k - 1]["ppq"]]
    assert wraps and Fraction(8) < rows[wraps[0] - 1]["ppq"] + Fraction(1024, 44100) < Fraction(8) + Fraction(1, 40)
    return problems


# ------------------------------------------------------------------ MIDI clock in

def midi_to_sync_rows(events, blocks, rate, block, group=30, rounding=False, override=None):
    """Records of MIDI Clock To Sync fed (frame, bytes) events, one block late."""
    est, counted, total, previous = Fraction(120), 0, Fraction(0), None
    counter, period, last, qpb = 0, 96, 0, 4
    rec = {"playing": 0, "bpm": Fraction(120), "ppq": Fraction(0), "bar": Fraction(0), "sample_pos": Fraction(0)}
    rows = []
    for k in range(blocks):
        rows.append(dict(rec))
        for frame, data in events:
            if not k * block <= frame < (k + 1) * block:
                continue
            status = data[0]
            if status == 0xF2:
                p = data[2] * 128 + data[1]
                rec["ppq"] = Fraction(p, 4)
                rec["bar"] = rec["ppq"] // qpb * qpb
                counter = 6 * p
            elif status == 0xF8:
                if rec["playing"]:  # a clock while stopped moves no position
                    counter += 1
                now = Fraction(frame * 10 ** 9, rate)  # unstamped: timed by its sample
                if previous is None:
                    previous = now
                    continue
                total += now - previous
                previous = now
                if counted + 1 >= group:
                    est = (Fraction(75 * 10 ** 8) / (total / group) + est) / 4
                    counted, total = 0, Fraction(0)
                else:
                    counted += 1
            elif status == 0xFA:
                rec.update(playing=1, ppq=Fraction(0), bar=Fraction(0), sample_pos=Fraction(0))
                counter = last = 0
            elif status == 0xFB:
                rec["playing"] = 1
            elif status == 0xFC:
                rec["playing"] = 0
        if override is not None:
            rec["bpm"] = Fraction(override)
        else:
            rec["bpm"] = Fraction(math.floor(est + Fraction(1, 2))) if rounding else est
        if rec["playing"]:
            if period and counter and counter % period == 0 and counter != last:
                rec["ppq"] = rec["bar"] = Fraction(counter, 24)
                last = counter
            else:
                rec["ppq"] += Fraction(block, rate) * rec["bpm"] / 60
                rec["bar"] = rec["ppq"] // qpb * qpb
            rec["sample_pos"] += block
    return rows


def clock_frames(first, spacing, count):
    return [first + spacing * i for i in range(count)]


def midi_to_sync_case(args, name, events, blocks, params=None, rate=48000, block=512, **rule):
    layout = layout_text([("UID_102", "com.kestro.MIDIToSync", params or {}),
                          ("UID_103", "com.kestro.SyncExtractor", {})],
                         [("UID_101", 2, "UID_102", 0)] + probe_links(), [("UID_102", "UID_103")])
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    midi = os.path.join(work, "in.txt")
    reference.write_midi_list(midi, events)
    out = render(args, name, layout, blocks * block, rate, block, flavour="midi-effect", extra=["--midi", midi])
    rows = midi_to_sync_rows(events, blocks, rate, block, **rule)
    return rows, compare(out, block, rows)


def step_to_125():
    # 91 clocks 1000 samples apart (120 BPM at 48 kHz: three groups of 30
    # intervals), then 960 apart (125 BPM).
    frames = clock_frames(0, 1000, 91) + clock_frames(90960, 960, 150)
    return [(0, [0xFA])] + [(f, [0xF8]) for f in frames]


def midi_tempo(args):
    problems = []
    rows, found = midi_to_sync_case(args, "midi-steady-120", [(0, [0xFA])] +
                                    [(f, [0xF8]) for f in clock_frames(0, 1000, 200)], 390)
    assert all(r["bpm"] == 120 for r in rows)
    problems += ["steady: " + p for p in found]
    rows, found = midi_to_sync_case(args, "midi-step-125", step_to_125(), 460)
    seen = []
    for r in rows:
        if r["bpm"] not in seen:
            seen.append(r["bpm"])
    # 125 - 5/4^g, one group at a time.
    assert seen[:5] == [125 - Fraction(5, 4 ** g) for g in range(5)]
    problems += ["step: " + p for p in found]
    rows, found = midi_to_sync_case(args, "midi-round", step_to_125(), 460, params={6: 1}, rounding=True)
    assert [124, 125] == sorted({r["bpm"] for r in rows} - {120})
    problems += ["round tempo: " + p for p in found]
    rows, found = midi_to_sync_case(args, "midi-override", step_to_125(), 460, params={0: 1, 1: 100}, override=100)
    problems += ["override tempo: " + p for p in found]
    return problems


def midi_position(args):
    problems = []
    # Pointer 64 (data 40 00): ppq 16 and a counter of 384, which Continue
    # and 96 clocks take to 480, the next bar line: 20.
    events = [(100, [0xF2, 0x40, 0x00]), (600, [0xFB])] + [(f, [0xF8]) for f in clock_frames(1024, 1000, 100)]
    rows, found = midi_to_sync_case(args, "midi-pointer", events, 200)
    assert rows[1]["ppq"] == 16 and Fraction(20) in [r["ppq"] for r in rows]
    problems += ["pointer: " + p for p in found]
    # Start and clocks at 120 BPM: the position snaps to 4, 8, 12 in the
    # blocks whose clocks reach 96, 192, 288.
    events = [(0, [0xFA])] + [(f, [0xF8]) for f in clock_frames(0, 1000, 300)]
    rows, found = midi_to_sync_case(args, "midi-resync", events, 590)
    snapped = [r["ppq"] for k, r in enumerate(rows) if k and r["ppq"] == r["bar"] and r["ppq"] != rows[k - 1]["ppq"]
               and r["ppq"] % 4 == 0 and r["ppq"] > 0]
    assert snapped[:3] == [4, 8, 12], snapped
    problems += ["resync: " + p for p in found]
    return problems


# ------------------------------------------------------------------ extractor

def extractor_host(args):
    """Following the host at 120 BPM, 44.1 kHz, from 0.01 before a bar line."""
    problems = []
    for beat, playing, trigger in [("3.99", True, 220), ("4", True, 0), ("3.99", False, None)]:
        name = "extractor-%s-%s" % (beat, "playing" if playing else "stopped")
        layout = layout_text([("UID_103", "com.kestro.SyncExtractor", {})], probe_links(), [("UID_101", "UID_103")])
        extra = ["--tempo", "120", "--beat", beat] + (["--playing"] if playing else [])
        out = render(args, name, layout, 3 * 512, 44100, 512, extra=extra)
        if isinstance(out, str):
            problems.append(out)
            continue
        hits = list(np.nonzero(out[:, FIELDS.index("trigger")] != 0)[0])
        if hits != ([trigger] if trigger is not None else []):
            problems.append("%s: bar triggers at %s, want %s" % (name, hits, trigger))
        row = {"playing": int(playing), "bpm": 120, "numerator": 4, "denominator": 4, "spp": 22050,
               "ppq": Fraction(beat)}
        problems += ["%s: %s" % (name, p) for p in compare(out, 512, [row])]
        pos = out[:512, FIELDS.index("sample_pos")]
        steps = np.diff(pos)
        if not np.all(steps == (1.0 if playing else 0.0)):
            problems.append("%s: the sample position does not %s" % (name, "count" if playing else "stand"))
    return problems


def extractor_discrete(args):
    """The discrete form through Discrete To Audio: each output's level is
    the sample form's value; the trigger's event at 220 is never taken back."""
    if "AUP2" not in os.path.basename(args.bundle.rstrip("/")):
        return []  # the 32-bit build has no discrete kind
    modules = [("UID_103", "com.kestro.discrete.SyncExtractor", {})]
    links = []
    for k in range(11):
        uid = "UID_%d" % (110 + k)
        modules.append((uid, "com.kestro.discrete.DiscreteToAudio", {}))
        links += [("UID_103", k, uid, 0), (uid, 0, "UID_101", k)]
    layout = layout_text(modules, links, [("UID_101", "UID_103")])
    out = render(args, "extractor-discrete", layout, 3 * 512, 44100, 512,
                 extra=["--tempo", "120", "--beat", "3.99", "--playing"])
    if isinstance(out, str):
        return [out]
    b = Fraction(1024, 44100)
    rows = [{"playing": 1, "bpm": 120, "numerator": 4, "denominator": 4, "spp": 22050,
             "ppq": Fraction(399, 100) + k * b,
             "bar": 0 if k == 0 else 4, "looping": 0, "cycle_start": 0, "cycle_end": 0} for k in range(3)]
    problems = compare(out, 512, rows)
    trigger = out[:, FIELDS.index("trigger")]
    want = np.zeros(len(trigger))
    want[220:] = 1.0
    if not np.array_equal(trigger, want):
        problems.append("trigger level: first wrong frame %d" % np.nonzero(trigger != want)[0][0])
    return problems


CASES = {
    "transport-play": transport_play,
    "transport-loop": transport_loop,
    "transport-buttons": transport_buttons,
    "transport-moved": transport_moved,
    "creator-reset": creator_reset,
    "creator-gate-drop": creator_gate_drop,
    "creator-tempo": creator_tempo,
    "creator-loop": creator_loop,
    "midi-to-sync-tempo": midi_tempo,
    "midi-to-sync-position": midi_position,
    "extractor-host": extractor_host,
    "extractor-discrete": extractor_discrete,
}
