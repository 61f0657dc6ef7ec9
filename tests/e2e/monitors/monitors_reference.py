#!/usr/bin/env python3
"""The monitor modules, end to end through the plug-in.

Each case is a small layout around the host device. Pass-through modules
(level meter, value display, wave viewers) must hand their inputs back bit for bit (audio as 32-bit floats, MIDI
through --midi-out); Audio Stats (Passthrough) outputs each block's first,
last, lowest, highest and mean sample, computed here with numpy in float64;
value displays write their value as their name, read back from the state
saved after the render.

  monitors_reference.py --auhost PATH --bundle PATH --work DIR --vorbelctl PATH --variant p1|p2
"""

import argparse
import os
import re
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from module_window_e2e import saved_layout  # noqa: E402
from reference import read_wav, write_wav_float32  # noqa: E402

RATE = 44100
BLOCK = 512
FRAMES = 4 * BLOCK
LINK = '<Link producerId="%s" producerChannel="%d" listenerId="%s" listenerChannel="%d"/>'


def module(uid, type_id, params=None):
    body = "".join('\t\t\t<Parameter id="%d">%s</Parameter>\n' % (k, v) for k, v in sorted((params or {}).items()))
    return ('\t\t<Vorbel id="%s" type="com.kestro.%s" displayName="%s" processingMode="process">\n%s\t\t</Vorbel>\n'
            % (uid, type_id, uid, body))


def layout(modules, links):
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<BoardLayout scaleFactor="-1">\n'
            '\t<VorbelGroup id="UID_100" displayName="Monitors" processingMode="process">\n'
            '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>\n'
            '%s\t\t%s\n\t</VorbelGroup>\n</BoardLayout>\n'
            % ("".join(modules), "\n\t\t".join(LINK % link for link in links)))


def signal(channels):
    """Deterministic float32 noise with a few large and negative samples."""
    rng = np.random.default_rng(54)
    x = rng.uniform(-0.9, 0.9, size=(FRAMES, channels)).astype(np.float32)
    x[700, 0] = np.float32(-3.5)
    x[BLOCK * 2, 0] = np.float32(2.25)
    return x


def run(args, name, text, flavour="effect", audio=None, out_channels=2, midi=None):
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "layout.vorbel")
    with open(path, "w") as f:
        f.write(text)
    out, state, midi_out = (os.path.join(work, n) for n in ("out.wav", "state.plist", "midi-out.txt"))
    command = [args.auhost, "render", args.bundle, "--flavour", flavour, "--layout", path, "--rate", str(RATE),
               "--max-frames", str(BLOCK), "--block", str(BLOCK), "--frames", str(FRAMES), "--out", out,
               "--out-channels", str(out_channels), "--save-state", state]
    if audio is not None:
        wav = os.path.join(work, "in.wav")
        write_wav_float32(wav, RATE, [list(row) for row in audio])
        command += ["--in", wav, "--in-channels", str(audio.shape[1])]
    if midi is not None:
        midi_in = os.path.join(work, "midi.txt")
        with open(midi_in, "w") as f:
            f.write(midi)
        command += ["--midi", midi_in, "--midi-out", midi_out]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("auhost failed: " + result.stdout + result.stderr)
    names = dict(re.findall(r'<Vorbel id="(UID_\d+)"[^>]*displayName="([^"]*)"', saved_layout(args, state, work)))
    _, samples, _, _ = read_wav(out)
    sent = None
    if midi is not None:
        with open(midi_out) as f:
            sent = f.read()
    return samples[:FRAMES], names, sent


