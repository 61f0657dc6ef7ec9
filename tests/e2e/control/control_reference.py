#!/usr/bin/env python3
"""The value modules end to end through the plug-in, against references
computed here from the modules' published rules, never from our code.

Each case is a small layout around the host device: its input channels
drive the module's inputs, the module's outputs go back to the host, and
auhost renders it. What the outputs must hold is worked out below:

- trigger clock: a trigger of period P fires at P - 1 + kP;
- "Start of each measure": a trigger at each bar start of the host
  transport (exact fractions of the tempo and position);
- "Send Trigger" and "Shuffle" reached from a host parameter through a
  parameter link;
- Value List 2 stepping a typed list, with index, count and wrap outputs;
- the indexed list's first shuffle in a fresh process, from the 32-bit
  Mersenne Twister written out below (seed 5489; offsets drawn exactly by
  rejecting the words at or above the largest multiple of m);
- the lookup table's six modes on its default sine, from the formulas;
- an indexed bank of variables, a sample map and a sample stack, step by
  step from their trigger rules; a MIDI map and a MIDI stack on the
  MIDI-effect flavour, event for event;
- "mapContents" kept through `vorbelctl roundtrip`.

  control_reference.py --auhost PATH --bundle PATH --vorbelctl PATH --work DIR [--case NAME]
"""

import argparse
import math
import os
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import reference  # noqa: E402  (the WAV helpers)

np = reference.np

RATE = 48000
BLOCK = 512


# ------------------------------------------------------------------ mt19937

class MT19937:
    """The 32-bit Mersenne Twister, as published (Matsumoto and Nishimura)."""

    def __init__(self, seed=5489):
        self.state = [0] * 624
        self.state[0] = seed
        for i in range(1, 624):
            prev = self.state[i - 1]
            self.state[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF
        self.index = 624

    def next(self):
        if self.index >= 624:
            for i in range(624):
                y = (self.state[i] & 0x80000000) | (self.state[(i + 1) % 624] & 0x7FFFFFFF)
                self.state[i] = self.state[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y

    def below(self, m):
        """r uniform in 0 .. m - 1, exactly."""
        limit = (1 << 32) - (1 << 32) % m
        while True:
            w = self.next()
            if w < limit:
                return w % m


def shuffled(values, generator):
    v = list(values)
    for i in range(len(v) - 1):
        r = generator.below(len(v) - i)
        v[i], v[i + r] = v[i + r], v[i]
    return v


def generator_self_check():
    g = MT19937()
    for _ in range(9999):
        g.next()
    return g.next() == 4123659995


# ------------------------------------------------------------------ layouts and rendering

def module_text(uid, type_id, params=None, custom=None):
    body = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted((params or {}).items()))
    body += "".join('\t\t\t<CustomData name="%s">%s</CustomData>\n' % kv for kv in sorted((custom or {}).items()))
    return '\t\t<Vorbel id="%s" type="%s" displayName="%s" processingMode="process">\n%s\t\t</Vorbel>\n' % (
        uid, type_id, uid, body)


def layout_text(modules, links, synced=(), parameter_links=()):
    """links: (producer, channel, listener, channel); host is UID_101."""
    link = '\t\t<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>\n'
    top = "".join('\t<SyncLink source="UID_101" destination="%s"/>\n' % uid for uid in synced)
    top += "".join('\t<ParameterLink producerId="UID_101" producerParamId="%d" listenerId="%s" '
                   'listenerParamId="%d"/>\n' % p for p in parameter_links)
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Values" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '%s%s\t</VorbelGroup>\n%s</BoardLayout>\n' % ("".join(modules), "".join(link % l for l in links), top))


def render(args, name, layout, inputs, extra=()):
    """Renders inputs[frames, channels] through the layout; the output channels."""
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "layout.vorbel")
    with open(path, "w") as f:
        f.write(layout)
    inputs = np.asarray(inputs, dtype=np.float64)
    channels = inputs.shape[1]
    wav, out = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
    reference.write_wav_float32(wav, RATE, inputs)
    command = [args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", path, "--rate", str(RATE),
               "--max-frames", str(BLOCK), "--block", str(BLOCK), "--in", wav, "--out", out,
               "--in-channels", str(channels), "--out-channels", str(channels)] + list(extra)
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("auhost failed: " + done.stdout + done.stderr)
    return reference.read_wav(out)[1]


