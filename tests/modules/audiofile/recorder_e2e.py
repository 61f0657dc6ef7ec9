#!/usr/bin/env python3
"""The Audio File Recorder through the plug-in, its files read by sox.

    recorder_e2e.py --auhost AUHOST --bundle BUNDLE --work FOLDER

For each case a layout wires the host's two inputs to a recorder whose
"Recording" is reached through a link from the host's parameter 0 (set with
--param 0=1); auhost renders a generated input offline, and the file the
recorder wrote is checked with soxi (container, encoding, rate, channels)
and its samples, read by sox, against the input: 32-bit floats as they came
(the host carries floats; read by our own WAV reader, since sox clips
floats), integers as the nearest integer to x * 2^(bits-1) within the
integer range (what sox writes, and the scale integers are read with).
Exits 0 when all match, 1 on a mismatch, 2 when a step cannot run.
"""

import argparse
import importlib.util
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"recorder_e2e: needs numpy for {sys.executable} (Debian: python3-numpy)")

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("reference", os.path.join(HERE, "..", "..", "e2e", "reference.py"))
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)

RATE = 48000
FRAMES = 4096

LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="Recorder" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.AudioFileOutput_2" displayName="Recorder" processingMode="process">
\t\t\t<Parameter id="0">{depth}</Parameter>
\t\t\t<Parameter id="1">{path}</Parameter>
\t\t\t<Parameter id="10">1</Parameter>
\t\t</Vorbel>
\t\t<Link producerId="UID_101" producerChannel="0" listenerId="UID_102" listenerChannel="0"/>
\t\t<Link producerId="UID_101" producerChannel="1" listenerId="UID_102" listenerChannel="1"/>
\t</VorbelGroup>
\t<ParameterLink producerId="UID_101" producerParamId="0" listenerId="UID_102" listenerParamId="2"/>
</BoardLayout>
"""

# name given, name written, bit depth choice, soxi -t, soxi -e, soxi -p bits, file bits (0: float)
CASES = [
    ("rec16.wav", "rec16.wav", 0, "wav", "Signed Integer PCM", 16, 16),
    ("rec24.wav", "rec24.wav", 1, "wav", "Signed Integer PCM", 24, 24),
    ("recf.wav", "recf.wav", 2, "wav", "Floating Point PCM", 25, 0),
    ("rec24.flac", "rec24.flac", 2, "flac", "FLAC", 24, 24),
    ("rec.w64", "rec.w64", 1, "w64", "Signed Integer PCM", 24, 24),
    ("noext", "noext.aiff", 0, "aiff", "Signed Integer PCM", 16, 16),
    ("data.mp3", "data.mp3", 0, "wav", "Signed Integer PCM", 16, 16),
    # The example layout as it stands: recording.wav in the working folder, 24 bits.
    ("recording.wav", "recording.wav", None, "wav", "Signed Integer PCM", 24, 24),
]
EXAMPLE = os.path.join(HERE, "..", "..", "..", "examples", "audiofile", "recorder.vorbel")


def run(command, cwd=None):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    if done.returncode != 0:
        print(f"recorder_e2e: {' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}", file=sys.stderr)
        sys.exit(2)
    return done.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    # auhost runs in the working folder: the examples name their files from there.
    args.auhost, args.bundle, args.work = (os.path.abspath(p) for p in (args.auhost, args.bundle, args.work))
    os.makedirs(args.work, exist_ok=True)
    rng = np.random.default_rng(7)
    # Beyond full scale on purpose: integer files clamp, float files keep it.
    signal = rng.uniform(-1.25, 1.25, size=(FRAMES, 2)).astype(np.float32)
    source = os.path.join(args.work, "input.wav")
    reference.write_wav_float32(source, RATE, signal)
    failures = 0
    for given, written, depth, kind, encoding, precision, bits in CASES:
        path = os.path.join(args.work, given)
        target = os.path.join(args.work, written)
        if os.path.exists(target):
            os.remove(target)
        layout = os.path.join(args.work, given + ".vorbel")
        if depth is None:
            with open(EXAMPLE, encoding="latin-1") as f:
                text = f.read()
        else:
            text = LAYOUT.format(depth=depth, path=path)
        with open(layout, "w", encoding="latin-1") as f:
            f.write(text)
        run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout, "--in", source,
             "--out", os.path.join(args.work, given + ".out.wav"), "--block", "512", "--offline", "--param", "0=1"],
            cwd=args.work)
        problems = []
        if not os.path.exists(target):
            print(f"{given}: no file {written}")
            failures += 1
            continue
        facts = {"-t": kind, "-e": encoding, "-r": str(RATE), "-c": "2", "-p": str(precision)}
        for option, want in facts.items():
            got = run(["soxi", option, target])
            if got != want:
                problems.append(f"soxi {option}: {got!r}, not {want!r}")
        if bits == 0:
            # sox reads floats through 32-bit integers, clipped: our own reader.
            _, got, _, _ = reference.read_wav(target)
            want = signal.astype(np.float64)
        else:
            raw = subprocess.run(["sox", target, "-t", "raw", "-e", "signed", "-b", "32", "-"], capture_output=True,
                                 check=True).stdout
            scale = 1 << (bits - 1)
            got = np.frombuffer(raw, dtype="<i4").reshape(-1, 2).astype(np.int64) >> (32 - bits)
            # The float times a power of two is exact; rint rounds half to even, as lrintf does.
            scaled = np.rint(signal.astype(np.float64) * scale)
            want = np.clip(scaled, -scale, scale - 1).astype(np.int64)
        if got.shape != want.shape:
            problems.append(f"{got.shape[0]} frames, not {want.shape[0]}")
        elif not np.array_equal(got, want):
            k = int(np.argmax(np.any(got != want, axis=1)))
            problems.append(f"frame {k}: {got[k]} against {want[k]}")
        if written.endswith(".wav") and bits == 24:
            with open(target, "rb") as f:
                tag = int.from_bytes(f.read(22)[20:22], "little")
            if tag != 0xFFFE:
                problems.append(f"format tag {tag:#x}, not WAVE_FORMAT_EXTENSIBLE")
        print(f"{given}: {'ok' if not problems else '; '.join(problems)}")
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