def check_stats(args):
    x = signal(1)
    text = layout([module("UID_102", "AudioStats.passthrough")],
                  [("UID_101", 0, "UID_102", 0)] + [("UID_102", k, "UID_101", k) for k in range(6)])
    got, _, _ = run(args, "stats", text, audio=x, out_channels=6)
    problems = []
    if not np.array_equal(got[:, 0].astype(np.float32), x[:, 0]):
        problems.append("output 0 is not the input")
    for b in range(FRAMES // BLOCK):
        block = x[b * BLOCK:(b + 1) * BLOCK, 0].astype(np.float64)
        want = [block[0], block[-1], block.min(), block.max(), float(np.sum(block, dtype=np.float64)) / BLOCK]
        for k, w in enumerate(want):
            g = got[b * BLOCK:(b + 1) * BLOCK, k + 1]
            tolerance = 1e-6 if k == 4 else 0.0
            if not np.all(np.abs(g - np.float64(np.float32(w))) <= tolerance):
                problems.append("block %d statistic %d: got %r, want %r" % (b, k, g[0], w))
    return problems


def check_pass_through(args):
    x = signal(2)
    modules = [module("UID_102", "AudioLevelMeter"), module("UID_103", "AudioValueDisplay"),
               module("UID_104", "WaveViewer_2"), module("UID_105", "BasicWaveViewer_1")]
    links = [("UID_101", 0, "UID_102", 0), ("UID_101", 1, "UID_102", 1), ("UID_102", 0, "UID_104", 0),
             ("UID_102", 1, "UID_103", 0), ("UID_103", 0, "UID_105", 0), ("UID_105", 0, "UID_104", 1),
             ("UID_104", 0, "UID_101", 0), ("UID_104", 1, "UID_101", 1)]
    got, names, _ = run(args, "pass_through", layout(modules, links), audio=x)
    problems = []
    if not np.array_equal(got.astype(np.float32), x):
        problems.append("level meter, audio value display or wave viewers do not return their inputs")
    if names.get("UID_103") == "UID_103":
        problems.append("the pass-through audio value display was never renamed")
    return problems


def display_names(variant):
    return {"UID_102": "0.250000", "UID_103": "1.0",
            "UID_104": "9.9999999999999995e-08" if variant == "p2" else "1.0000000116860974e-07"}


def check_audio_names(args):
    modules, links = [], []
    for k, value in enumerate(["0.25", "1", "1e-07"]):
        constant, display = "UID_%d" % (110 + k), "UID_%d" % (102 + k)
        modules += [module(constant, "Constant", {1: value}), module(display, "AudioValueDisplay.Terminal")]
        links.append((constant, 0, display, 0))
    _, names, _ = run(args, "audio_names", layout(modules, links))
    return ["%s named %r, want %r" % (uid, names.get(uid), want)
            for uid, want in display_names(args.variant).items() if names.get(uid) != want]


MIDI = "0 90 3c 64\n100 b0 07 10\n600 90 3c 64\n900 e0 00 40\n1500 f8\n"
MIDI_LAST = "2000 90 3c 64\n"


def check_midi(args):
    modules = [module("UID_102", "MIDIMonitor.Passthrough"), module("UID_103", "MIDIMonitor2.Passthrough"),
               module("UID_104", "MIDI.ValueDisplay"), module("UID_105", "MIDI.ValueDisplay.Terminal"),
               module("UID_106", "MIDI.ValueDisplay.Terminal", {0: 1}), module("UID_107", "MIDIMonitor"),
               module("UID_108", "MIDIMonitor2")]
    links = [("UID_101", 2, "UID_102", 0), ("UID_102", 0, "UID_103", 0), ("UID_103", 0, "UID_104", 0),
             ("UID_104", 0, "UID_101", 2), ("UID_101", 2, "UID_105", 0), ("UID_101", 2, "UID_106", 0),
             ("UID_101", 2, "UID_107", 0), ("UID_101", 2, "UID_108", 0)]
    _, names, sent = run(args, "midi", layout(modules, links), flavour="midi-effect", midi=MIDI + MIDI_LAST)
    problems = []
    want = [line.split() for line in (MIDI + MIDI_LAST).splitlines()]
    got = [line.split() for line in sent.splitlines() if line.strip()]
    got = [g[:-1] if g and g[-1].startswith("port=") else g for g in got]
    if [[int(w[0])] + [int(b, 16) for b in w[1:]] for w in want] != \
            [[int(g[0])] + [int(b, 16) for b in g[1:]] for g in got]:
        problems.append("MIDI pass-throughs changed the events:\n  got  %s\n  want %s" % (got, want))
    for uid, name in (("UID_104", "90 - 3c - 64"), ("UID_105", "90 - 3c - 64"),
                      ("UID_106", "Chn:  1 Note On ( 60 -   C5): 100")):
        if names.get(uid) != name:
            problems.append("%s named %r, want %r" % (uid, names.get(uid), name))
    return problems


CHECKS = [("stats", check_stats), ("pass_through", check_pass_through), ("audio_names", check_audio_names),
          ("midi", check_midi)]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--vorbelctl", required=True)
    parser.add_argument("--variant", choices=("p1", "p2"), required=True)
    parser.add_argument("--case", help="run only this check")
    args = parser.parse_args(argv)
    failed = 0
    for name, check in CHECKS:
        if args.case and args.case != name:
            continue
        try:
            problems = check(args)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            problems = [str(e)]
        print(("FAIL %s\n  " % name + "\n  ".join(problems)) if problems else "ok   %s" % name)
        failed += 1 if problems else 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
