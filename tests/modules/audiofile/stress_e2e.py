#!/usr/bin/env python3
"""32 stereo players streaming from disk into four 16-channel recorders, in real time.

    stress_e2e.py --auhost AUHOST --bundle BUNDLE --work FOLDER [--seconds S] [--strict]

sox makes 32 stereo 16-bit files of S seconds (sines of distinct
frequencies); a layout plays them with 32 Audio File Players, all started
by a link from the host's parameter 0, into four Audio File Recorders of 16
channels (32-bit float), rendered by auhost with --realtime at 48 kHz in
512-frame blocks, then once more with --offline. Every recorded channel
pair must be its player's file sample for sample (s / 32768), block by
block, then silence. A block the
disk thread had not read in time plays as a silent block, after which the
player goes on where it was: such blocks are counted and reported with
auhost's late blocks. Both depend on the machine's load as much as on the
layout: they fail the run only with --strict (on an idle machine); any
other difference always does. The offline render waits for every read:
there each recording must be its file with no silent block.
Exits 0 when all hold, 1 when not, 2 when a step cannot run.
"""

import argparse
import importlib.util
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"stress_e2e: needs numpy for {sys.executable} (Debian: python3-numpy)")

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("reference", os.path.join(HERE, "..", "..", "e2e", "reference.py"))
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)

RATE = 48000
BLOCK = 512
PLAYERS = 32
RECORDERS = 4


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"stress_e2e: {' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}", file=sys.stderr)
        sys.exit(2)
    return done.stdout


def layout(files, recordings):
    lines = ['<?xml version="1.0" encoding="ISO-8859-1"?>', '<BoardLayout scaleFactor="-1">',
             '\t<VorbelGroup id="UID_100" displayName="Stress" processingMode="process">',
             '\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>']
    links, params = [], []
    for p, path in enumerate(files):
        uid = f"UID_{200 + p}"
        lines.append(f'\t\t<Vorbel id="{uid}" type="com.kestro.AudioFileInput_2" displayName="P{p}" '
                     f'processingMode="process">\n\t\t\t<Parameter id="0">{path}</Parameter>\n\t\t</Vorbel>')
        params.append(f'\t<ParameterLink producerId="UID_101" producerParamId="0" listenerId="{uid}" '
                      f'listenerParamId="1"/>')
        recorder, first = divmod(p * 2, 16)
        for c in range(2):
            links.append(f'\t\t<Link producerId="{uid}" producerChannel="{c}" listenerId="UID_{300 + recorder}" '
                         f'listenerChannel="{first + c}"/>')
    for r, path in enumerate(recordings):
        uid = f"UID_{300 + r}"
        lines.append(f'\t\t<Vorbel id="{uid}" type="com.kestro.AudioFileOutput_16" displayName="R{r}" '
                     f'processingMode="process">\n\t\t\t<Parameter id="0">2</Parameter>\n'
                     f'\t\t\t<Parameter id="1">{path}</Parameter>\n\t\t\t<Parameter id="10">1</Parameter>\n'
                     f'\t\t</Vorbel>')
        params.append(f'\t<ParameterLink producerId="UID_101" producerParamId="0" listenerId="{uid}" '
                      f'listenerParamId="2"/>')
    lines += links + ["\t</VorbelGroup>"] + params + ["</BoardLayout>", ""]
    return "\n".join(lines)


def render(args, files, frames, layout_path, mode="--realtime"):
    """Renders the layout in real time (or offline); returns the recordings' paths and auhost's last line."""
    recordings = [os.path.join(args.work, f"rec{r}.wav") for r in range(RECORDERS)]
    for path in recordings:
        if os.path.exists(path):
            os.remove(path)
    with open(layout_path, "w", encoding="latin-1") as f:
        f.write(layout(files, recordings))
    out = run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout_path, "--rate",
               str(RATE), "--frames", str(frames), "--block", str(BLOCK), "--out",
               os.path.join(args.work, "host.wav"), mode, "--param", "0=1"])
    lines = out.strip().splitlines()
    return recordings, lines[-1] if lines else ""


def follow(played, want):
    """Walks a recorded channel pair block by block along its file: a block
    is the file's next block, or silence where the disk thread was late (the
    player waits there and goes on where it was). Answers the silent blocks
    and the first frame that is neither, or None."""
    gaps, trailing, j = 0, 0, 0
    # The player stops before the rounded end: its last frames are free.
    end = len(want) - 8
    for i in range(0, len(played), BLOCK):
        got = played[i:i + BLOCK]
        part = want[j:j + len(got)]
        n = len(part)
        bad = np.zeros(len(got), dtype=bool)
        bad[:n] = np.any(got[:n] != part, axis=1)
        bad[n:] = np.any(got[n:] != 0, axis=1)
        bad[max(end - j, 0):n] = False
        if not np.any(bad):
            j += n
            trailing = 0
        elif not np.any(got != 0):
            gaps += 1
            trailing += 1
        else:
            return gaps, i + int(np.argmax(bad))
    # Every silent block holds the file back by one, so it may end
    # unfinished; but half a second of silence at the end is a player that
    # stopped, not a late read.
    if j < end and (not gaps or trailing * BLOCK > RATE // 2):
        return gaps, len(played) - trailing * BLOCK
    return gaps, None


def compare(recordings, samples):
    """The players whose recording is not their file, and the silent blocks
    the late ones left."""
    failures, gaps = 0, 0
    for r, path in enumerate(recordings):
        _, got, _, _ = reference.read_wav(path)
        for k in range(8):
            p = r * 8 + k
            silent, wrong = follow(got[:, 2 * k:2 * k + 2], samples[p])
            gaps += silent
            if wrong is not None:
                print(f"player {p}: frame {wrong} is neither its file's nor a late block's silence")
                failures += 1
    return failures, gaps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--strict", action="store_true", help="fail on any late block or late read")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    files, samples = [], []
    for p in range(PLAYERS):
        path = os.path.join(args.work, f"play{p:02d}.wav")
        run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path, "synth", str(args.seconds),
             "sine", str(100 + 37 * p), "sine", str(3000 - 41 * p), "gain", "-3"])
        raw = subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-"], capture_output=True,
                             check=True).stdout
        files.append(path)
        samples.append(np.frombuffer(raw, dtype="<i2").reshape(-1, 2).astype(np.float64) / 32768.0)
    layout_path = os.path.join(args.work, "stress.vorbel")
    frames = int(args.seconds * RATE) + 4 * BLOCK
    recordings, late = render(args, files, frames, layout_path)
    failures, gaps = compare(recordings, samples)
    # Late blocks and the silent blocks they leave depend on the machine's
    # load as much as on the layout: reported, a failure only with --strict.
    print(f"{late}, silent blocks where a read was late: {gaps}")
    if args.strict and (late != "late blocks: 0" or gaps):
        failures += 1
    print("offline render:")
    recordings, _ = render(args, files, frames, layout_path, "--offline")
    offline_failures, offline_gaps = compare(recordings, samples)
    print(f"offline: silent blocks: {offline_gaps}")
    if offline_failures or offline_gaps:
        failures += 1
    print("stress: " + ("ok" if not failures else "FAILED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