def f32(x):
    return float(np.float32(x))


def compare(got, want, what, tolerance=0.0):
    want = np.asarray([f32(w) for w in want])
    got = np.asarray(got[:len(want)])
    bad = np.nonzero(np.abs(got - want) > tolerance)[0]
    if len(bad) == 0:
        return []
    i = bad[0]
    return ["%s: %d samples differ, first at frame %d: got %r, want %r" % (what, len(bad), i, got[i], want[i])]


def ones_at(column):
    return [int(i) for i in np.nonzero(column == 1.0)[0]]


def trigger_signal(frames, at):
    s = np.zeros(frames)
    for f in at:
        s[f] = 1.0
    return s


# ------------------------------------------------------------------ cases

def trigger_clock(args):
    frames = 10000
    inputs = np.zeros((frames, 2))
    inputs[:, 0] = 1000.0
    layout = layout_text([module_text("UID_102", "com.kestro.TriggerClock", {0: 1})],
                         [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_102", 1), ("UID_102", 0, "UID_101", 0)])
    got = render(args, "trigger-clock", layout, inputs)
    want = [999 + 1000 * k for k in range(10)]
    return [] if ones_at(got[:, 0]) == want else ["triggers at %s, want %s" % (ones_at(got[:, 0]), want)]


def trigger_measure(args):
    tempo, beat, frames = 120, Fraction(1, 2), 200000
    samples_per_qn = Fraction(RATE * 60, tempo)
    want = []
    bar = 4
    while (bar - beat) * samples_per_qn < frames:
        if bar > beat:
            want.append(int((bar - beat) * samples_per_qn))
        bar += 4
    layout = layout_text([module_text("UID_102", "com.kestro.Trigger", {0: 2})], [("UID_102", 0, "UID_101", 0)],
                         synced=["UID_102"])
    got = render(args, "trigger-measure", layout, np.zeros((frames, 2)),
                 ["--tempo", str(tempo), "--beat", "0.5", "--playing"])
    problems = [] if want == [84000, 180000] else ["reference bars %s" % want]
    if ones_at(got[:, 0]) != want:
        problems.append("triggers at %s, want %s" % (ones_at(got[:, 0]), want))
    return problems


def trigger_button(args):
    layout = layout_text([module_text("UID_102", "com.kestro.Trigger", {0: 0})], [("UID_102", 0, "UID_101", 0)],
                         parameter_links=[(0, "UID_102", 1)])
    got = render(args, "trigger-button", layout, np.zeros((3000, 2)), ["--param", "0=1"])
    return [] if ones_at(got[:, 0]) == [0] else ["triggers at %s, want [0]" % ones_at(got[:, 0])]


def value_list_2(args):
    frames = 1200
    steps = [100, 200, 300, 400, 500, 1000]
    inputs = np.zeros((frames, 4))
    inputs[:, 0] = trigger_signal(frames, steps)
    entries = [1.0, 2.5, -3.25, 400.0]  # "1; 2.5;-3,25;x;;4e2" by the list rules
    value, index, count, wrap = [], [], [], []
    position = 0
    for f in range(frames):
        wrapped = 0.0
        if f in steps:
            position += 1
            if position == len(entries):
                position, wrapped = 0, 1.0
        value.append(entries[position])
        index.append(position)
        count.append(len(entries))
        wrap.append(wrapped)
    layout = layout_text([module_text("UID_102", "com.kestro.ValueList2", {0: "1; 2.5;-3,25;x;;4e2"})],
                         [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_102", 1), ("UID_101", 2, "UID_102", 2)]
                         + [("UID_102", k, "UID_101", k) for k in range(4)])
    got = render(args, "value-list-2", layout, inputs)
    return (compare(got[:, 0], value, "value") + compare(got[:, 1], index, "index")
            + compare(got[:, 2], count, "count") + compare(got[:, 3], wrap, "wraparound"))


def first_shuffle(args):
    if not generator_self_check():
        return ["the reference generator's 10000th output is not 4123659995"]
    want_order = shuffled(range(1, 9), MT19937())
    frames = 80
    inputs = np.zeros((frames, 2))
    inputs[:, 0] = [f // 10 for f in range(frames)]
    params = {0: "1;2;3;4;5;6;7;8", 1: 1, 3: "1;2;3;4;5;6;7;8;"}
    layout = layout_text([module_text("UID_102", "com.kestro.IndexedValueList", params)],
                         [("UID_101", 0, "UID_102", 0), ("UID_102", 0, "UID_101", 0)],
                         parameter_links=[(0, "UID_102", 2)])
    got = render(args, "first-shuffle", layout, inputs, ["--param", "0=1"])
    return compare(got[:, 0], [want_order[f // 10] for f in range(frames)], "shuffled entries")


# The lookup table's default points and its six modes, as published.
N = 512
POINTS = [math.sin(k * (2.0 * math.pi / N)) for k in range(N)]


def table(k):
    return POINTS[k % N]


def lookup(mode, x):
    if mode == 1:
        return table(math.floor(x + 0.5))
    i = math.trunc(x)
    d = x - i
    y = {k: table(i + k) for k in range(-2, 4)}
    if mode == 0:
        return y[0]
    if mode == 2:
        return y[0] + (y[1] - y[0]) * d
    if mode == 3:
        return y[0] + 0.5 * d * ((y[1] - y[-1]) + d * ((y[-1] - 2.0 * y[0] + y[1]) + d * (
            9.0 * (y[1] - y[0]) + 3.0 * (y[-1] - y[2]) + d * (15.0 * (y[0] - y[1]) + 5.0 * (y[2] - y[-1]) + d * (
                6.0 * (y[1] - y[0]) + 2.0 * (y[-1] - y[2]))))))
    if mode == 4:
        return y[0] + d * (0.5 * (y[1] - y[-1]) + d * (y[-1] - 2.5 * y[0] + 2.0 * y[1] - 0.5 * y[2] + d * (
            0.5 * (y[2] - y[-1]) + 1.5 * (y[0] - y[1]))))
    k1 = 2.0 * (y[-2] - y[2]) + 16.0 * (y[1] - y[-1])
    k2 = -y[-2] + 16.0 * y[-1] - 30.0 * y[0] + 16.0 * y[1] - y[2]
    k3 = -9.0 * y[-2] + 39.0 * y[-1] - 70.0 * y[0] + 66.0 * y[1] - 33.0 * y[2] + 7.0 * y[3]
    k4 = 13.0 * y[-2] - 64.0 * y[-1] + 126.0 * y[0] - 124.0 * y[1] + 61.0 * y[2] - 12.0 * y[3]
    k5 = 5.0 * (y[3] - y[-2]) + 25.0 * (y[-1] - y[2]) + 50.0 * (y[1] - y[0])
    return y[0] + (d * float(np.float32(1.0 / 24.0))) * (k1 + d * (k2 + d * (k3 + d * (k4 + d * k5))))


LOOKUP_INPUTS = [0.0, 0.5, 127.5, 127.49, 128.0, 640.0, -1.0, -1.5, -0.25, 511.5, 3.3, 100.125, 255.75, 1000.6,
                 -700.2, 5000.0]


def lookup_modes(args):
    xs = [f32(x) for x in LOOKUP_INPUTS]
    inputs = np.zeros((len(xs), 2))
    inputs[:, 0] = xs
    problems = []
    for mode in range(6):
        layout = layout_text([module_text("UID_102", "com.kestro.LookupTable", {N: mode})],
                             [("UID_101", 0, "UID_102", 0), ("UID_102", 0, "UID_101", 0)])
        got = render(args, "lookup-%d" % mode, layout, inputs)
        problems += compare(got[:, 0], [lookup(mode, x) for x in xs], "mode %d" % mode, 2e-7)
    return problems


def indexed_bank(args):
    values = [(k + 1) / 8.0 for k in range(8)]
    indices = [3.7, -0.5, -1.0, 8.0, 0.0, 7.99, 100.0, 2.0]
    inputs = np.zeros((len(indices), 2))
    inputs[:, 0] = indices
    want = [values[math.trunc(f32(x))] if 0 <= math.trunc(f32(x)) < 8 else 0.0 for x in indices]
    layout = layout_text([module_text("UID_102", "com.kestro.VariablesMulti2_8", dict(enumerate(values)))],
                         [("UID_101", 0, "UID_102", 0), ("UID_102", 0, "UID_101", 0)])
    got = render(args, "indexed-bank", layout, inputs)
    return compare(got[:, 0], want, "value") + ([] if want[:4] == [0.5, 0.125, 0.0, 0.0] else ["reference"])


# (read index, read, write index, write, value, clear index, clear, clear all)
MAP_STEPS = [
    (3, 1, 0, 0, 0, 0, 0, 0),      # never written: 0
    (3, 1, 3, 1, 0.5, 0, 0, 0),    # read before the write: 0
    (3.9, 1, 0, 0, 0, 0, 0, 0),    # 3.9 addresses 3
    (0, 0, -2.9, 1, 7, 0, 0, 0),   # -2.9 addresses -2
    (-2, 1, 0, 0, 0, 0, 0, 0),
    (3, 0.999, 0, 0, 0, 0, 0, 0),  # only exactly 1.0 acts
    (0, 0, 9, 1, 1, 9, 1, 0),      # write and clear of one index: gone
    (0, 0, 4, 1, 1, 0, 0, 1),      # write and clear all: empty
    (4, 1, 0, 0, 0, 0, 0, 0),
]


def sample_map(args):
    store, value, count = {}, [], []
    for ri, r, wi, w, wv, ci, c, ca in MAP_STEPS:
        v = 0.0
        if r == 1.0 and store:
            v = store.get(math.trunc(ri), 0.0)
        if w == 1.0:
            store[math.trunc(wi)] = wv
        if c == 1.0:
            store.pop(math.trunc(ci), None)
        if ca == 1.0:
            store.clear()
        value.append(v)
        count.append(len(store))
    inputs = np.asarray(MAP_STEPS, dtype=np.float64)
    layout = layout_text([module_text("UID_102", "com.kestro.SampleMap")],
                         [("UID_101", k, "UID_102", k) for k in range(8)]
                         + [("UID_102", 0, "UID_101", 0), ("UID_102", 1, "UID_101", 1)])
    got = render(args, "sample-map", layout, inputs)
    return compare(got[:, 0], value, "value") + compare(got[:, 1], count, "number of elements")


# (value, pop, push)
STACK_STEPS = [(1, 0, 1), (2, 0, 1), (3, 0, 1), (0, 1, 0), (0, 1, 0), (0, 1, 0), (0, 1, 0),
               (5, 1, 1), (6, 1, 1), (0, 0.5, 2.0), (7, 0, 1), (0, 1, 0), (0, 1, 0)]


def sample_stack(args):
    problems = []
    for kind, name in ((0, "FIFO"), (1, "LIFO")):
        store, value, empty = [], [], []
        for v, pop, push in STACK_STEPS:
            out, emptied = 0.0, 0.0
            if pop == 1.0 and store:
                out = store.pop(0)
                emptied = 1.0 if not store else 0.0
            if push == 1.0:
                store.insert(0 if kind == 1 else len(store), v)
            value.append(out)
            empty.append(emptied)
        inputs = np.zeros((len(STACK_STEPS), 4))
        inputs[:, :3] = np.asarray(STACK_STEPS, dtype=np.float64)
        layout = layout_text([module_text("UID_102", "com.kestro.SampleStack", {0: kind})],
                             [("UID_101", k, "UID_102", k) for k in range(3)]
                             + [("UID_102", 0, "UID_101", 0), ("UID_102", 1, "UID_101", 1)])
        got = render(args, "stack-" + name, layout, inputs)
        problems += compare(got[:, 0], value, name + " value") + compare(got[:, 1], empty, name + " empty trigger")
    return problems


def render_midi(args, name, layout, inputs, events):
    """Renders on the MIDI-effect flavour; the (frame, bytes) it sent."""
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    path, midi_in, midi_out = (os.path.join(work, n) for n in ("layout.vorbel", "in.txt", "out.txt"))
    with open(path, "w") as f:
        f.write(layout)
    with open(midi_in, "w") as f:
        for frame, data in events:
            f.write("%d %s\n" % (frame, " ".join("%02x" % b for b in data)))
    wav = os.path.join(work, "in.wav")
    reference.write_wav_float32(wav, RATE, np.asarray(inputs, dtype=np.float64))
    command = [args.auhost, "render", args.bundle, "--flavour", "midi-effect", "--layout", path, "--rate", str(RATE),
               "--max-frames", str(BLOCK), "--block", str(BLOCK), "--in", wav, "--out", os.path.join(work, "out.wav"),
               "--midi", midi_in, "--midi-out", midi_out]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("auhost failed: " + done.stdout + done.stderr)
    got = []
    with open(midi_out) as f:
        for line in f:
            parts = line.split()
            if parts and parts[-1].startswith("port="):
                parts.pop()
            if parts:
                got.append((int(parts[0]), [int(x, 16) for x in parts[1:]]))
    return got


MIDI_IN = [(50, [0x90, 60, 64]), (100, [0x90, 64, 100]), (100, [0x80, 62, 0]), (300, [0x90, 1, 1])]


def midi_map(args):
    """Host channel 0 writes (index 0) at 100, channel 1 reads at 700 and 1000."""
    frames = 1200
    inputs = np.zeros((frames, 2))
    inputs[:, 0] = trigger_signal(frames, [100])
    inputs[:, 1] = trigger_signal(frames, [700, 1000])
    stored = [data for frame, data in MIDI_IN if frame == 100]
    want = [(frame, data) for frame in (700, 1000) for data in stored]
    layout = layout_text([module_text("UID_102", "com.kestro.MIDIMap")],
                         [("UID_101", 0, "UID_102", 3), ("UID_101", 1, "UID_102", 1), ("UID_101", 2, "UID_102", 7),
                          ("UID_102", 1, "UID_101", 2)])
    got = render_midi(args, "midi-map", layout, inputs, MIDI_IN)
    return [] if got == want else ["got %s, want %s" % (got, want)]


def midi_stack(args):
    """LIFO: host channel 1 pushes at 100, channel 0 pops at 700, 701, 702."""
    frames = 1200
    inputs = np.zeros((frames, 2))
    inputs[:, 0] = trigger_signal(frames, [700, 701, 702])
    inputs[:, 1] = trigger_signal(frames, [100])
    store = [data for frame, data in MIDI_IN if frame == 100]
    want = [(700, store[1]), (701, store[0])]
    layout = layout_text([module_text("UID_102", "com.kestro.MIDIStack", {0: 1})],
                         [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_102", 1), ("UID_101", 2, "UID_102", 2),
                          ("UID_102", 1, "UID_101", 2)])
    got = render_midi(args, "midi-stack", layout, inputs, MIDI_IN)
    return [] if got == want else ["got %s, want %s" % (got, want)]


def map_contents(args):
    """The attribute as written, and a text read with a comma, kept by a roundtrip."""
    work = os.path.join(args.work, "map-contents")
    os.makedirs(work, exist_ok=True)
    cases = [("com.kestro.SampleMap", "3;0.500000;10;-2.0;", "3;0.500000;10;-2.0;"),
             ("com.kestro.SampleMap", "5;abc;7;2,5;", "7;2.500000;"),
             ("com.kestro.MIDIMap", "4;144;60;100;0;7;176;7;127;0;", "4;144;60;100;0;7;176;7;127;0;")]
    modules = [module_text("UID_%d" % (102 + k), t, custom={"mapContents": text}) for k, (t, text, _) in enumerate(cases)]
    src, dst = os.path.join(work, "in.vorbel"), os.path.join(work, "out.vorbel")
    with open(src, "w") as f:
        f.write(layout_text(modules, []))
    done = subprocess.run([args.vorbelctl, "roundtrip", src, dst], capture_output=True, text=True)
    if done.returncode != 0:
        return ["vorbelctl failed: " + done.stdout + done.stderr]
    with open(dst) as f:
        saved = f.read()
    problems = []
    for type_id, _, want in cases:
        needle = '<CustomData name="mapContents">%s</CustomData>' % want
        if needle not in saved:
            problems.append("%s: %s not in the saved layout" % (type_id, want))
    return problems


CASES = {
    "trigger-clock": trigger_clock,
    "trigger-measure": trigger_measure,
    "trigger-button": trigger_button,
    "value-list-2": value_list_2,
    "first-shuffle": first_shuffle,
    "lookup-modes": lookup_modes,
    "indexed-bank": indexed_bank,
    "sample-map": sample_map,
    "sample-stack": sample_stack,
    "midi-map": midi_map,
    "midi-stack": midi_stack,
    "map-contents": map_contents,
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
        try:
            problems = CASES[name](args)
        except RuntimeError as e:
            problems = [str(e)]
        print(("FAIL " if problems else "ok   ") + name)
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    print("%d of %d cases failed" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
