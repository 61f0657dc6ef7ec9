#!/usr/bin/env python3
"""The biquad filter through the plug-in against sox's own filters.

    biquad_sox_e2e.py --auhost AUHOST --bundle BUNDLE --work FOLDER [--variant p2|p1]

For every filter type a layout is written (the host's left input through a
"Biquad Filter" with constants on its frequency, bandwidth and gain inputs
back to the host's left output), an impulse of 0.25 is rendered through the
bundle's effect unit with auhost into a float WAV, and the left channel is
compared with sox's filter of the same cookbook formula on the same impulse,
to 1e-6. Exits 0 when all match, 1 on a mismatch, 2 when a step cannot run.
"""

import argparse
import importlib.util
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"biquad_sox_e2e: needs numpy for {sys.executable} (Debian: python3-numpy)")

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("reference", os.path.join(HERE, "..", "..", "e2e", "reference.py"))
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)

RATE = 48000
FRAMES = 4096
HEIGHT = 0.25
TOLERANCE = 1e-6

# type, frequency (Hz), bandwidth (octaves), gain (dB), sox effect
CASES = [
    (0, 1000, 1, 0, "lowpass -2 1000 1o"),
    (1, 1000, 1, 0, "highpass -2 1000 1o"),
    (2, 2000, 1, 0, "bandpass 2000 1o"),
    (3, 3000, 0.5, 0, "bandreject 3000 0.5o"),
    (4, 1500, 1, 6, "equalizer 1500 1o 6"),
    (5, 300, 1, 6, "bass 6 300 1s"),
    (6, 4000, 1, -6, "treble -6 4000 1s"),
    (7, 1000, 1, 0, "allpass 1000 1o"),
]

LAYOUT = """<?xml version="1.0" encoding="ISO-8859-1"?>
<BoardLayout scaleFactor="-1">
\t<VorbelGroup id="UID_100" displayName="Biquad" processingMode="process">
\t\t<Vorbel id="UID_101" type="SlaveDuplex_0" displayName="Host" processingMode="process"/>
\t\t<Vorbel id="UID_102" type="com.kestro.BiquadFilter" displayName="Filter" processingMode="process">
\t\t\t<Parameter id="0">{type}</Parameter>
\t\t</Vorbel>
{constants}
\t\t<Link producerId="UID_101" producerChannel="0" listenerId="UID_102" listenerChannel="0"/>
\t\t<Link producerId="UID_102" producerChannel="0" listenerId="UID_101" listenerChannel="0"/>
{links}
\t</VorbelGroup>
</BoardLayout>
"""


def layout(kind, hz, octaves, gain):
    constants, links = [], []
    for k, value in enumerate((hz, octaves, gain)):
        uid = f"UID_{110 + k}"
        constants.append(f'\t\t<Vorbel id="{uid}" type="com.kestro.Constant" displayName="C{k}" '
                         f'processingMode="process">\n\t\t\t<Parameter id="0">0</Parameter>\n'
                         f'\t\t\t<Parameter id="1">{value!r}</Parameter>\n\t\t</Vorbel>')
        links.append(f'\t\t<Link producerId="{uid}" producerChannel="0" listenerId="UID_102" '
                     f'listenerChannel="{k + 1}"/>')
    return LAYOUT.format(type=kind, constants="\n".join(constants), links="\n".join(links))


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"biquad_sox_e2e: {' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}",
              file=sys.stderr)
        sys.exit(2)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--auhost", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--work", required=True, help="folder for the layouts and WAV files")
    args = parser.parse_args(argv)
    os.makedirs(args.work, exist_ok=True)

    impulse = np.zeros(FRAMES)
    impulse[0] = HEIGHT
    wav_in = os.path.join(args.work, "impulse.wav")
    reference.write_wav_float32(wav_in, RATE, np.stack([impulse, np.zeros(FRAMES)], axis=1))
    raw_in = os.path.join(args.work, "impulse.f64")
    impulse.astype("<f8").tofile(raw_in)

    failed = 0
    for kind, hz, octaves, gain, effect in CASES:
        name = f"biquad-{kind}"
        layout_path = os.path.join(args.work, name + ".vorbel")
        with open(layout_path, "w", encoding="latin-1") as f:
            f.write(layout(kind, hz, octaves, gain))
        wav_out = os.path.join(args.work, name + ".wav")
        run([args.auhost, "render", args.bundle, "--flavour", "effect", "--layout", layout_path,
             "--in", wav_in, "--out", wav_out])
        raw_out = os.path.join(args.work, name + ".sox.f64")
        run(["sox", "-D", "-V1", "-r", str(RATE), "-c", "1", raw_in, raw_out] + effect.split())
        _, rendered, _, _ = reference.read_wav(wav_out)
        expected = np.fromfile(raw_out, dtype="<f8")
        got = rendered[:FRAMES, 0]
        worst = float(np.abs(got - expected[:len(got)]).max())
        verdict = "ok" if len(got) == FRAMES and worst <= TOLERANCE else "MISMATCH"
        print(f"{name} ({effect}): {len(got)} frames, worst difference {worst:.3g}: {verdict}")
        failed += verdict != "ok"
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
